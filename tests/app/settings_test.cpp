/*
 * Checks how the Quorvane statics get their values: from version strings, from QUORVANE_*
 * environment variables and from a JSON text given at run time. The settings are shared by the
 * whole process, so the tests that change them start from ResetStatics, run the code and then
 * compare the statics. Tables hold one case per row, and SCOPED_TRACE names the row in a failure
 * message.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/quorvane.h"
#include "controller_fixture.h"
#include "platform/log.h"
#include "tests/support/scoped_env.h"

// The player's own third component "13-p0" is not a whole number and counts
// as 0, so any 1.4.x release with x > 0 reads as newer.
TEST(Versions, LatestVersionSetsUpdateAvailable) {
    struct Row {
        const char* latest;
        bool update;
    };
    // The first component that differs decides: 1.3.99 is older because 3 < 4, whatever the 99
    // says, and 2 is newer with no further components. Text without numbers announces nothing.
    for (Row r : {Row{"1.4.14", true}, Row{"1.4.13", true}, Row{"1.4.13-p0", false},
                  Row{"1.4.12", true}, Row{"2", true}, Row{"1.3.99", false}, Row{"", false},
                  Row{"1.4.13.1", true}, Row{"x.y", false}}) {
        SCOPED_TRACE(r.latest);
        // The flag sticks once set, so without this reset the first row's true would carry over
        // into the rows that expect false.
        Quorvane::ResetStatics();
        Quorvane::setLatestVersion(r.latest);
        EXPECT_EQ(Quorvane::updateAvailable, r.update);
    }
}

TEST(Versions, UpdateAvailableIsNeverReset) {
    Quorvane::ResetStatics();
    Quorvane::setLatestVersion("9.0");
    Quorvane::setLatestVersion("0.1");
    EXPECT_TRUE(Quorvane::updateAvailable);
}

TEST(Versions, MinimumVersion) {
    struct Row {
        const char* minimum;
        bool passes;
    };
    // The rows put the limit between 1.4.130 and 1.4.131: this check takes the player's third
    // component as 130, the digits of 13-p0 run together, where the update check takes it as 0.
    for (Row r :
         {Row{"1.4.13", true}, Row{"1.5", false}, Row{"", true}, Row{"1.4.130", true},
          Row{"1.4.131", false}, Row{"1.4.13-p0", true}, Row{"0.9", true}, Row{"v1.4", true}}) {
        SCOPED_TRACE(r.minimum);
        EXPECT_EQ(Quorvane::checkMinimumVersion(r.minimum), r.passes);
    }
}

TEST(Environment, PresetsAndOverrides) {
    struct Row {
        std::vector<std::pair<const char*, const char*>> env;
        std::string urlRoot;
        std::string portWs;
    };
    // The expected root is scheme, host, port and a slash. A port given beside a preset goes into
    // the root, as :8000 does for staging, while PORT_WS stays as the preset has it.
    const std::vector<Row> rows = {
        {{}, "https://" + Quorvane::PRODUCTION_HOST + "/", ""},
        {{{"QUORVANE_ENV", "production"}}, "https://" + Quorvane::PRODUCTION_HOST + "/", ""},
        {{{"QUORVANE_ENV", "staging"}, {"QUORVANE_PORT", ":8000"}},
         "https://" + Quorvane::STAGING_HOST + ":8000/",
         ""},
        {{{"QUORVANE_ENV", "local"}}, "http://" + Quorvane::LOCAL_HOST + ":80/", ":80"},
        {{{"QUORVANE_ENV", "kelmi"}}, "http://" + Quorvane::LAN_HOST + ":8000/", ":58000"},
        {{{"QUORVANE_SCHEME", "http"},
          {"QUORVANE_DOMAIN", "127.0.0.1"},
          {"QUORVANE_PORT", ":8123"},
          {"QUORVANE_PORT_WS", ":9"}},
         "http://127.0.0.1:8123/",
         ":9"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.urlRoot);
        Quorvane::ResetStatics();
        for (auto& [k, v] : r.env)
            setenv(k, v, 1);
        Quorvane::ApplyEnvironment();
        // The variables go before the checks, so the statics must hold their own values and the
        // next row starts without this row's settings.
        for (auto& [k, v] : r.env)
            unsetenv(k);
        EXPECT_EQ(Quorvane::URL_ROOT, r.urlRoot);
        EXPECT_EQ(Quorvane::EDITOR_URL_ROOT, r.urlRoot);
        EXPECT_EQ(Quorvane::PORT_WS, r.portWs);
        EXPECT_EQ(Quorvane::EDITOR_SERVER_HOST, Quorvane::DOMAIN);
    }
    Quorvane::ResetStatics();
}

TEST(Environment, AnalyticsTokenFollowsTheDomain) {
    Quorvane::ResetStatics();
    Quorvane::MIXPANEL_TOKEN_PRODUCTION = "p";
    Quorvane::MIXPANEL_TOKEN_STAGING = "s";
    Quorvane::MIXPANEL_TOKEN_LOCAL = "l";
    // Staging and local have tokens of their own; the LAN host shares the production token.
    for (auto [domain, token] :
         {std::pair{Quorvane::STAGING_HOST, "s"}, std::pair{Quorvane::LOCAL_HOST, "l"},
          std::pair{Quorvane::LAN_HOST, "p"}, std::pair{Quorvane::PRODUCTION_HOST, "p"}}) {
        SCOPED_TRACE(domain);
        Quorvane::DOMAIN = domain;
        EXPECT_EQ(Quorvane::MixpanelToken(), token);
    }
    Quorvane::MIXPANEL_TOKEN_PRODUCTION = Quorvane::MIXPANEL_TOKEN_STAGING =
        Quorvane::MIXPANEL_TOKEN_LOCAL = "";
    Quorvane::ResetStatics();
}

TEST(Environment, AppStoreUrls) {
    struct Row {
        const char* installMode;
        const char* url;
        const char* opened;
    };
    // The parameter joins an existing query with & and starts a new one with ?; in a NonPackaged
    // install the address stays unchanged.
    for (Row r : {Row{"store", "https://h/a?x=1", "https://h/a?x=1&appstore=1"},
                  Row{"store", "https://h/a", "https://h/a?appstore=1"},
                  Row{"NonPackaged", "https://h/a?x=1", "https://h/a?x=1"}}) {
        SCOPED_TRACE(std::string(r.installMode) + " " + r.url);
        testsupport::ScopedEnv env{{"QUORVANE_INSTALL_MODE", r.installMode}};
        EXPECT_EQ(Quorvane::AppStoreUrl(r.url), r.opened);
    }
}

TEST_F(ControllerTest, RunTimeSettings) {
    struct Row {
        const char* json;
        std::string host;
        int port;
        std::string urlRoot;
    };
    // A missing final slash is added to url_root and an existing one is not doubled. 99999999999
    // does not fit a 32-bit int and 80.5 is not whole, so 7977 stays.
    for (Row r :
         {Row{R"({"server_host":"h.example","server_port":9000,"url_root":"https://u/x"})",
              "h.example", 9000, "https://u/x/"},
          Row{R"({"url_root":"https://u/"})", "", 7977, "https://u/"}, Row{"{}", "", 7977, ""},
          // Out of range or not a number: refused, the default kept.
          Row{R"({"server_port":99999999999})", "", 7977, ""},
          Row{R"({"server_port":"abc"})", "", 7977, ""}, Row{R"({"server_port":0})", "", 7977, ""},
          Row{R"({"server_port":80.5})", "", 7977, ""}}) {
        SCOPED_TRACE(r.json);
        Quorvane::ResetStatics();
        int editorInits = 0;
        Quorvane::hooks.initEditor = [&] { ++editorInits; };
        Quorvane::SetRunTimeSettings(r.json);
        EXPECT_EQ(Quorvane::EDITOR_SERVER_HOST, r.host);
        EXPECT_EQ(Quorvane::EDITOR_SERVER_PORT, r.port);
        EXPECT_EQ(Quorvane::EDITOR_URL_ROOT, r.urlRoot);
        EXPECT_EQ(editorInits, 1);  // absent keys still initialise the editor
        EXPECT_TRUE(std::filesystem::is_directory(dataDir / "SoundsetCreator/Cache"));
        EXPECT_EQ(platform::Prefs::GetString("LastRunTime"), "0");
    }
}
