/*
 * Splits a socket URL into what the connection needs: whether to use TLS, the host and port to
 * connect to, and the Host header and target for the upgrade request. It cuts off the scheme, then
 * the target, then separates host and port, and builds the header last from the results. Fields
 * are filled along the way, so `out` is meaningful only when the result is true.
 */
#include "platform/beast/web_socket_url.h"

#include <algorithm>
#include <cctype>

namespace platform {

bool ParseWebSocketUrl(const std::string& url, WebSocketUrl& out, std::string& error) {
    std::string rest;
    if (url.rfind("ws://", 0) == 0) {
        out.tls = false;
        rest = url.substr(5);
    } else if (url.rfind("wss://", 0) == 0) {
        out.tls = true;
        rest = url.substr(6);
    } else {
        error = "\"" + url + "\" is not a ws:// or wss:// URL";
        return false;
    }
    size_t slash = rest.find_first_of("/?");
    std::string authority = rest.substr(0, slash);
    out.target = slash == std::string::npos ? "/" : rest.substr(slash);
    if (out.target[0] == '?') out.target = "/" + out.target;
    if (authority.find('@') != std::string::npos) {
        error = "credentials in a socket URL are not supported";
        return false;
    }
    std::string defaultPort = out.tls ? "443" : "80";
    out.port = defaultPort;
    std::string portText;
    bool hasPort = false;
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string::npos) {
            error = "unclosed [ in the host of \"" + url + "\"";
            return false;
        }
        out.host = authority.substr(1, close - 1);
        std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') {
                error = "unexpected text after the host of \"" + url + "\"";
                return false;
            }
            hasPort = true;
            portText = after.substr(1);
        }
    } else {
        size_t colon = authority.rfind(':');
        out.host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            hasPort = true;
            portText = authority.substr(colon + 1);
        }
    }
    if (out.host.empty()) {
        error = "no host in \"" + url + "\"";
        return false;
    }
    if (hasPort) {
        // Five digits at most keep stoi from overflowing; 99999 gets this far and fails the range
        // check.
        bool digits = !portText.empty() && portText.size() <= 5 &&
                      std::all_of(portText.begin(), portText.end(),
                                  [](unsigned char c) { return std::isdigit(c); });
        if (!digits || std::stoi(portText) < 1 || std::stoi(portText) > 65535) {
            error = "bad port \"" + portText + "\" in \"" + url + "\"";
            return false;
        }
        out.port = portText;
    }
    // A colon left in the host marks an IPv6 address, which needs its brackets back in the header,
    // as in "[::1]:8443".
    bool bracketed = out.host.find(':') != std::string::npos;
    out.hostHeader = bracketed ? "[" + out.host + "]" : out.host;
    if (out.port != defaultPort) out.hostHeader += ":" + out.port;
    return true;
}

}  // namespace platform
