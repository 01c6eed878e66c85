// One-shot button images resolve the way the player loads them for built-in
// soundsets ("Chapters/<slug>/e/" + file name up to its first "."), in three
// states at two sizes, with a transparent surround.
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include "engine/oneshot_element.h"
#include "platform/files.h"
#include "tests/content/content_fixture.h"

namespace content_test {
namespace {

// Alpha of the pixel at (x, y) of a 32-bit surface.
Uint8 alphaAt(SDL_Surface* img, int x, int y) {
    // pitch counts bytes per row and may include padding, so it is divided by 4 to step in pixels.
    // For a 64-pixel row without padding, pitch is 256 and pixel (32, 32) sits at index 32 * 64 +
    // 32 = 2080.
    Uint32 px = static_cast<Uint32*>(img->pixels)[y * (img->pitch / 4) + x];
    Uint8 r, g, b, a;
    SDL_GetRGBA(px, img->format, &r, &g, &b, &a);
    return a;
}

TEST(BuiltinImages, OneshotIconsLoadInEveryStateAndSize) {
    // IMG_Init returns a mask of formats, so only the PNG bit is tested.
    ASSERT_NE(IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG, 0);
    // With no soundsets the loop below would check nothing and the test would still pass.
    ASSERT_FALSE(LoadSoundsets().empty());
    for (const BuiltinSoundset& s : LoadSoundsets()) {
        ASSERT_NE(s.chapter, nullptr) << s.error;
        for (auto& o : s.chapter->OneshotElements) {
            const std::pair<std::string, int> icons[] = {{o->IconFile, 64},
                                                         {o->IconHoverFile, 64},
                                                         {o->IconActiveFile, 64},
                                                         {o->IconFileHires, 128},
                                                         {o->IconHoverFileHires, 128},
                                                         {o->IconActiveFileHires, 128}};
            for (const auto& [name, size] : icons) {
                SCOPED_TRACE(s.slug + ": " + o->Slug + ": " + name);
                ASSERT_FALSE(name.empty());
                // The name is cut at its first dot: "a.b.png" gives "a". A name without a dot
                // stays whole, since find returns npos and substr then takes everything.
                std::string resource =
                    "Chapters/" + s.slug + "/e/" + name.substr(0, name.find('.'));
                auto file = platform::FindResource(resource);
                ASSERT_TRUE(file.has_value()) << resource;
                SDL_Surface* loaded = IMG_Load(file->c_str());
                ASSERT_NE(loaded, nullptr) << IMG_GetError();
                // alphaAt reads pixels as 32-bit values, so a palette or 24-bit image must be
                // converted first. The result is a separate surface, so the loaded one is freed
                // right away, before a failed assertion can leave the test.
                SDL_Surface* img = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
                SDL_FreeSurface(loaded);
                ASSERT_NE(img, nullptr);
                EXPECT_EQ(img->w, size);
                EXPECT_EQ(img->h, size);
                EXPECT_EQ(alphaAt(img, 0, 0), 0) << "corners are transparent";
                EXPECT_EQ(alphaAt(img, size / 2, size / 2), 255) << "the button is opaque";
                SDL_FreeSurface(img);
            }
        }
    }
}

TEST(BuiltinImages, StatesOfAButtonDiffer) {
    for (const BuiltinSoundset& s : LoadSoundsets()) {
        ASSERT_NE(s.chapter, nullptr) << s.error;
        for (auto& o : s.chapter->OneshotElements) {
            SCOPED_TRACE(s.slug + ": " + o->Slug);
            std::vector<std::vector<std::uint8_t>> states;
            // This order fixes the indices used below: 0 is the normal icon, 1 hover, 2 active.
            // All three pairs are compared, since two differences alone would not show that the
            // third pair differs.
            for (const std::string& name : {o->IconFile, o->IconHoverFile, o->IconActiveFile}) {
                auto file = platform::FindResource("Chapters/" + s.slug + "/e/" +
                                                   name.substr(0, name.find('.')));
                ASSERT_TRUE(file.has_value());
                states.push_back(*platform::ReadFileBytes(*file));
            }
            EXPECT_NE(states[0], states[1]);
            EXPECT_NE(states[0], states[2]);
            EXPECT_NE(states[1], states[2]);
        }
    }
}

}  // namespace
}  // namespace content_test
