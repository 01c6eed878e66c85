#pragma once
// The player preference store: typed key-value pairs held in memory and
// written to one SQLite file by Flush(). Main thread only.
//
// Two player processes may share one file: SQLite's locks serialise their
// transactions (each waits up to the busy time-out for the other), and a
// flush writes only the keys this process changed, so neither wipes the
// other's settings; for a key both change, the later flush wins.

#include <chrono>
#include <filesystem>
#include <string>

namespace platform {

class Prefs {
public:
    static constexpr std::chrono::milliseconds kDefaultBusyTimeout{2000};
    // How long an open or flush waits for another connection's lock.
    static void SetBusyTimeout(std::chrono::milliseconds timeout);

    // Opens (or creates, owner-only) the store at `file` and loads it. Only a
    // file SQLite reports as corrupt or not a database is moved aside to
    // "<file>.corrupt-<time>", with a log line, and the store starts empty;
    // nothing is deleted. A file locked past the busy time-out stays open and
    // is read by the first getter or flush that finds it free; a read-only
    // file is read and never written; any other failure leaves the file alone
    // and keeps changes in memory. Each case logs what happened.
    static void Open(const std::filesystem::path& file);
    // Closes the store (without flushing) and forgets its values.
    static void Close();
    static bool IsOpen();
    static const std::filesystem::path& FilePath();

    // Getters return `fallback` when the key is absent or holds another type.
    static std::string GetString(const std::string& key, const std::string& fallback = "");
    static int GetInt(const std::string& key, int fallback = 0);
    static float GetFloat(const std::string& key, float fallback = 0.0f);
    static void SetString(const std::string& key, const std::string& value);
    static void SetInt(const std::string& key, int value);
    static void SetFloat(const std::string& key, float value);
    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();

    // Writes every change since the last flush in one transaction. Returns
    // false when the file cannot be written; the changes stay pending and the
    // next flush tries again. The first failure of a run is logged, and so is
    // the flush that succeeds after it.
    static bool Flush();
};

}  // namespace platform
