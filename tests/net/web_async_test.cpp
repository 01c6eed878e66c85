// The blocking client against real servers on 127.0.0.1: HTTPS with chains
// the tests make (trusted through an extra root or refused for each kind of
// fault), plain HTTP, replies and errors, time limits, and the threads the
// callbacks run on.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/web_async.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "tests/support/pump.h"
#include "tests/support/test_http_server.h"
#include "tests/support/test_tls.h"

namespace {

using testsupport::CertSpec;
using testsupport::TestCert;
using testsupport::TestTlsServer;

// Starts real servers in the test process, sends them requests through WebAsync and waits for the
// callbacks. Most tests go through await, which turns the callback into a return value and records
// the thread it ran on. The TLS tests share one set of certificates, made on first use, and differ
// in which of them the server sends and the client trusts. The later tests hold replies back on
// the server to fix the order of events, such as a client destroyed or a shutdown made while
// requests are still open.
constexpr long kDay = 24 * 3600;

// Validity is given in seconds relative to now: by default from an hour ago to a week ahead.
CertSpec ca(const char* name, long notBeforeSecs = -3600, long notAfterSecs = 7 * kDay) {
    return {name, true, {}, {}, notBeforeSecs, notAfterSecs};
}
// A server certificate for 127.0.0.1 (or for `dns` only, when given).
CertSpec server(const char* name, const char* dns = nullptr, long notBeforeSecs = -3600,
                long notAfterSecs = 7 * kDay) {
    if (dns) return {name, false, {dns}, {}, notBeforeSecs, notAfterSecs};
    return {name, false, {"localhost"}, {"127.0.0.1"}, notBeforeSecs, notAfterSecs};
}

// One test PKI for the whole binary: a root, an intermediate and servers
// below it, plus every kind of certificate that must not be trusted.
struct Pki {
    // Members are initialised in the order they are declared, and each issuer is passed by address
    // to the certificates below it. An issuer must therefore stay above everything it signs.
    TestCert root = TestCert::Make(ca("Quorvane Test Root"));
    TestCert intermediate = TestCert::Make(ca("Quorvane Test Intermediate"), &root);
    TestCert leaf = TestCert::Make(server("server"), &intermediate);
    TestCert otherHost = TestCert::Make(server("other", "other.example"), &intermediate);
    // Valid from two days ago until yesterday, and otherwise the same as the good leaf, so the
    // date is the only fault.
    TestCert expiredLeaf =
        TestCert::Make(server("expired", nullptr, -2 * kDay, -kDay), &intermediate);
    TestCert expiredIntermediate =
        TestCert::Make(ca("Quorvane Old Intermediate", -2 * kDay, -kDay), &root);
    // The leaf itself is within its dates; only the certificate that signed it has expired.
    TestCert leafOfExpired = TestCert::Make(server("server"), &expiredIntermediate);
    TestCert selfSigned = TestCert::Make(server("self"));
    // Same subject as the root, another key.
    TestCert lookAlikeRoot = TestCert::Make(ca("Quorvane Test Root"));
    // The names match the real chain, but the signatures lead to another key. A client that
    // compared only subject names would accept it.
    TestCert lookAlikeIntermediate =
        TestCert::Make(ca("Quorvane Test Intermediate"), &lookAlikeRoot);
    TestCert lookAlikeLeaf = TestCert::Make(server("server"), &lookAlikeIntermediate);
    // The root issued again with the same key (a new serial and validity).
    TestCert reissuedRoot = TestCert::Make(ca("Quorvane Test Root", -7200), nullptr, &root);
};

// Built once, on first use, because making the keys and certificates is work that each test would
// otherwise repeat. It is const, so no test can change what another one sees.
const Pki& pki() {
    static const Pki made;
    return made;
}

// Runs one request and waits for its callback (at most a generous minute).
struct Outcome {
    RequestState state;
    std::thread::id thread;
    // 1 once the callback ran; stays 0 in the empty outcome returned when the wait gives up.
    int calls = 0;
};

// Passes start a callback that fulfils a promise, then blocks on its future. The state is copied
// inside the callback, since the reference it receives need not outlive the call, and the thread
// id is taken there as well. A promise can be set only once, so a second callback would throw
// instead of passing unnoticed.
template <typename Start> Outcome await(Start start) {
    std::promise<Outcome> done;
    start([&done](const RequestState& state) {
        done.set_value({state, std::this_thread::get_id(), 1});
    });
    // The future may be taken after the callback has already run, because the promise keeps the
    // value until then.
    auto future = done.get_future();
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        // The ASSERT macros return void and would not compile in a function that returns a value,
        // so the failure is added by hand.
        ADD_FAILURE() << "no callback";
        return {};
    }
    return future.get();
}

