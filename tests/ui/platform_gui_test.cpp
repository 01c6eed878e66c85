// The SDL adapter: key mapping, skin files, picture decoding, clipboard
// shortcuts in text fields and the text measuring the toolkit sizes with.

#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <filesystem>

#include "platform/device.h"
#include "platform/files.h"
#include "platform/image.h"
#include "platform/input.h"
#include "platform/sdl/sdl_keys.h"
#include "tests/support/ui_harness.h"
#include "ui/gui/gui.h"
#include "ui/layout_manager.h"
#include "ui/quor_ui_text_field.h"

using platform::Key;

namespace {

// Checks the layer between the platform and the toolkit from both sides: SDL key codes and pushed
// events go in and the toolkit's keys and touches come out, while skins, pictures and text styles
// are loaded and compared with known values. Loaders return a result together with an error text,
// and the tests for bad input check that text as well as the absent result. Tests that need
// events, focus or the clipboard run whole frames through the harness; the others call the
// functions directly.
TEST(SdlKeys, MappingTable) {
    struct Case {
        int sdl;
        Key key;
    };
    // Caps lock stands for the keys the toolkit has no use for: they map to None instead of
    // failing.
    const Case cases[] = {
        {SDLK_RETURN, Key::Return},
        {SDLK_KP_ENTER, Key::KeypadEnter},
        {SDLK_ESCAPE, Key::Escape},
        {SDLK_BACKSPACE, Key::Backspace},
        {SDLK_a, Key::A},
        {SDLK_z, Key::Z},
        {SDLK_0, Key::Digit0},
        {SDLK_9, Key::Digit9},
        {SDLK_F1, Key::F1},
        {SDLK_F12, Key::F12},
        {SDLK_KP_PLUS, Key::KeypadPlus},
        {SDLK_EQUALS, Key::Equals},
        {SDLK_BACKQUOTE, Key::BackQuote},
        {SDLK_UP, Key::Up},
        {SDLK_CAPSLOCK, Key::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(SDL_GetKeyName(c.sdl));
        EXPECT_EQ(platform::sdl::KeyFromSdl(c.sdl), c.key);
    }
    EXPECT_EQ(platform::KeyName(Key::F5), "F5");
    EXPECT_EQ(platform::KeyName(Key::Q), "Q");
    EXPECT_EQ(platform::KeyName(Key::Digit7), "7");
}

TEST(Skins, BuiltInSkinsLoadWithTheStylesTheToolkitNeeds) {
    const char* skins[] = {"main",    "soundset_list", "mood",  "element",
                           "oneshot", "shadow_label",  "dialog"};
    const char* styles[] = {"box",
                            "label",
                            "button",
                            "toggle",
                            "textfield",
                            "textarea",
                            "horizontalslider",
                            "horizontalsliderthumb",
                            "verticalslider",
                            "verticalsliderthumb",
                            "verticalScrollbar",
                            "horizontalScrollbar",
                            "infoWindow",
                            "fpsLabel"};
    for (const char* name : skins) {
        SCOPED_TRACE(name);
        auto loaded = gui::LoadSkin(name);
        ASSERT_TRUE(loaded.skin) << loaded.error;
        // Has is used because Find does not report a missing style as absent; it hands back a
        // style marked as an error style.
        for (const char* s : styles)
            EXPECT_TRUE(loaded.skin->Has(s)) << s;
    }
}

TEST(Skins, ParsingBasesPalettesAndStates) {
    auto parsed = gui::ParseSkin("t", R"({
        "colors": {"ink": "#102030"},
        "styles": {
            "plain": {"margin": [1, 2, 3, 4], "padding": 5, "fixedHeight": 30, "alignment": "MiddleCenter",
                      "normal": {"background": "@ink", "text": "#ffffff80"}, "hover": {"background": "#000000"}},
            "derived": {"base": "plain", "fontSize": 20}
        }})");
    ASSERT_TRUE(parsed.skin) << parsed.error;
    auto plain = parsed.skin->Find("plain");
    // The four different numbers would expose a mix-up in the order of the sides; the single 5 for
    // the padding below has to fill all four.
    EXPECT_EQ(plain->margin, (platform::RectOffset{1, 2, 3, 4}));
    EXPECT_EQ(plain->padding, (platform::RectOffset{5, 5, 5, 5}));
    EXPECT_EQ(plain->alignment, platform::TextAnchor::MiddleCenter);
    EXPECT_EQ(*plain->normal.background, platform::Color::FromRgba8(0x10, 0x20, 0x30));
    // The last two hex digits are the alpha: 0x80 is 128, and 128 / 255 is about 0.502.
    EXPECT_NEAR(plain->normal.textColor.a, 0.5f, 0.01f);
    // The skin gives hover a background but no text colour, so the colour can only have come from
    // normal.
    EXPECT_EQ(plain->hover.textColor, plain->normal.textColor) << "hover inherits from normal";
    EXPECT_EQ(*plain->onNormal.background, *plain->normal.background) << "on states inherit";
    auto derived = parsed.skin->Find("derived");
    EXPECT_EQ(derived->fontSize, 20);
    EXPECT_EQ(derived->fixedHeight, 30);
    // The base passes on its states as well as its plain fields, while fontSize above is the
    // derived style's own.
    EXPECT_EQ(*derived->hover.background, platform::Color::FromRgba8(0, 0, 0));
    EXPECT_TRUE(parsed.skin->Find("missing")->isErrorStyle);
}

TEST(Skins, BadSkinsAreRefusedWithTheReason) {
    struct Case {
        const char* name;
        const char* json;
        const char* reason;
    };
    // In the cycle row "a" is based on "b" and "b" on "a", so following bases must notice the
    // return to the start instead of going round for ever.
    const Case cases[] = {
        {"malformed JSON", "{\"styles\": {", "skin bad"},
        {"bad colour", R"({"styles": {"a": {"normal": {"background": "red"}}}})", "bad colour"},
        {"unknown palette name", R"({"styles": {"a": {"normal": {"text": "@nope"}}}})",
         "unknown colour @nope"},
        {"unknown base", R"({"styles": {"a": {"base": "b"}}})", "unknown base b"},
        {"base cycle", R"({"styles": {"a": {"base": "b"}, "b": {"base": "a"}}})", "its own base"},
        {"missing parent", R"({"extends": "nothing-here"})", "no built-in skin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = gui::ParseSkin("bad", c.json);
        EXPECT_FALSE(parsed.skin);
        // Only part of the message is compared, so its wording can change around the reason. In
        // the first row that part includes "bad", the name given to the skin.
        EXPECT_NE(parsed.error.find(c.reason), std::string::npos) << parsed.error;
    }
}

TEST(Pictures, DecodePngAndJpegBytesAndReportGarbage) {
    auto dir = std::filesystem::path(uitest::SnapshotDir());
    // Fixtures made here: a 3×2 picture written as PNG and JPEG.
    auto source = std::make_shared<platform::Image>(
        3, 2, std::vector<std::uint8_t>{255, 0,   0,   255, 0, 255, 0, 255, 0,   0,   255, 255,
                                        255, 255, 255, 255, 0, 0,   0, 255, 128, 128, 128, 255});
    ASSERT_EQ(platform::SavePng(*source, dir / "fixture.png"), "");
    // 32 is the bits per pixel and 12 the bytes per row, 3 pixels of 4 bytes. SDL does not copy
    // the pixels, so source must outlive the surface, and freeing the surface leaves them alone.
    // The cast is there because SDL takes a pointer to non-const data.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint8_t*>(source->Pixels().data()), 3, 2, 32, 12, SDL_PIXELFORMAT_RGBA32);
    ASSERT_EQ(IMG_SaveJPG(s, (dir / "fixture.jpg").c_str(), 95), 0);
    SDL_FreeSurface(s);
    for (const char* file : {"fixture.png", "fixture.jpg"}) {
        SCOPED_TRACE(file);
        auto bytes = platform::ReadFileBytes(dir / file);
        ASSERT_TRUE(bytes);
        auto decoded = platform::DecodeImage(*bytes);
        ASSERT_TRUE(decoded.picture) << decoded.error;
        EXPECT_EQ(decoded.picture->Width(), 3);
        EXPECT_EQ(decoded.picture->Height(), 2);
    }
    // Pixels are compared for the PNG alone; JPEG is lossy, so for that file only the size is
    // checked above.
    auto png = platform::DecodeImage(*platform::ReadFileBytes(dir / "fixture.png"));
    EXPECT_EQ(png.picture->Pixels(), source->Pixels()) << "PNG is lossless";

    auto garbage = platform::DecodeImage({1, 2, 3, 4, 5});
    EXPECT_FALSE(garbage.picture);
    EXPECT_FALSE(garbage.error.empty());
    // Empty input must come back without a picture, just like bytes in no known format.
    EXPECT_FALSE(platform::DecodeImage({}).picture);
    auto missing = platform::LoadImageFile(dir / "absent.png");
    EXPECT_NE(missing.error.find("absent.png"), std::string::npos);
}

TEST(TextFields, ClipboardShortcutsCopyAndPaste) {
    uitest::Harness h;
    std::shared_ptr<QuorUITextField> a, b;
    h.screen = [&](platform::Rect) {
        // The fields are made anew whenever the screen is drawn, so a and b point to the objects
        // of the latest draw and typed text has to survive outside them.
        a = std::make_shared<QuorUITextField>("a");
        b = std::make_shared<QuorUITextField>("b");
        LayoutManager::render(a, {0, 0, 300, 40});
        LayoutManager::render(b, {0, 100, 300, 40});
    };
    h.Frame();
    h.Click(50, 20);
    h.Text("tavern");
    h.KeyDown(SDLK_a, KMOD_CTRL);
    h.KeyDown(SDLK_c, KMOD_CTRL);
    h.Frame();
    // The second field covers y 100 to 140, so this click moves the focus to it before the paste.
    h.Click(50, 120);
    // The second paste goes in after the first and does not replace it, hence the doubled word.
    h.KeyDown(SDLK_v, KMOD_CTRL);
    h.KeyDown(SDLK_v, KMOD_CTRL);
    h.Frame();
    EXPECT_EQ(b->getText(), "taverntavern");
    EXPECT_TRUE(platform::SetClipboardText("from the link maker"));
    // Selecting everything first makes the paste replace the old text instead of adding to it.
    h.KeyDown(SDLK_a, KMOD_CTRL);
    h.KeyDown(SDLK_v, KMOD_CTRL);
    h.Frame();
    EXPECT_EQ(b->getText(), "from the link maker");
}

TEST(Text, MeasuringGrowsWithTheTextAndWrapsAtTheWidth) {
    auto style = gui::LoadSkin("main").skin->Find("label");
    auto one = style->CalcSize("Tavern");
    auto two = style->CalcSize("Tavern at night");
    EXPECT_GT(one.x, 20);
    EXPECT_GT(two.x, one.x);
    EXPECT_FLOAT_EQ(one.y, two.y);
    // At a width of 10000 nothing wraps, so the height must agree with the single line from
    // CalcSize.
    EXPECT_FLOAT_EQ(style->CalcHeight("Tavern at night", 10000), one.y);
    // The width has room for little more than "Tavern", so the longer text must wrap several
    // times. Padding is subtracted to get the height of a bare line, and the result has to exceed
    // two and a half of those.
    EXPECT_GT(style->CalcHeight("Tavern at night by the sea", one.x + 10),
              2.5f * (one.y - style->padding.vertical()));
}

}  // namespace

namespace {

// SDL finger events and the left mouse button become touches with y from the
// bottom of the screen; key presses are seen once by GetKeyDown.
TEST(Input, FingersMouseAndKeysThroughTheHost) {
    uitest::Harness h(800, 600);
    auto finger = [](Uint32 type, float x, float y) {
        SDL_Event e{};
        e.type = type;
        // The same finger id in every event makes them parts of one touch.
        e.tfinger.fingerId = 7;
        e.tfinger.x = x;
        e.tfinger.y = y;
        SDL_PushEvent(&e);
    };
    struct Step {
        const char* name;
        std::function<void()> input;
        std::vector<platform::TouchPhase> phases;
        platform::Vec2 position;
        platform::Vec2 delta;
    };
    using P = platform::TouchPhase;
    // SDL gives finger positions as fractions of the window with y from the top: (0.25, 0.4) is
    // (200, 240) in pixels, and 600 - 240 = 360 from the bottom. Moving up from 0.5 therefore
    // gives a delta of +60. The mouse works in pixels but is flipped in the same way: y 500
    // becomes 100 and 520 becomes 80, a delta of -20.
    const Step steps[] = {
        {"finger down",
         [&] { finger(SDL_FINGERDOWN, 0.25f, 0.5f); },
         {P::Began},
         {200, 300},
         {0, 0}},
        {"finger held", [] {}, {P::Stationary}, {200, 300}, {0, 0}},
        {"finger moves up",
         [&] { finger(SDL_FINGERMOTION, 0.25f, 0.4f); },
         {P::Moved},
         {200, 360},
         {0, 60}},
        {"finger lifts",
         [&] { finger(SDL_FINGERUP, 0.25f, 0.4f); },
         {P::Ended},
         {200, 360},
         {0, 0}},
        {"gone", [] {}, {}, {}, {}},
        {"mouse down", [&] { h.MouseDown(100, 500); }, {P::Began}, {100, 100}, {0, 0}},
        {"mouse drags", [&] { h.MouseMove(130, 520, true); }, {P::Moved}, {130, 80}, {30, -20}},
        {"mouse up", [&] { h.MouseUp(130, 520); }, {P::Ended}, {130, 80}, {0, 0}},
    };
    // The steps build on one another, one frame each. A finger that gets no event stays as
    // Stationary, and a lifted one is listed as Ended for one frame before it goes.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        s.input();
        h.Frame();
        const auto& touches = platform::input::Touches();
        // Must stop the test on a mismatch, since the checks below index the first touch.
        ASSERT_EQ(touches.size(), s.phases.size());
        if (touches.empty()) continue;
        EXPECT_EQ(touches[0].phase, s.phases[0]);
        EXPECT_NEAR(touches[0].position.x, s.position.x, 0.5);
        EXPECT_NEAR(touches[0].position.y, s.position.y, 0.5);
        EXPECT_NEAR(touches[0].deltaPosition.x, s.delta.x, 0.5);
        EXPECT_NEAR(touches[0].deltaPosition.y, s.delta.y, 0.5);
    }

    h.KeyDown(SDLK_SPACE);
    h.Frame();
    EXPECT_TRUE(platform::input::GetKeyDown(Key::Space));
    EXPECT_TRUE(platform::input::GetKey(Key::Space));
    // No key event is sent before this frame: the press is over as an event, but the key is still
    // held.
    h.Frame();
    EXPECT_FALSE(platform::input::GetKeyDown(Key::Space)) << "once per press";
    EXPECT_TRUE(platform::input::GetKey(Key::Space));
    h.KeyUp(SDLK_SPACE);
    h.Frame();
    EXPECT_FALSE(platform::input::GetKey(Key::Space));
}

}  // namespace
