// Settings, environment presets, version comparisons and the small platform
// queries of the controller.

#include <cctype>
#include <cmath>
#include <filesystem>
#include <optional>
#include <utility>

#include "account/mixpanel.h"
#include "app/quorvane.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/prefs.h"

using platform::Log;

// Keeps the controller's endpoints, versions and editor state in statics and works out the rest
// from them. ApplyEnvironment lays a preset and single variables over the defaults and builds the
// URLs; ConfigureAnalytics then picks its token by the resulting DOMAIN, so it belongs after that
// call. SetRunTimeSettings replaces the editor's server values from JSON and ends in InitEditor,
// which rebuilds the certificates and the cache folder. ResetStatics restores the defaults and
// leaves the URLs empty until ApplyEnvironment runs again.
std::string Quorvane::PLAYER_VERSION = "1.4.13-p0";
std::string Quorvane::PLAYER_DATA_VERSION = "1.2.1";
std::string Quorvane::EDITOR_VERSION = "1.4.13-p0";
bool Quorvane::DEBUG_LOGS_INCLUDE_STATUS = true;
bool Quorvane::DEBUG_LOGS_INCLUDE_COMMANDS = false;
bool Quorvane::DEBUG_LOGS_INCLUDE_COMMS = false;

std::string Quorvane::PRODUCTION_HOST = "www.quorvane.com";
std::string Quorvane::STAGING_HOST = "staging.quorvane.com";
std::string Quorvane::LOCAL_DOMAIN_SUFFIX = ".quorvane.test";
std::string Quorvane::LOCAL_HOST = "www.quorvane.test";
std::string Quorvane::LAN_HOST = "quorvane-dev.lan";
// Left empty: no analytics event leaves the machine unless a token is configured.
std::string Quorvane::MIXPANEL_TOKEN_PRODUCTION;
std::string Quorvane::MIXPANEL_TOKEN_STAGING;
std::string Quorvane::MIXPANEL_TOKEN_LOCAL;

std::string Quorvane::SCHEME = "https";
std::string Quorvane::BASIC_AUTH;
// Copied during static initialisation, which follows the order of definition within a source file,
// so PRODUCTION_HOST must stay defined above this line.
std::string Quorvane::DOMAIN = Quorvane::PRODUCTION_HOST;
std::string Quorvane::SUBDOMAIN;
std::string Quorvane::PORT;
std::string Quorvane::PORT_WS;
std::string Quorvane::URL_ROOT;
bool Quorvane::FORCE_MOBILE = false;
std::string Quorvane::EDITOR_SERVER_HOST;
// ResetStatics repeats this default; change both together.
int Quorvane::EDITOR_SERVER_PORT = 7977;
std::string Quorvane::EDITOR_URL_ROOT;
// PEM text that BuildCertCollection parses into QuorvaneSSLCertCollection. Entries set beforehand
// are used as they are; an empty list is filled from the built-in certificates.
std::vector<std::string> Quorvane::rootCertData;
std::vector<platform::Certificate> Quorvane::QuorvaneSSLCertCollection;
std::shared_ptr<Chapter> Quorvane::editorChapter;
std::shared_ptr<EditorCommandHandler> Quorvane::cmdHandler;

