/*
 * Keeps the one shared LibraryHost and reads its settings through accessors that supply a default
 * while a function is unset.
 */
#include "library/library_host.h"

namespace library {
namespace {

// Calling an unset std::function would throw, hence the test. The fallback does not replace an
// empty text returned by a function that is set.
std::string read(const std::function<std::string()>& get, const char* fallback) {
    return get ? get() : std::string(fallback);
}

}  // namespace

LibraryHost& Host() {
    static LibraryHost host;
    return host;
}

std::string UrlRoot() {
    return read(Host().urlRoot, "");
}
std::string BuildType() {
    return read(Host().buildType, "");
}
std::string LinkServerPrefix() {
    return read(Host().linkServerPrefix, "");
}
std::string PlayerVersion() {
    return read(Host().playerVersion, "0");
}
std::string PlayerDataVersion() {
    return read(Host().playerDataVersion, "1");
}
std::string OsType() {
    return read(Host().osType, "Linux");
}
std::string BasicAuth() {
    return read(Host().basicAuth, "");
}
bool IsMobileDevice() {
    return Host().isMobileDevice && Host().isMobileDevice();
}

std::string WithBasicAuth(const std::string& url) {
    std::string auth = BasicAuth();
    std::string::size_type at = url.find("://");
    if (auth.empty() || at == std::string::npos) return url;
    return url.substr(0, at + 3) + auth + url.substr(at + 3);
}

}  // namespace library
