#pragma once
// One sink of plain log lines: standard error and an optional file.
// Every function here is safe on any thread.

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Writes one line (a trailing line break is added), with control characters
// replaced as Printable does, so no text quoted in it can forge a line or
// drive the terminal.
void Log(std::string_view line);

// Writes a line only when verbose logging is on (see SetVerboseLogging).
void LogDebug(std::string_view line);
void SetVerboseLogging(bool on);
bool VerboseLogging();

// Also writes every line to `path` (appending). Returns false, with a line on
// standard error, when the file cannot be opened. An empty path closes it.
bool SetLogFile(const std::string& path);

// Turns standard error output off or on (tests keep their output short).
void SetLogToStderr(bool on);

// `text` from outside (titles, slugs, file names, messages from a peer) as it
// may be shown on a terminal or in a log line: every control character (C0,
// DEL, C1; line breaks and tabs too) and every byte that is not part of
// well-formed UTF-8 becomes "?". Other characters are kept as they are.
std::string Printable(std::string_view text);

// Returns `url` with the values of its "key" and "password" query
// parameters replaced by "XXXX", so a quoted request never shows a secret.
std::string RedactUrl(std::string_view url);

// Collects the lines logged while it lives (tests check log lines with it).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::string Text() const;
    bool Contains(std::string_view part) const;
    void Clear();

private:
    int id;
};

}  // namespace platform
