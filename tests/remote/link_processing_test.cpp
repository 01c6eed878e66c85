// Carrying out links in the player's frame loop, and the link texts the
// interface hands out.

#include <gtest/gtest.h>

#include <functional>

#include "engine/conductor.h"
#include "engine/element.h"
#include "engine/mood.h"
#include "library/chapter_manager.h"
#include "library/library_host.h"
#include "platform/crypto.h"
#include "tests/remote/link_fixture.h"
#include "tests/support/pump.h"

using remotetest::LinkPlayerTest;

namespace {

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa". `part` must not be empty, since an empty text matches at every position.
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class LinksTest : public LinkPlayerTest {
protected:
    // Queues `path` as the link server would and runs one frame.
    void Send(const std::string& path) {
        // One frame is enough when the soundset is loaded. A link that has to wait for its
        // document needs further frames, so those tests run more themselves.
        Quorvane::ReceiveURIRequest(path);
        Frame();
    }
};

// A link's id is the base64url form of "slug::name". For "swamp::crow", 11 bytes give three full
// groups of four characters and a last one of three, 15 in all, with no "=" added.
TEST_F(LinksTest, LinkTextsForElementsMoodsAndTheStopOfEverything) {
    auto swamp = AddSoundset("swamp", {"crow"}, {"Fog", "100% Dread", "Rain + Thunder"});
    const Element* crow = swamp->getElement("crow");
    const std::string scheme = "quorvane-velmar:";
    const std::string server = "http://localhost:8888/";
    struct Case {
        const char* name;
        std::string prefix;  // of the link server; "" when there is none
        std::function<std::string()> make;
        std::string expected;
    };
    // In mood titles "%" and "+" are escaped before the encoding, while spaces stay as they are:
    // "100% Dread" is encoded as "100%25 Dread". Without this, reading the link back would turn
    // "+" into a space.
    const Case cases[] = {
        {"element, no server", "", [&] { return ChapterManager::GetURI(crow, "play"); },
         scheme + "elements/" + platform::Base64UrlEncode("swamp::crow") + "/play/"},
        {"element, server", server, [&] { return ChapterManager::GetURI(crow, "stop"); },
         server + "elements/c3dhbXA6OmNyb3c/stop/"},
        {"mood", server, [&] { return ChapterManager::GetURI(swamp->getMood("Fog"), "play"); },
         server + "moods/c3dhbXA6OkZvZw/play/"},
        {"mood title with %", "",
         [&] { return ChapterManager::GetURI(swamp->getMood("100% Dread"), "play"); },
         scheme + "moods/" + platform::Base64UrlEncode("swamp::100%25 Dread") + "/play/"},
        {"mood title with +", "",
         [&] { return ChapterManager::GetURI(swamp->getMood("Rain + Thunder"), "play"); },
         scheme + "moods/" + platform::Base64UrlEncode("swamp::Rain %2B Thunder") + "/play/"},
        {"stop-all", "", [] { return ChapterManager::GetURI("stop-all"); }, scheme + "stop-all/"},
        {"stop-all, server", server, [] { return ChapterManager::GetURI("stop-all"); },
         server + "stop-all/"},
        {"no object", "",
         [] { return ChapterManager::GetURI(static_cast<const Mood*>(nullptr), "play"); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The prefix is replaced before make() runs, because GetURI builds the text at that
        // moment. An empty prefix selects the custom scheme instead of the server address.
        library::Host().linkServerPrefix = [&] { return c.prefix; };
        EXPECT_EQ(c.make(), c.expected);
    }
    // No base64 padding, and the "-" and "_" alphabet.
    EXPECT_EQ(platform::Base64UrlEncode("swamp::>?"), "c3dhbXA6Oj4_");
}

TEST_F(LinksTest, ElementsAndMoodsPlayAndStop) {
    auto swamp = AddSoundset("swamp", {"crow", "frogs"}, {"Fog", "Night"});
    Element* crow = swamp->getElement("crow");
    Mood* fog = swamp->getMood("Fog");
    Mood* night = swamp->getMood("Night");
    // The state expected after the step's frame. Both moods include the crow, so it is active
    // whenever either of them plays.
    struct Step {
        std::string path;
        bool crowActive;
        Mood* current;
    };
    // The order matters: each step starts from the state the one before it left. The second "play"
    // for Fog stops it only because the first one started it, and "stop" for Night does nothing
    // while Fog plays.
    const Step steps[] = {
        {ElementPath("swamp", "crow", "play"), true, nullptr},
        {ElementPath("swamp", "crow", "stop"), false, nullptr},
        {"/elements/" + platform::Base64UrlEncode("swamp::crow") + "/play", true, nullptr},
        {"/elements/" + platform::Base64UrlEncode("swamp::crow") + "/stop", false, nullptr},
        {MoodPath("swamp", "Fog", "play"), true, fog},
        {MoodPath("swamp", "Fog", "play"), false, nullptr},  // "play" on the playing mood stops it
        {MoodPath("swamp", "Fog", "play").substr(0, MoodPath("swamp", "Fog", "play").size() - 1),
         true, fog},                                      // and a second one starts it again
        {MoodPath("swamp", "Night", "stop"), true, fog},  // stopping one not playing: nothing
        {MoodPath("swamp", "Night", "play"), true, night},
        {MoodPath("swamp", "Night", "stop"), false, nullptr},
        {MoodPath("swamp", "fog", "play"), false, nullptr},  // titles are case-sensitive
        {ElementPath("swamp", "owl", "play"), false, nullptr},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.path);
        Send(s.path);
        EXPECT_EQ(crow->isActive, s.crowActive);
        EXPECT_EQ(CurrentMood(), s.current);
    }
    // The last two steps change no state, so only the log shows that their names were looked up
    // and missed.
    EXPECT_TRUE(log.Contains("Mood with name fog not found!"));
    EXPECT_TRUE(log.Contains("Element with slug owl not found!"));
}

// "Rain Storm" and "Rain+Storm" exist side by side on purpose: if the escaping of "+" were lost, a
// link to one would play the other instead of failing.
TEST_F(LinksTest, MoodTitlesAreReadBackExactly) {
    const std::vector<std::string> titles = {"Rain + Thunder", "100% Dread",
                                             "Night::Fall",    "Rain Storm",
                                             "Rain+Storm",     "Caf\xC3\xA9 \xE2\x99\xAB"};
    auto swamp = AddSoundset("swamp", {"crow"}, titles);
    struct Case {
        const char* name;
        std::string path;
        std::string title;
    };
    // An empty path means the link is made by GetURI in the loop. The others are written by hand:
    // in "Rain + Thunder" the bare "+" would read as a space and match no title, so the title as
    // written must be tried as well.
    const Case cases[] = {
        {"made by GetURI, with +", "", "Rain + Thunder"},
        {"made by GetURI, with %", "", "100% Dread"},
        {"made by GetURI, with ::", "", "Night::Fall"},
        {"made by GetURI, + beside a title with a space", "", "Rain+Storm"},
        {"made by GetURI, UTF-8", "", "Caf\xC3\xA9 \xE2\x99\xAB"},
        {"percent escapes", MoodPath("swamp", "Rain%20Storm", "play"), "Rain Storm"},
        {"+ as a space", MoodPath("swamp", "Rain+Storm", "play"), "Rain Storm"},
        {"an unescaped + still found", MoodPath("swamp", "Rain + Thunder", "play"),
         "Rain + Thunder"},
        {"split at the first ::", MoodPath("swamp", "Night::Fall", "play"), "Night::Fall"},
    };
    library::Host().linkServerPrefix = [] { return std::string("http://localhost:8888/"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = c.path;
        if (path.empty()) path = ChapterManager::GetURI(swamp->getMood(c.title), "play").substr(21);
        // Nothing may be playing at this point, because "play" on the current mood stops it. The
        // second Send below restores that for the next case.
        Send(path);
        ASSERT_NE(CurrentMood(), nullptr);
        EXPECT_EQ(CurrentMood()->Title, c.title);
        Send(path);  // stops it again
        EXPECT_EQ(CurrentMood(), nullptr);
    }
    // A soundset slug never holds "::": "swamp::Night" then "::Fall" is not the same split.
    Send("/moods/" + platform::Base64UrlEncode("swamp::Night") + "::Fall/play/");
    EXPECT_EQ(CurrentMood(), nullptr);
}

TEST_F(LinksTest, MalformedLinksAreDropped) {
    AddSoundset("swamp", {"crow"}, {"Fog"});
    // A missing final slash is accepted for elements and moods but not for stop-all, and a doubled
    // one is refused. The id must also decode to a text with "::" in it, and the action must be
    // known.
    const std::string paths[] = {
        "/moods/!!!/play/",                                            // not base64url
        "/moods/" + platform::Base64UrlEncode("swampFog") + "/play/",  // no "::"
        "/moods/" + platform::Base64UrlEncode("swamp::Fog") + "/pause/",
        "/stop-all",
        "/",
        "/moods/" + platform::Base64UrlEncode("swamp::Fog") + "/play//",
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        // The request is processed directly, without queue or frame, so that the return value can
        // be checked.
        EXPECT_FALSE(ChapterManager::ProcessUriRequest(path));
        EXPECT_EQ(CurrentMood(), nullptr);
    }
    EXPECT_EQ(Stops(), 0);
    // The result is false here as well although the stop is carried out, so false alone does not
    // mean a link was dropped. The stop count tells the two apart.
    EXPECT_FALSE(ChapterManager::ProcessUriRequest("/stop-all/"));
    EXPECT_EQ(Stops(), 1);
}

TEST_F(LinksTest, TwoLinksInOneFrameAreCarriedOutInArrivalOrder) {
    auto swamp = AddSoundset("swamp", {"crow"}, {"Fog"});
    auto hall = AddSoundset("hall", {"fire"}, {"Feast"});
    // Both orders are tried, so that the result can't come from the order in which the soundsets
    // were added. Whichever link arrives last must own the current mood.
    for (auto [first, second] : {std::pair{"swamp", "hall"}, std::pair{"hall", "swamp"}}) {
        SCOPED_TRACE(first);
        auto title = [](const std::string& slug) { return slug == "swamp" ? "Fog" : "Feast"; };
        Quorvane::ReceiveURIRequest(MoodPath(first, title(first), "play"));
        Quorvane::ReceiveURIRequest(MoodPath(second, title(second), "play"));
        Frame();
        ASSERT_NE(CurrentMood(), nullptr);
        EXPECT_EQ(CurrentMood()->Title, title(second));
        // Without this stop, Feast would still be playing in the second pass, and its "play" link
        // would stop it rather than start it.
        Send("/stop-all/");
    }
    (void)swamp;
    (void)hall;
}

TEST_F(LinksTest, ALinkWaitsForTheDocumentOfAnInstalledSoundset) {
    auto co = AddEntry("marsh", true, DocumentXml("marsh", {"Mist"}));
    co->Init();  // the document is read through the request queue
    // The link is queued before any frame has run, so the first try finds no active chapter and
    // the link has to be kept for later.
    Quorvane::ReceiveURIRequest(MoodPath("marsh", "Mist", "play"));
    ASSERT_TRUE(
        testsupport::PumpUntil(scene, [&] { return CurrentMood() != nullptr; },
                               {.limitSecs = testsupport::kNoVirtualLimit, .frameSecs = 1.0 / 24}));
    EXPECT_EQ(CurrentMood()->Title, "Mist");
    // How often the link is retried depends on how long the document takes to load, so only a
    // lower bound is checked. The mood itself must start exactly once.
    EXPECT_GE(count(log.Text(), "Active chapter with slug marsh not found!"), 1u);
    EXPECT_EQ(count(log.Text(), "Playing Mist"), 1u);
    // Retries come about a second apart, so three seconds would show a leftover one. A repeated
    // "play" would also stop Mist, which the title check below would catch.
    Run(3);  // carried out once: nothing comes back
    EXPECT_EQ(count(log.Text(), "Playing Mist"), 1u);
    EXPECT_EQ(CurrentMood()->Title, "Mist");
}

// Only an installed soundset is worth waiting for. Each of these links is tried once, and five
// seconds without a second log line show that neither was kept.
TEST_F(LinksTest, ALinkForASoundsetNotInstalledOrUnknownIsDroppedAtOnce) {
    AddEntry("moor", false);
    Send(MoodPath("moor", "Mist", "play"));
    Send(MoodPath("nowhere", "Mist", "play"));
    Run(5);
    EXPECT_EQ(count(log.Text(), "Active chapter with slug moor not found!"), 1u);
    EXPECT_EQ(count(log.Text(), "Active chapter with slug nowhere not found!"), 1u);
}

TEST_F(LinksTest, ALinkStopsWaitingForADocumentThatNeverLoads) {
    auto co = AddEntry("bog", true, "<Chapter><Moods><Mood>");  // broken: never loads
    co->Init();
    Send(MoodPath("bog", "Mist", "play"));
    // Ninety seconds is well past the minute a link may wait, and the bounds of 55 and 65 leave
    // room for the timing of single tries.
    Run(90);
    size_t tries = count(log.Text(), "Active chapter with slug bog not found!");
    EXPECT_GE(tries, 55u);  // about once a second for a minute
    EXPECT_LE(tries, 65u);
    EXPECT_TRUE(log.Contains("gave up on " + MoodPath("bog", "Mist", "play")));
    // A link still waiting would add about five tries here, so an unchanged count shows it is
    // gone.
    Run(5);
    EXPECT_EQ(count(log.Text(), "Active chapter with slug bog not found!"), tries);
}

}  // namespace