namespace {
// One row of endpoint values, selected by env. The domain is a pointer, so the host string is read
// when the preset is applied. The ports carry their own colon because they are pasted straight
// after the domain.
struct Preset {
    const char* env;
    const char* scheme;
    std::string* domain;
    const char* port;
    const char* portWs;
};

// Any value GetEnv yields replaces the target, even an empty one, so a variable can also clear a
// port that a preset has set.
void setIf(const char* var, std::string& target) {
    if (auto v = platform::GetEnv(var)) target = *v;
}

// Each component as a whole decimal number; anything else counts as 0.
long long versionNumber(const std::string& s) {
    // Eighteen digits fit in a long long, whose largest value has 19, so std::stoll below cannot
    // overflow.
    if (s.empty() || s.size() > 18) return 0;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
    return std::stoll(s);
}

// Keeps empty pieces: "1..2" gives "1", "" and "2", and an empty string gives one empty piece, so
// the result has at least one element.
std::vector<std::string> splitDots(const std::string& s) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t dot = s.find('.', start);
        // After the last dot the length computed from npos is huge, and substr clamps it to the
        // end of the string.
        parts.push_back(s.substr(start, dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts;
}

std::string digitsAndDots(const std::string& s) {
    std::string out;
    for (char c : s)
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') out += c;
    return out;
}

// An empty suffix is refused because it would otherwise match every string.
bool endsWith(const std::string& s, const std::string& suffix) {
    return !suffix.empty() && s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}
}  // namespace

// Works in layers, the later ones winning: the preset, then the single variables, then the URLs
// joined from the result. Defaults are not restored first, so values from an earlier call stay
// unless overwritten. An unknown QUORVANE_ENV matches no row and changes nothing;
// EnvironmentProblem is what reports it.
void Quorvane::ApplyEnvironment() {
    const Preset presets[] = {
        {"local", "http", &LOCAL_HOST, ":80", ":80"},
        {"staging", "https", &STAGING_HOST, "", ""},
        {"kelmi", "http", &LAN_HOST, ":8000", ":58000"},
    };
    if (auto env = platform::GetEnv("QUORVANE_ENV")) {
        for (const auto& p : presets) {
            if (*env != p.env) continue;
            SCHEME = p.scheme;
            DOMAIN = *p.domain;
            PORT = p.port;
            PORT_WS = p.portWs;
        }
    }
#ifndef NDEBUG
    DEBUG = true;
#else
    // In a release build the presence of the variable decides; its content is not read.
    DEBUG = platform::GetEnv("QUORVANE_DEBUG").has_value();
#endif
    platform::SetVerboseLogging(DEBUG);
    setIf("QUORVANE_SCHEME", SCHEME);
    setIf("QUORVANE_DOMAIN", DOMAIN);
    setIf("QUORVANE_PORT", PORT);
    setIf("QUORVANE_PORT_WS", PORT_WS);
    EDITOR_SERVER_HOST = DOMAIN;
    URL_ROOT = SCHEME + "://" + BASIC_AUTH + DOMAIN + PORT + "/";
    EDITOR_URL_ROOT = URL_ROOT;
}

// Returns a message about the first variable found wrong, or an empty string. It changes no
// setting. The preset names are listed here apart from the table in ApplyEnvironment, so a new
// preset goes into both; production has no row there because the defaults already describe it.
std::string Quorvane::EnvironmentProblem() {
    if (auto env = platform::GetEnv("QUORVANE_ENV"); env && !env->empty()) {
        bool known = *env == "production";
        for (const char* preset : {"local", "staging", "kelmi"})
            known = known || *env == preset;
        if (!known)
            return "QUORVANE_ENV is \"" + platform::Printable(*env) +
                   "\"; expected production (the default), staging, local or kelmi";
    }
    for (const char* var : {"QUORVANE_PORT", "QUORVANE_PORT_WS"}) {
        auto port = platform::GetEnv(var);
        if (!port || port->empty()) continue;
        std::string digits = port->substr(1);
        // The order of the tests matters: std::stoi throws on empty or non-numeric text, so it
        // comes last and sees at most five digits. ":8000" passes, "8000" lacks the colon, and
        // ":0" and ":70000" are out of range.
        bool ok = (*port)[0] == ':' && !digits.empty() && digits.size() <= 5 &&
                  digits.find_first_not_of("0123456789") == std::string::npos &&
                  std::stoi(digits) >= 1 && std::stoi(digits) <= 65535;
        if (!ok)
            return std::string(var) + " is \"" + platform::Printable(*port) +
                   "\"; expected a colon and a port from 1 to 65535, such as \":8000\", or "
                   "nothing for the scheme's own port";
    }
    return "";
}

std::string Quorvane::GetOSType() {
    // The kinds the service knows; this desktop build reports the others.
    return "unknown";
}

bool Quorvane::IsMobileDevice() {
    return FORCE_MOBILE || platform::DeviceIsHandheld();
}

bool Quorvane::IsAppStoreBuild() {
    return platform::InstallMode() == "store";
}

std::string Quorvane::AppStoreUrl(const std::string& url) {
    if (!IsAppStoreBuild()) return url;
    // A URL with a query gets "&": "/a?b=1" becomes "/a?b=1&appstore=1", while "/a" becomes
    // "/a?appstore=1".
    return url + (url.find('?') != std::string::npos ? "&appstore=1" : "?appstore=1");
}

void Quorvane::OpenURL(const std::string& url) {
    platform::OpenUrlInBrowser(AppStoreUrl(url));
}

void Quorvane::CopyToClipboard(const std::string& s) {
    Log("CopyToClipboard: " + s);
    platform::SetClipboardText(s);
}

// Returns -1, 0 or 1 at the first component that differs. Components compare as numbers, so "1.10"
// is newer than "1.9", and missing ones count as 0, which makes "1.2" equal to "1.2.0".
int Quorvane::CompareVersions(const std::string& a, const std::string& b) {
    auto pa = splitDots(a), pb = splitDots(b);
    size_t n = std::max(pa.size(), pb.size());
    for (size_t i = 0; i < n; ++i) {
        long long x = i < pa.size() ? versionNumber(pa[i]) : 0;
        long long y = i < pb.size() ? versionNumber(pb[i]) : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

void Quorvane::setLatestVersion(const std::string& v) {
    // An equal or older version leaves the flag as it was; ResetStatics is what clears it.
    if (CompareVersions(PLAYER_VERSION, v) < 0) updateAvailable = true;
}

bool Quorvane::checkMinimumVersion(const std::string& v) {
    return CompareVersions(digitsAndDots(PLAYER_VERSION), digitsAndDots(v)) >= 0;
}

std::string Quorvane::MixpanelToken() {
    // Matching by ending lets names in front of the staging host count as staging too. A domain
    // with neither ending gets the production token.
    if (endsWith(DOMAIN, STAGING_HOST)) return MIXPANEL_TOKEN_STAGING;
    if (endsWith(DOMAIN, LOCAL_DOMAIN_SUFFIX)) return MIXPANEL_TOKEN_LOCAL;
    return MIXPANEL_TOKEN_PRODUCTION;
}

namespace {
bool isProjectToken(const std::string& t) {
    return t.size() == 32 && t.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// "https://host[:port]" (a trailing "/" allowed), or plain http to this
// computer (a local collector); events carry the device's identifier.
bool isAnalyticsAddress(const std::string& url) {
    auto startsWith = [&](const char* p) { return url.rfind(p, 0) == 0; };
    if (startsWith("https://")) return url.size() > 8;
    for (const char* local : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
        // The rest must be empty or begin with ":" or "/", so a longer host name that merely
        // starts with "localhost" is refused. The "x" used for a prefix that does not match fails
        // all three tests.
        std::string rest = startsWith(local) ? url.substr(std::string(local).size()) : "x";
        if (rest.empty() || rest[0] == ':' || rest[0] == '/') return true;
    }
    return false;
}

// The environment variable, else the preference, with where it came from.
std::optional<std::pair<std::string, std::string>> analyticsSetting(const char* env,
                                                                    const char* pref) {
    // An empty variable counts as unset. A non-empty one wins even if ConfigureAnalytics then
    // refuses it; the preference is not tried as a second choice.
    if (auto v = platform::GetEnv(env); v && !v->empty()) return std::pair{*v, std::string(env)};
    std::string stored = platform::Prefs::GetString(pref, "");
    if (!stored.empty()) return std::pair{stored, "the \"" + std::string(pref) + "\" preference"};
    return std::nullopt;
}
}  // namespace

// Both values are assigned their defaults first, so a repeated call drops an override that has
// since been removed, and a refused setting leaves the default in force.
void Quorvane::ConfigureAnalytics() {
    Mixpanel::Token = MixpanelToken();
    Mixpanel::API_URL_FORMAT = Mixpanel::kDefaultApiUrlFormat;
    if (auto token = analyticsSetting("QUORVANE_ANALYTICS_TOKEN", "analyticsToken")) {
        if (isProjectToken(token->first))
            Mixpanel::Token = token->first;
        else
            Log("Analytics: the token from " + token->second +
                " is not 32 lower-case hexadecimal digits; it is not used");
    }
    if (auto url = analyticsSetting("QUORVANE_ANALYTICS_URL", "analyticsUrl")) {
        std::string address = url->first;
        while (!address.empty() && address.back() == '/')
            address.pop_back();
        if (isAnalyticsAddress(address))
            Mixpanel::API_URL_FORMAT = address + "/track/?data={0}";
        else
            Log("Analytics: the address " + url->first + " from " + url->second +
                " is neither https nor on this computer; it is not used");
    }
    Log(Mixpanel::Token.empty()
            ? "Analytics: no project token is configured; nothing is sent"
            : "Analytics: events go to " +
                  Mixpanel::API_URL_FORMAT.substr(0, Mixpanel::API_URL_FORMAT.find("/track/")));
}

std::vector<std::string> Quorvane::DefaultRootCertData() {
    std::optional<std::string> text = platform::LoadResourceText("certs/root-certs");
    if (!text) {
        Log("Quorvane: the built-in root certificates are missing");
        return {};
    }
    // One entry per certificate, each a PEM block of its own.
    static const std::string kEnd = "-----END CERTIFICATE-----";
    std::vector<std::string> entries;
    size_t at = 0;
    while ((at = text->find("-----BEGIN CERTIFICATE-----", at)) != std::string::npos) {
        size_t end = text->find(kEnd, at);
        // Without an end marker here there is none further on either, so the unfinished block is
        // dropped and the scan ends.
        if (end == std::string::npos) break;
        entries.push_back(text->substr(at, end + kEnd.size() - at) + "\n");
        at = end + kEnd.size();
    }
    return entries;
}

// Clears the collection before filling it, so that running InitEditor again does not add the
// certificates twice. An entry that yields no certificate is logged by its position, counted from
// 1, and the loop goes on.
void Quorvane::BuildCertCollection() {
    if (rootCertData.empty()) rootCertData = DefaultRootCertData();
    QuorvaneSSLCertCollection.clear();
    for (size_t i = 0; i < rootCertData.size(); ++i) {
        platform::CertificateParse parsed = platform::ParsePemCertificates(rootCertData[i]);
        if (parsed.certificates.empty() || !parsed.error.empty())
            Log("Quorvane::InitEditor: root certificate " + std::to_string(i + 1) +
                " left out: " + (parsed.error.empty() ? "no certificate" : parsed.error));
        for (auto& cert : parsed.certificates)
            QuorvaneSSLCertCollection.push_back(std::move(cert));
    }
}

// Runs at the end of each SetRunTimeSettings call, so its steps have to bear repetition.
void Quorvane::InitEditor() {
    if (hooks.initEditor) hooks.initEditor();  // 1, 2, 4 and 6: dynamic soundset, handler, socket
    BuildCertCollection();                     // 3
    editorMediaDir = (platform::PersistentDataPath() / "SoundsetCreator/Cache/").string();
    Log("Setting media directory to " + editorMediaDir);
    // With an error_code a failed creation is logged instead of thrown, and start-up goes on.
    std::error_code ec;
    std::filesystem::create_directories(editorMediaDir, ec);
    if (ec) Log("Quorvane::InitEditor: could not create " + editorMediaDir + ": " + ec.message());
    platform::Prefs::SetString("LastRunTime", "0");
    platform::Prefs::Flush();
}

// Keys missing from the message keep their present values. InitEditor runs last, whatever the
// keys, so that it starts with the new values in place.
void Quorvane::SetRunTimeSettings(const std::string& json_msg) {
    auto settings = platform::JsonNode::Parse(json_msg);
    Log("SetRunTimeSettings: got " + json_msg + ", settings=" + settings.Dump());
    if (settings.Has("server_host")) {
        EDITOR_SERVER_HOST = settings["server_host"].AsString();
        Log("setting EDITOR_SERVER_HOST=" + EDITOR_SERVER_HOST);
    }
    if (settings.Has("server_port")) {
        // A port number, else the setting is refused and the port kept.
        platform::JsonNode port = settings["server_port"];
        // A value that is not a number becomes -1 and fails the range test; the floor comparison
        // refuses fractions. So 8000 is taken, while 8000.5 and the text "8000" are not, and the
        // cast below loses nothing.
        double value = port.IsNumber() ? port.AsDouble() : -1;
        if (value >= 1 && value <= 65535 && value == std::floor(value)) {
            EDITOR_SERVER_PORT = static_cast<int>(value);
            Log("setting EDITOR_SERVER_PORT=" + std::to_string(EDITOR_SERVER_PORT));
        } else {
            Log("SetRunTimeSettings: refusing server_port " + port.Dump() + ", keeping " +
                std::to_string(EDITOR_SERVER_PORT));
        }
    }
    if (settings.Has("url_root")) {
        std::string root = settings["url_root"].AsString();
        // Keeps the rule that EDITOR_URL_ROOT ends in a slash, as it does when ApplyEnvironment
        // builds it.
        if (root.empty() || root.back() != '/') root += '/';
        EDITOR_URL_ROOT = root;
        Log("setting EDITOR_URL_ROOT=" + EDITOR_URL_ROOT);
    }
    InitEditor();
}

// The host names, version strings and analytics tokens are not restored here, so a caller that
// changes those has to put them back itself.
void Quorvane::ResetStatics() {
    SCHEME = "https";
    BASIC_AUTH.clear();
    DOMAIN = PRODUCTION_HOST;
    SUBDOMAIN.clear();
    PORT.clear();
    PORT_WS.clear();
    URL_ROOT.clear();
    EDITOR_SERVER_HOST.clear();
    EDITOR_SERVER_PORT = 7977;
    EDITOR_URL_ROOT.clear();
    rootCertData.clear();
    QuorvaneSSLCertCollection.clear();
    IS_SOUNDSET_CREATOR = false;
    FORCE_MOBILE = false;
    GET_FROM_WEB = false;
    hooks = QuorvaneHooks{};
    cmdHandler.reset();  // before the soundset it listens to
    editorChapter.reset();
    QuorvaneSSLCertCollection.clear();
    mainVolume = currentVolume = 1.0f;
    isStopped = true;
    isEditorAuthenticated = false;
    updateAvailable = false;
    lastUpdateTime = lastRefresh = lastKeepAliveTime = 0;
    expectingChapterListUpdate = false;
    expectingChapterListUpdateTime = 0;
    expectedChangeRefreshPeriodSecs = 10;
    generalRefreshPeriodSecs = 60;
    expectingChapterListUpdateTimeoutSecs = 300;
    uriRequestQueue.Clear();
    messageQueue.Clear();
    editorSocketQueue.Clear();
    newPlayerState.clear();
    updatePlayerState = false;
    newAuthKey.clear();
    newUsername.clear();
    updateAuthDetails = false;
    // DEBUG follows the build and the environment (ApplyEnvironment), not the tests.
    bool debug = DEBUG;
    // Replaces the whole settings object, including the deviceUuid that RunTool stores in it; the
    // copy taken above carries DEBUG across.
    engine::Settings() = engine::EngineSettings{};
    DEBUG = debug;
}
