/*
 * Runs a table of URLs through ParseWebSocketUrl and checks the five parts it fills in or, for a
 * refused URL, that an error text is left.
 */
#include <gtest/gtest.h>

#include "platform/beast/web_socket_url.h"

namespace {

TEST(WebSocketUrl, PartsOfTheUrlsTheSocketAccepts) {
    struct Case {
        const char* url;
        bool ok, tls = false;
        const char *host = "", *port = "", *hostHeader = "", *target = "";
    } cases[] = {
        {"ws://h.example/ws-online-player/websocket", true, false, "h.example", "80", "h.example",
         "/ws-online-player/websocket"},
        {"wss://h.example/x", true, true, "h.example", "443", "h.example", "/x"},
        {"ws://127.0.0.1:58000/p?q=1", true, false, "127.0.0.1", "58000", "127.0.0.1:58000",
         "/p?q=1"},
        {"wss://h:443", true, true, "h", "443", "h", "/"},
        {"ws://h?x", true, false, "h", "80", "h", "/?x"},
        {"ws://[::1]:9000/a", true, false, "::1", "9000", "[::1]:9000", "/a"},
        {"http://h/x", false},
        {"ws://", false},
        {"ws://:80/x", false},
        {"ws://h:/x", false},
        {"ws://h:99999/x", false},
        {"ws://h:8o/x", false},
        {"ws://user:pw@h/x", false},
        {"ws://[::1/x", false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.url);
        platform::WebSocketUrl u;
        std::string error;
        // A wrong verdict ends the test here, before parts of a failed parse are compared.
        ASSERT_EQ(platform::ParseWebSocketUrl(c.url, u, error), c.ok) << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(u.tls, c.tls);
        EXPECT_EQ(u.host, c.host);
        EXPECT_EQ(u.port, c.port);
        EXPECT_EQ(u.hostHeader, c.hostHeader);
        EXPECT_EQ(u.target, c.target);
    }
}

}  // namespace
