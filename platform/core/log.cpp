/*
 * Sends log lines to standard error, a log file and the live captures, and masks key and password
 * values in URL queries. The outputs sit in one Sink, whose mutex is taken by every function that
 * touches it. The verbose flag is a separate atomic, so a debug line that is switched off takes no
 * lock. A LogCapture owns one text buffer in the Sink, from its constructor to its destructor.
 */
#include "platform/log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace platform {

namespace {
struct Sink {
    std::mutex lock;
    FILE* file = nullptr;
    // Read once, at first use; any value turns standard error off, even an empty one, until
    // SetLogToStderr turns it on.
    bool toStderr = std::getenv("QUORVANE_QUIET_LOG") == nullptr;
    std::map<int, std::string> captures;
    int nextCapture = 1;
};

Sink& sink() {
    static Sink s;
    return s;
}

std::atomic<bool> verbose{false};
}  // namespace

void Log(std::string_view line) {
    Sink& s = sink();
    std::scoped_lock guard(s.lock);
    if (s.toStderr) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
    }
    if (s.file) {
        std::fwrite(line.data(), 1, line.size(), s.file);
        std::fputc('\n', s.file);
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
        // Written directly, because Log would lock the mutex held here a second time.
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
                out.replace(eq + 1, end - eq - 1, "XXXX");
                // The mask may differ in length from the value, so the end is worked out again: in
                // h?key=abc&x=1 the value at 6 to 8 becomes XXXX, end moves from 9 to 10, and the
                // scan goes on at x.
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
    return Text().find(part) != std::string::npos;
}

void LogCapture::Clear() {
    Sink& s = sink();
    std::scoped_lock guard(s.lock);
    s.captures[id].clear();
}

}  // namespace platform
