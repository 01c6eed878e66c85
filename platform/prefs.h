#pragma once
// The player preference store: typed key-value pairs held in memory and
// written to one SQLite file by Flush(). Main thread only.

#include <filesystem>
#include <string>

namespace platform {

class Prefs {
public:
    // Opens (or creates, owner-only) the store at `file` and loads it. A file
    // that cannot be read as a store is moved aside to "<file>.corrupt-<time>"
    // with a log line, and the store starts empty; nothing is deleted.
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
    // false, with a log line, when the file cannot be written; the changes
    // stay pending and the next flush tries again.
    static bool Flush();
};

}  // namespace platform
