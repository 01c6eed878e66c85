#pragma once
// A virtual-clock scene, a local HTTP server standing in for the service, a
// scratch data folder with its preference store, the request queue and the
// catalogue's folders, an account session the test signs in and out, and
// the dialogs and notifications the library raised. Helpers write catalogue
// replies and installed soundsets.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "library/chapter_manager.h"
#include "library/library_host.h"
#include "library/soundset_search_engine.h"
#include "net/account_session.h"
#include "net/quorvane_utils.h"
#include "net/user_messages.h"
#include "platform/files.h"
#include "platform/prefs.h"
#include "platform/scene.h"
#include "platform/web_request.h"
#include "tests/support/pump.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_http_server.h"

namespace librarytest {

namespace fs = std::filesystem;

// One soundset of a catalogue reply.
struct Soundset {
    std::string slug;
    std::string title;
    std::vector<std::string> moods = {};
    std::vector<std::string> elements = {};
    std::string downloadUpdated = "2026-01-01T00:00:00Z";
    std::string manifestUrl = "";
};

struct CampaignRow {
    std::string name;
    std::vector<std::string> slugs;
};

// A catalogue reply text ("Response").
std::string CatalogueXml(const std::vector<Soundset>& sets,
                         const std::vector<CampaignRow>& campaigns = {},
                         const std::string& minimumVersion = "1.0.0");

// A soundset document ("Chapter") with one mood per title.
std::string ChapterXml(const std::string& slug, const std::string& title,
                       const std::vector<std::string>& moods = {"Calm"},
                       const std::string& downloadUpdated = "2026-01-01T00:00:00Z");

class LibraryFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The catalogue path the player asks for (no build type).
    std::string CataloguePath() const;
    // Serves `xml` as the account's catalogue.
    void ServeCatalogue(const std::string& xml);
    // Starts a refresh and steps frames until it has been handled.
    bool Refresh(bool force = false);
    // Steps frames until `done` holds (30 s of real time at most).
    bool RunUntil(const std::function<bool()>& done);
    // Steps `n` frames.
    void Frames(int n);
    // Installs `slug` as a downloaded soundset: its document in its folder.
    std::string Install(const std::string& slug, const std::string& title,
                        const std::vector<std::string>& moods = {"Calm"});
    // Points the player at a port where nothing listens.
    void GoOffline();
    void SignIn(const std::string& user, const std::string& key = "secret-key");
    void SignOut();
    std::vector<std::string> Slugs() const;
    bool HasDialog(const std::string& part) const;
    bool HasNotification(const std::string& part) const;

    platform::Scene scene{platform::Scene::Clock::Virtual};
    testsupport::TestHttpServer server;
    testsupport::ScratchDir scratch;
    fs::path dir = scratch.Path();
    std::string urlRoot;
    std::string authKey;
    std::string userName;
    int logouts = 0;
    std::vector<std::string> dialogs;
    std::vector<std::string> notifications;
    std::string minimumSupported = "1.0.0";
};

}  // namespace librarytest
