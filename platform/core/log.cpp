/*
 * Sends log lines to stderr, an optional file and the live captures. These outputs hang off one
 * Sink, made on first use and used under its lock; the verbose flag is a separate atomic, so
 * LogDebug can drop a line without locking. Log first replaces control characters and malformed
 * UTF-8 with question marks, so one call yields one line in each output. RedactUrl stands apart:
 * callers apply it to a URL before logging it.
 */
#include "platform/log.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace platform {

namespace {
struct Sink {
    std::mutex lock;
    FILE* file = nullptr;
    // Any value of the variable, even an empty one, turns stderr output off at the start;
    // SetLogToStderr can change it later.
    bool toStderr = std::getenv("QUORVANE_QUIET_LOG") == nullptr;
    std::map<int, std::string> captures;
    int nextCapture = 1;
};

Sink& sink() {
    static Sink s;
    return s;
}

std::atomic<bool> verbose{false};

// The length of the well-formed UTF-8 sequence at the start of `s` (1 to 4),
// or 0 when it does not start with one (a stray continuation byte, an
// overlong form, a surrogate, beyond U+10FFFF, or cut short).
std::size_t utf8Length(std::string_view s) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    // Reads the first byte unchecked, so the text must not be empty; Printable calls this only
    // while text remains.
    unsigned char lead = b(0);
    if (lead < 0x80) return 1;
    // C0 and C1 could only start overlong forms, so two-byte leads begin at C2.
    std::size_t n = lead >= 0xC2 && lead <= 0xDF   ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    if (n == 0 || s.size() < n) return 0;
    for (std::size_t i = 1; i < n; ++i)
        if ((b(i) & 0xC0) != 0x80) return 0;
    // The second byte's range that rules out overlong forms, surrogates and
    // code points beyond U+10FFFF.
    if (lead == 0xE0 && b(1) < 0xA0) return 0;
    // ED A0 80 would be U+D800, the first surrogate.
    if (lead == 0xED && b(1) > 0x9F) return 0;
    if (lead == 0xF0 && b(1) < 0x90) return 0;
    if (lead == 0xF4 && b(1) > 0x8F) return 0;
    return n;
}

std::string printableLine(std::string_view line) {
    for (unsigned char c : line)
        if (c < 0x20 || c >= 0x7F) return Printable(line);
    return std::string(line);  // plain ASCII text, the usual case
}
}  // namespace

std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        std::size_t n = utf8Length(text);
        auto c = static_cast<unsigned char>(text[0]);
        // C1 controls (U+0080 to U+009F) are encoded as C2 80 to C2 9F.
        bool control = n == 1 ? c < 0x20 || c == 0x7F
                              : n == 2 && c == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0;
        if (n == 0 || control)
            out.push_back('?');
        else
            out.append(text.substr(0, n));
        // A bad byte is skipped alone, so decoding resumes at the next one: 61 FF 62 becomes a?b.
        // The control C2 85 is consumed whole and gives one mark.
        text.remove_prefix(n == 0 ? 1 : n);
    }
    return out;
}

void Log(std::string_view rawLine) {
    std::string line = printableLine(rawLine);
    Sink& s = sink();
    std::scoped_lock guard(s.lock);
    if (s.toStderr) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
    }
    if (s.file) {
        std::fwrite(line.data(), 1, line.size(), s.file);
        std::fputc('\n', s.file);
        // Flushed line by line so that the file is up to date if the process ends abruptly.
        std::fflush(s.file);
    }
    for (auto& [id, text] : s.captures) {
        text.append(line);
        text.push_back('\n');
    }
}

void LogDebug(std::string_view line) {
    if (verbose.load()) Log(line);
}

void SetVerboseLogging(bool on) {
    verbose.store(on);
}
bool VerboseLogging() {
    return verbose.load();
}

bool SetLogFile(const std::string& path) {
    Sink& s = sink();
    std::scoped_lock guard(s.lock);
    if (s.file) std::fclose(s.file);
    s.file = nullptr;
    if (path.empty()) return true;
    s.file = std::fopen(path.c_str(), "a");
    if (!s.file) {
        // Written straight to stderr, because Log would try to take the lock held here.
        std::fprintf(stderr, "could not open log file %s\n", path.c_str());
        return false;
    }
    return true;
}

void SetLogToStderr(bool on) {
    Sink& s = sink();
    std::scoped_lock guard(s.lock);
    s.toStderr = on;
}

std::string RedactUrl(std::string_view url) {
    std::string out(url);
    size_t query = out.find('?');
    if (query == std::string::npos) return out;
    size_t pos = query + 1;
    while (pos <= out.size()) {
        size_t end = out.find_first_of("&#", pos);
        if (end == std::string::npos) end = out.size();
        size_t eq = out.find('=', pos);
        if (eq != std::string::npos && eq < end) {
            std::string_view name(out.data() + pos, eq - pos);
            if (name == "key" || name == "password") {
                // In /p?key=abc&x=1, eq is 6 and end is 10; the value becomes XXXX and end moves
                // to 11, the new place of the &. The view in name points into out, so it must not
                // be used after this replacement.
                out.replace(eq + 1, end - eq - 1, "XXXX");
                end = eq + 1 + 4;
            }
        }
        if (end >= out.size() || out[end] == '#') break;
        pos = end + 1;
    }
    return out;
}

LogCapture::LogCapture() {
    Sink& s = sink();
    std::scoped_lock guard(s.lock);
    id = s.nextCapture++;
    s.captures[id];
}

LogCapture::~LogCapture() {
    Sink& s = sink();
    std::scoped_lock guard(s.lock);
    s.captures.erase(id);
}

std::string LogCapture::Text() const {
    Sink& s = sink();
    std::scoped_lock guard(s.lock);
    return s.captures[id];
}

bool LogCapture::Contains(std::string_view part) const {
    // Text returns the cleaned lines, a newline after each, so part has to match the cleaned form.
    return Text().find(part) != std::string::npos;
}

void LogCapture::Clear() {
    Sink& s = sink();
    std::scoped_lock guard(s.lock);
    s.captures[id].clear();
}

}  // namespace platform
