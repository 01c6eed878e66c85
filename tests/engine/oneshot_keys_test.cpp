// One-shot keyboard shortcuts: one trigger per press however often the
// interface asks in a frame.

#include <gtest/gtest.h>

#include "engine/oneshot_key_manager.h"
#include "platform/input.h"
#include "platform/scene.h"

namespace {

using platform::Key;

class OneshotKeysTest : public ::testing::Test {
protected:
    // The frame input outlives the fixture, so an empty frame replaces it; keys from the last test
    // would otherwise still count as down in the next.
    void TearDown() override { platform::input::SetFrameInput({}); }
    // A new frame in which `down` went down.
    void Frame(std::vector<Key> down) {
        platform::input::FrameInput input;
        input.keysDown = std::move(down);
        platform::input::SetFrameInput(input);
        // The step follows the new input and moves the virtual clock on, so asks made after this
        // call belong to a new frame.
        scene.Step(1.0 / 24);
    }
    platform::Scene scene{platform::Scene::Clock::Virtual};
    OneshotKeyManager keys;
};

TEST_F(OneshotKeysTest, TableHoldsDigitsThenLetters) {
    // 36 is 10 digits and 26 letters. An assertion, since the indexing below would run past the
    // end of a shorter table.
    ASSERT_EQ(keys.keyCharToCode.size(), 36u);
    EXPECT_EQ(keys.keyCharToCode.front(), (std::pair<std::string, Key>{"1", Key::Digit1}));
    // 0 closes the digits, after 9, so the letters start at index 10.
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
    EXPECT_TRUE(keys.testKey(Key::Q));
    EXPECT_FALSE(keys.testKey('6'));
    Frame({});
    EXPECT_FALSE(keys.testKey('5'));
    Frame({Key::Digit5});
    EXPECT_TRUE(keys.testKey('5'));
    Frame({Key::Digit5});  // a new press in the very next frame
    EXPECT_TRUE(keys.testKey('5'));
}

TEST_F(OneshotKeysTest, CharactersWithoutAShortcutAreFalse) {
    Frame({Key::A, Key::Minus});
    // 'a' and '-' fail although Key::A and Key::Minus went down: matching is case-sensitive and
    // limited to the table.
    for (char c : {'?', 'a', '-', ' '}) {
        SCOPED_TRACE(std::string(1, c));
        EXPECT_FALSE(keys.testKey(c));
    }
    EXPECT_FALSE(keys.testKey(Key::Minus));
    // The refused asks have not used up the press of A.
    EXPECT_TRUE(keys.testKey('A'));
}

}  // namespace
