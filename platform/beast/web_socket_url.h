#pragma once
// The parts of a ws:// or wss:// URL the socket connects with.

#include <string>

namespace platform {

struct WebSocketUrl {
    bool tls = false;
    std::string host;        // without brackets for an IPv6 address
    std::string port;        // digits; 80 or 443 when the URL has none
    std::string hostHeader;  // host, with ":port" when it is not the default
    std::string target;      // path and query, "/" when empty
};

// False, with the reason in `error`, for anything but ws:// or wss:// with a
// host and an optional numeric port; credentials in the URL are refused.
bool ParseWebSocketUrl(const std::string& url, WebSocketUrl& out, std::string& error);

}  // namespace platform
