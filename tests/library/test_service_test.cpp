// The test service the library's tests run against: catalogues chosen by
// the account key of the request, and routes added by tests.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/library/download_fixture.h"

namespace librarytest {
namespace {

using TestServiceTest = DownloadFixture;

// Exercises the test service itself through the same request queue the library uses. It sets one
// catalogue for a blank key and one for k1, adds a route of its own, and sends four requests in
// turn, waiting for each reply before the next. The service's hit count and last query are read
// once the requests are over.
TEST_F(TestServiceTest, CatalogueFollowsTheAccountKeyAndAddedRoutesAnswer) {
    // The catalogue for the blank key is also the fallback: the request with key=unknown receives
    // it as well.
    service.SetCatalogue("", "<Response>signed out</Response>");
    service.SetCatalogue("k1", "<Response>account one</Response>");
    service.Route("/account/get-key/", [](const testsupport::TestService::Request& r) {
        return testsupport::TestService::Reply{200, "key for " + r.Param("username")};
    });
    struct Case {
        std::string url;
        std::string expected;
    } cases[] = {
        {service.UrlRoot() + "account/chapters/1.2.1/?uuid=d&key=k1&platform=Linux",
         "<Response>account one</Response>"},
        {service.UrlRoot() + "account/chapters/1.2.1/?uuid=d&key=&platform=Linux",
         "<Response>signed out</Response>"},
        {service.UrlRoot() + "account/chapters/1.2.1/?uuid=d&key=unknown",
         "<Response>signed out</Response>"},
        {service.UrlRoot() + "account/get-key/?username=ann", "key for ann"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::optional<std::string> text;
        QuorvaneUtils::QueueWWWCallback(c.url, [&](WWW& www) { text = www.Text(); });
        ASSERT_TRUE(RunUntil([&] { return text.has_value(); }));
        EXPECT_EQ(*text, c.expected);
    }
    // Three of the four requests asked for the catalogue; the get-key route is not counted.
    EXPECT_EQ(service.CatalogueHits(), 3);
    auto query = service.LastCatalogueQuery();
    // The last catalogue query is still that of the third request, because the get-key request
    // after it leaves the record alone.
    EXPECT_EQ(query.find("uuid")->second, "d");
}

}  // namespace
}  // namespace librarytest
