// One-shot keyboard shortcuts (one trigger per press however often the
// interface asks in a frame) and the one-shot button images.

#include <gtest/gtest.h>

#include "engine/chapter.h"
#include "engine/chapter_entry.h"
#include "engine/oneshot_key_manager.h"
#include "platform/input.h"
#include "platform/scene.h"

namespace {

using platform::Key;

class OneshotKeysTest : public ::testing::Test {
protected:
    // Without this the keys of a test's last Frame call would still be set when the next fixture
    // is built.
    void TearDown() override { platform::input::SetFrameInput({}); }
    // A new frame in which `down` went down.
    void Frame(std::vector<Key> down) {
        // Starts from a blank input, so keys of the frame before do not carry over unless they are
        // named again.
        platform::input::FrameInput input;
        input.keysDown = std::move(down);
        platform::input::SetFrameInput(input);
        scene.Step(1.0 / 24);
    }
    platform::Scene scene{platform::Scene::Clock::Virtual};
    OneshotKeyManager keys;
};

TEST_F(OneshotKeysTest, TableHoldsDigitsThenLetters) {
    ASSERT_EQ(keys.keyCharToCode.size(), 36u);
    EXPECT_EQ(keys.keyCharToCode.front(), (std::pair<std::string, Key>{"1", Key::Digit1}));
    EXPECT_EQ(keys.keyCharToCode[9], (std::pair<std::string, Key>{"0", Key::Digit0}));
    EXPECT_EQ(keys.keyCharToCode[10], (std::pair<std::string, Key>{"A", Key::A}));
    EXPECT_EQ(keys.keyCharToCode.back(), (std::pair<std::string, Key>{"Z", Key::Z}));
    EXPECT_EQ(keys.oneshotButtons.size(), 36u);
}

TEST_F(OneshotKeysTest, APressTriggersOncePerFrameInWhichItWentDown) {
    Frame({Key::Digit5, Key::Q});
    EXPECT_TRUE(keys.testKey('5'));
    EXPECT_FALSE(keys.testKey('5'));  // the interface's later passes
    EXPECT_FALSE(keys.testKey('5'));
    // Q went down in the same frame as 5, and spending 5 leaves it unspent: presses are tracked
    // per key.
    EXPECT_TRUE(keys.testKey(Key::Q));
    EXPECT_FALSE(keys.testKey('6'));
    Frame({});
    EXPECT_FALSE(keys.testKey('5'));
    Frame({Key::Digit5});
    EXPECT_TRUE(keys.testKey('5'));
    Frame({Key::Digit5});  // a new press in the very next frame
    // Two frames running with 5 down give two triggers; no frame without the key is needed in
    // between.
    EXPECT_TRUE(keys.testKey('5'));
}

TEST_F(OneshotKeysTest, CharactersWithoutAShortcutAreFalse) {
    Frame({Key::A, Key::Minus});
    for (char c : {'?', 'a', '-', ' '}) {
        SCOPED_TRACE(std::string(1, c));
        EXPECT_FALSE(keys.testKey(c));
    }
    // The overload taking a Key is bound by the same table: Minus went down but has no shortcut.
    EXPECT_FALSE(keys.testKey(Key::Minus));
    EXPECT_TRUE(keys.testKey('A'));
}

}  // namespace

// ---- One-shot button images ----

namespace {

// Supplies the folder under which the chapter's files are found, so that n.png is asked for as
// /sets/inn/e/n.png.
class FolderEntry : public ChapterEntry {
public:
    std::string folder() const override { return "/sets/inn"; }
};

TEST(OneshotImages, HiresImagesAtScaleAboveOneAndStyleFallsBackToTheNormalImage) {
    std::vector<std::string> asked;
    // Stands in for the loader: it notes the url and answers at once, so the textures are already
    // set when AddOneshotElement returns. The hook is static and holds a reference to `asked`, so
    // it must be cleared before the test ends.
    OneshotElement::requestImage = [&](const std::string& url,
                                       std::function<void(platform::Picture)> done) {
        asked.push_back(url);
        done(platform::Image::Solid(2, 2, {1, 0, 0, 1}));
    };
    struct Case {
        const char* name;
        float scale;
        std::vector<std::string> files;
        bool hover, active;
    };
    // The expected files are in request order: normal, hover, active. At scale 2 only normal and
    // active have a hi-res name, and the missing hover one is not replaced by the plain h.png.
    const Case cases[] = {
        {"scale 2 with hi-res: hover has none",
         2,
         {"/sets/inn/e/n2.png", "/sets/inn/e/a2.png"},
         false,
         true},
        {"scale 1: the plain images",
         1,
         {"/sets/inn/e/n.png", "/sets/inn/e/h.png", "/sets/inn/e/a.png"},
         true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        // Must be set before AddOneshotElement, which picks the files by it. It refers to the
        // current case, so each round replaces it.
        OneshotElement::guiScale = [&] { return c.scale; };
        FolderEntry entry;
        Chapter chapter;
        chapter.Init(&entry);
        auto shot = std::make_shared<OneshotElement>();
        shot->IconFile = "n.png", shot->IconHoverFile = "h.png", shot->IconActiveFile = "a.png";
        shot->IconFileHires = "n2.png", shot->IconActiveFileHires = "a2.png";
        chapter.AddOneshotElement(shot);
        // Drops whatever precedes the folder, so only the path is compared. A url without "/sets"
        // makes substr throw, which fails the test.
        for (auto& url : asked)
            url = url.substr(url.find("/sets"));
        EXPECT_EQ(asked, c.files);
        EXPECT_NE(shot->textureNormal, nullptr);
        EXPECT_EQ(shot->textureHover != nullptr, c.hover);
        EXPECT_EQ(shot->textureActive != nullptr, c.active);

        auto button = std::make_shared<platform::GuiStyle>();
        button->name = "button";
        platform::Style style = shot->getGUIStyle(button);
        EXPECT_EQ(style->normal.image, shot->textureNormal);
        // At scale 2 there is no hover texture, and the style shows the normal one instead of an
        // empty image.
        EXPECT_EQ(style->hover.image, c.hover ? shot->textureHover : shot->textureNormal);
        EXPECT_EQ(style->active.image, shot->textureActive);
        EXPECT_EQ(button->normal.image, nullptr);  // the skin's style is left as it is
        // Gives up the chapter's reference to the element before the round's locals are destroyed.
        chapter.OneshotElements.clear();
    }
    // Both hooks are static and their lambdas refer to locals of this test, so later tests must
    // not find them.
    OneshotElement::requestImage = nullptr;
    OneshotElement::guiScale = nullptr;
    // Without a normal image the style is the button style itself.
    OneshotElement bare;
    auto button = std::make_shared<const platform::GuiStyle>();
    // Compares pointers: the very same style object comes back, not a copy with equal contents.
    EXPECT_EQ(bare.getGUIStyle(button), button);
}

}  // namespace
