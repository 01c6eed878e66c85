// "login" from the controller: the form reaches the service, and the reply
// (a key, a refusal, a failure) comes back to the controller as "authorized".

#include <gtest/gtest.h>

#include <stdlib.h>

#include "net/account_session.h"
#include "online_fixture.h"
#include "platform/log.h"

namespace remotetest {
namespace {

// One canned answer of the service and the verdict expected from it. gtest builds the test's name
// from the name field, so it may hold letters, digits and underscores but no blanks.
struct SignInCase {
    const char* name;
    int status;
    const char* reply;
    bool authorized;
};

class OnlineSignInTest : public OnlineTest, public ::testing::WithParamInterface<SignInCase> {
protected:
    // The service picks its own port, so the variable is filled from the running server; port
    // 40123 would give ":40123", colon included.
    void SetUp() override {
        OnlineTest::SetUp();
        setenv("QUORVANE_PORT", (":" + std::to_string(service.Port())).c_str(), 1);
    }
    // The session is set through a free function and outlives the fixture, so it is emptied here.
    // Otherwise the key from the "key" case could still be there when a refusal is tested.
    void TearDown() override {
        net::SetAccountSession({});
        unsetenv("QUORVANE_PORT");
        OnlineTest::TearDown();
    }
    testsupport::TestHttpServer service;
};

TEST_P(OnlineSignInTest, TheReplyIsAnsweredAsAuthorized) {
    const SignInCase& c = GetParam();
    // Capturing the case by reference works because gtest keeps the parameter alive for the whole
    // test. The handler is in place before the login is sent.
    service.Handle("/account/get-key/", [&c](const testsupport::TestHttpServer::Request&) {
        return testsupport::TestHttpServer::Reply{c.status, c.reply, "text/xml"};
    });
    // Capturing starts before the connection is made, so the checks at the end cover the whole
    // sign-in.
    platform::LogCapture log;
    StartAndConnect();
    Command("login", R"({"username": "gm@example.org", "password": "hunter2-pw"})");
    // The reply comes back asynchronously. Stopping here when it never arrives also keeps the [0]
    // below from indexing an empty list.
    ASSERT_TRUE(Until([&] { return !server->ReceivedNamed("authorized").empty(); }));
    const std::string answer = server->ReceivedNamed("authorized")[0];
    if (c.authorized) {
        EXPECT_NE(answer.find(R"("token" : "k-77")"), std::string::npos) << answer;
        EXPECT_TRUE(Until([&] { return Quorvane::IsAuthenticated(); }));
    } else {
        EXPECT_NE(answer.find(R"("is_authorized" : false)"), std::string::npos) << answer;
        EXPECT_FALSE(Quorvane::IsAuthenticated());
    }
    // The form is URL-encoded, hence "@" arrives as "%40", while the password has no character
    // that needs escaping.
    std::string body = service.LastRequestBody("/account/get-key/");
    EXPECT_NE(body.find("email=gm%40example.org"), std::string::npos) << body;
    EXPECT_NE(body.find("password=hunter2-pw"), std::string::npos) << body;
    EXPECT_FALSE(log.Contains("hunter2-pw"));
    EXPECT_FALSE(log.Contains("k-77"));
}

// Three of the replies have status 200, yet just the one with a Key signs in: the status alone
// does not decide. The 500 case has an empty body, so there is nothing to parse.
INSTANTIATE_TEST_SUITE_P(
    Replies, OnlineSignInTest,
    ::testing::Values(SignInCase{"key", 200, "<Response><Key>k-77</Key></Response>", true},
                      SignInCase{"refusal", 200,
                                 "<Response><Error>Wrong password</Error></Response>", false},
                      SignInCase{"neither", 200, "<Response></Response>", false},
                      SignInCase{"serverFailure", 500, "", false}),
    [](const ::testing::TestParamInfo<SignInCase>& p) { return p.param.name; });

}  // namespace
}  // namespace remotetest