Outcome get(WebAsync& client, const std::string& url) {
    return await([&](WebAsync::Callback cb) { client.Get(url, std::move(cb)); });
}

TEST(WebAsyncTls, AcceptsOnlyChainsToAnExtraRootWithNoOtherFault) {
    const Pki& p = pki();
    struct Row {
        const char* name;
        const TestCert* leaf;
        // What the server presents after its own leaf; an empty list means the leaf alone.
        std::vector<const TestCert*> sent;
        std::vector<const TestCert*> roots;
        bool accepted;
    };
    // An accepted row must lead to a self-signed certificate among the extra roots. The re-issued
    // root passes because its name and key are those that signed the intermediate. The last row
    // trusts only the intermediate, which is not self-signed, so the chain has no end that counts.
    // Each of the date and host rows has one fault in an otherwise good chain, so a client that
    // skips that check shows up by name.
    const Row rows[] = {
        {"chain to an extra root", &p.leaf, {&p.intermediate}, {&p.root}, true},
        {"chain that includes the root", &p.leaf, {&p.intermediate, &p.root}, {&p.root}, true},
        {"root re-issued with the same key", &p.leaf, {&p.intermediate}, {&p.reissuedRoot}, true},
        {"self-signed server among the extra roots", &p.selfSigned, {}, {&p.selfSigned}, true},
        {"no extra roots", &p.leaf, {&p.intermediate}, {}, false},
        {"wrong host name", &p.otherHost, {&p.intermediate}, {&p.root}, false},
        {"expired leaf", &p.expiredLeaf, {&p.intermediate}, {&p.root}, false},
        {"expired intermediate", &p.leafOfExpired, {&p.expiredIntermediate}, {&p.root}, false},
        {"self-signed leaf", &p.selfSigned, {}, {&p.root}, false},
        {"look-alike root", &p.lookAlikeLeaf, {&p.lookAlikeIntermediate}, {&p.root}, false},
        {"look-alike root sent by the server",
         &p.lookAlikeLeaf,
         {&p.lookAlikeIntermediate, &p.lookAlikeRoot},
         {&p.root},
         false},
        {"an extra intermediate is no trust anchor",
         &p.leaf,
         {&p.intermediate},
         {&p.intermediate},
         false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Server and client are made anew for each row, so no connection or trusted root carries
        // over from the row before.
        TestTlsServer server(*r.leaf, r.sent);
        std::vector<platform::Certificate> roots;
        for (const TestCert* c : r.roots)
            roots.push_back(c->Cert());
        WebAsync client(roots);
        Outcome out = get(client, server.Url("/hello"));
        if (r.accepted) {
            // The message is read only when the check fails, and then the optional does hold a
            // value.
            EXPECT_FALSE(out.state.errorMessage.has_value()) << *out.state.errorMessage;
            EXPECT_EQ(out.state.ResponseText(), "hello, tls");
            EXPECT_TRUE(client.isResponseCompleted());
        } else {
            // rfind with position 0 finds the prefix only at the very start. A missing error
            // becomes an empty string, which fails the check instead of reading an empty optional.
            EXPECT_EQ(out.state.errorMessage.value_or("").rfind("From callback, ", 0), 0u);
            // The handshake fails before any HTTP is exchanged, so there is no reply to keep,
            // unlike the 404 case further down.
            EXPECT_EQ(out.state.webResponse, nullptr);
            EXPECT_FALSE(out.state.timedOut);
            EXPECT_FALSE(client.isResponseCompleted());
        }
    }
}

// The chain of the wrong-host server is one the rule accepts: what refuses it
// is the host name check, which the rule cannot waive.
TEST(WebAsyncTls, HostNameIsCheckedEvenWhenTheChainIsTrusted) {
    const Pki& p = pki();
    TestTlsServer server(p.otherHost, {&p.intermediate});
    WebAsync client({p.root.Cert()});
    Outcome out = get(client, server.Url("/hello"));
    ASSERT_TRUE(out.state.errorMessage.has_value());
    // Looks for the reason in the text, since a refusal for any other fault would also set an
    // error.
    EXPECT_NE(out.state.errorMessage->find("host name"), std::string::npos)
        << *out.state.errorMessage;
}

TEST(WebAsyncTls, RepliesStatusAndPostBodies) {
    const Pki& p = pki();
    TestTlsServer server(p.leaf, {&p.intermediate});
    WebAsync client({p.root.Cert()});

    platform::WebForm form;
    // The values contain a space, "@", "&" and "=", which mean something in a form body.
    // Unencoded, the password "p&w=1" would arrive as two fields.
    form.AddField("email", "a b@example.com");
    form.AddField("password", "p&w=1");
    Outcome post = await(
        [&](WebAsync::Callback cb) { client.Post(server.Url("/echo"), form, std::move(cb)); });
    ASSERT_FALSE(post.state.errorMessage.has_value()) << *post.state.errorMessage;
    EXPECT_EQ(post.state.StatusCode(), 200);
    // The server echoes the body, so this is what the client sent. A space becomes %20 rather than
    // "+", and the "&" inside the password becomes %26 while the one between the fields stays as
    // it is.
    EXPECT_EQ(post.state.ResponseText(), "email=a%20b%40example.com&password=p%26w%3D1");
    EXPECT_EQ(post.state.webResponse->contentType, "application/x-www-form-urlencoded");
    // With this header the client announces the body and gives the server a chance to refuse
    // before it is sent.
    EXPECT_EQ(server.LastExpect(), "100-continue");

    Outcome missing = get(client, server.Url("/status/404"));
    // An HTTP error status sets the error and keeps the reply, so callers cannot take a reply's
    // presence as success.
    ASSERT_TRUE(missing.state.errorMessage.has_value());
    EXPECT_NE(missing.state.errorMessage->find("404"), std::string::npos);
    ASSERT_NE(missing.state.webResponse, nullptr);  // the reply stays readable
    EXPECT_EQ(missing.state.StatusCode(), 404);
    EXPECT_EQ(missing.state.ResponseText(), "status 404");
}

TEST(WebAsyncHttp, PlainHttpGetPostAndFailures) {
    testsupport::TestHttpServer server;
    // The white space around the body is there to show that ResponseText trims both ends and
    // leaves the inner space alone.
    server.Serve("/plain", "\r\n  plain body \t\n", "text/plain");
    WebAsync client;

    Outcome got = get(client, server.Url("/plain"));
    ASSERT_FALSE(got.state.errorMessage.has_value()) << *got.state.errorMessage;
    EXPECT_EQ(got.state.ResponseText(), "plain body");

    std::string raw = "a=1&b=%20";
    Outcome posted = await([&](WebAsync::Callback cb) {
        // The overload for bytes sends them as they are: the "%20" must not be encoded again to
        // "%2520".
        client.Post(server.Url("/plain"), std::vector<std::uint8_t>(raw.begin(), raw.end()),
                    std::move(cb));
    });
    EXPECT_FALSE(posted.state.errorMessage.has_value());
    EXPECT_EQ(server.LastRequestBody("/plain"), raw);

    struct Row {
        const char* name;
        std::string url;
    };
    testsupport::TestHttpServer gone;
    // The URL is taken while the server still owns its port. After Stop nothing listens there, so
    // the connection is refused at once instead of timing out.
    std::string refused = gone.Url("/x");
    gone.Stop();
    for (const Row& r : {Row{"refused connection", refused}, Row{"not an HTTP URL", "ftp://x/y"},
                         Row{"no URL at all", ""}}) {
        SCOPED_TRACE(r.name);
        Outcome out = get(client, r.url);
        ASSERT_TRUE(out.state.errorMessage.has_value());
        EXPECT_EQ(out.state.errorMessage->rfind("From callback, ", 0), 0u);
        EXPECT_EQ(out.state.webResponse, nullptr);
        EXPECT_FALSE(out.state.timedOut);
        // Even a URL that fails without any network traffic is reported from another thread, so a
        // callback does not run inside the caller's own Get.
        EXPECT_NE(out.thread, std::this_thread::get_id());
    }
}

TEST(WebAsync, ServerThatNeverAnswersTimesOutAtTheLimit) {
    testsupport::SilentServer silent;
    const auto limit = std::chrono::milliseconds(300);
    // Over https the server is silent during the TLS handshake already, so the limit has to cover
    // connecting and not only the wait for a reply.
    for (const char* scheme : {"http", "https"}) {
        SCOPED_TRACE(scheme);
        WebAsync client({pki().root.Cert()});
        client.SetTimeout(limit);
        Outcome out = get(client, std::string(scheme) +
                                      "://127.0.0.1:" + std::to_string(silent.Port()) + "/never");
        // A timeout is told by its own flag and leaves the error empty, the reverse of a refused
        // connection. Callers have to check both.
        EXPECT_TRUE(out.state.timedOut);
        EXPECT_FALSE(out.state.errorMessage.has_value());
        EXPECT_EQ(out.state.webResponse, nullptr);
        EXPECT_FALSE(client.isResponseCompleted());
    }
}

TEST(WebAsync, CallbacksRunOnPoolThreadsAndManyRequestsComplete) {
    testsupport::TestHttpServer server;
    server.Serve("/n", "ok");
    WebAsync client;
    constexpr int kRequests = 12;  // more than the pool has threads
    // Sized up front and never grown, because each callback holds a reference to its element and a
    // reallocation would leave it dangling.
    std::vector<std::promise<std::thread::id>> done(kRequests);
    for (auto& d : done)
        client.Get(server.Url("/n"), [&d](const RequestState& state) {
            // A default id belongs to no thread, so it can stand for a wrong reply and one promise
            // carries both results.
            d.set_value(state.ResponseText() == "ok" ? std::this_thread::get_id()
                                                     : std::thread::id());
        });
    for (auto& d : done) {
        auto f = d.get_future();
        ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        std::thread::id id = f.get();
        EXPECT_NE(id, std::thread::id());  // answered "ok"
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

// The request owns what it needs: the client that started it may go first.
TEST(WebAsync, ClientMayGoBeforeItsRequestEnds) {
    testsupport::TestHttpServer server;
    server.Serve("/held", "late");
    // The reply is held until after the client's scope has closed, so the request is certain to be
    // still open when the client is destroyed.
    server.Hold("/held");
    std::promise<std::string> done;
    {
        WebAsync client;
        client.Get(server.Url("/held"),
                   [&done](const RequestState& state) { done.set_value(state.ResponseText()); });
    }
    server.Release("/held");
    auto f = done.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(f.get(), "late");
}

// At exit nothing waits for a slow server and no callback runs any more.
TEST(WebAsync, ShutdownEndsTransfersWithoutCallbacks) {
    testsupport::TestHttpServer server;
    server.Serve("/held", "never seen");
    server.Hold("/held");
    // Atomic because callbacks run on pool threads while this thread reads the count.
    std::atomic<int> calls{0};
    WebAsync client;
    for (int i = 0; i < 6; ++i)  // running ones and queued ones
        client.Get(server.Url("/held"), [&calls](const RequestState&) { ++calls; });
    // Has to return while the server still holds every reply; if it waited for the transfers, the
    // test would hang here, since Release comes later.
    WebAsync::Shutdown();
    EXPECT_EQ(calls.load(), 0);
    server.Release("/held");

    // The next request starts the workers again.
    server.Serve("/after", "again");
    // The same client object is used again, so a shutdown does not make existing clients useless.
    EXPECT_EQ(get(client, server.Url("/after")).state.ResponseText(), "again");
}

// A sign-in's reply reaches main-thread state through the scene's frames.
TEST(WebAsync, PostAndHandOverAnswersOnTheMainThread) {
    testsupport::TestHttpServer server;
    server.Serve("/account/get-key/", "<Response><Key>k</Key></Response>");
    platform::Scene scene(platform::Scene::Clock::Virtual);
    WebAsync client;
    platform::WebForm form;
    form.AddField("email", "gm@example.com");
    std::optional<std::string> reply;
    std::thread::id thread;
    // The callback writes plain locals without a lock. That works only because it runs from the
    // scene's frames on this thread, not on the pool thread that received the reply.
    client.PostAndHandOver(
        server.Url("/account/get-key/"), form,
        [&](const RequestState& state) {
            reply = state.ResponseText();
            thread = std::this_thread::get_id();
        },
        scene);
    testsupport::PumpOptions options;
    // Virtual time moves with the frames and not with the real server, so a limit in virtual
    // seconds could run out before the reply had a chance to arrive.
    options.limitSecs = testsupport::kNoVirtualLimit;
    ASSERT_TRUE(testsupport::PumpUntil(
        scene, [&] { return reply.has_value(); }, options));
    EXPECT_EQ(*reply, "<Response><Key>k</Key></Response>");
    EXPECT_EQ(thread, std::this_thread::get_id());
    EXPECT_EQ(server.LastRequestBody("/account/get-key/"), "email=gm%40example.com");
}

TEST(WebAsync, SecretsNeverReachTheLog) {
    testsupport::TestHttpServer server;
    server.Serve("/account/get-key/", "<Response/>");
    // Has to exist before the requests start, so that the lines they write are captured.
    platform::LogCapture log;
    WebAsync client({}, true);
    platform::WebForm form;
    form.AddField("email", "someone@example.com");
    form.AddField("password", "hunter2-secret");
    // The secrets travel both ways a request can carry them: the password in a form body, the key
    // in the query of one URL that succeeds and one that is missing, whose error text might quote
    // it.
    await([&](WebAsync::Callback cb) {
        client.Post(server.Url("/account/get-key/"), form, std::move(cb));
    });
    get(client, server.Url("/account/get-key/?key=KEY-SECRET&uuid=u"));
    get(client, server.Url("/missing?key=KEY-SECRET"));
    // Shows that logging was on and captured. Without this the two checks below would also pass on
    // an empty log.
    EXPECT_TRUE(log.Contains("WebAsync::ScanTimeoutCallback: state=POST "));
    EXPECT_FALSE(log.Contains("hunter2-secret"));
    EXPECT_FALSE(log.Contains("KEY-SECRET"));
}

}  // namespace
