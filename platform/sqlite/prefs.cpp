#include "platform/prefs.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "platform/log.h"

namespace platform {

namespace {
enum class Type { Text = 0, Int = 1, Float = 2 };

struct Entry {
    Type type;
    std::string text;  // ints and floats in invariant decimal text
};

struct Store {
    std::filesystem::path file;
    sqlite3* db = nullptr;
    std::map<std::string, Entry> values;
    std::set<std::string> dirty;  // changed or deleted since the last flush
};

Store& store() {
    static Store s;
    return s;
}

std::string sqliteError(sqlite3* db) {
    return db ? sqlite3_errmsg(db) : "out of memory";
}

bool exec(sqlite3* db, const char* sql, std::string& error) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) == SQLITE_OK) return true;
    error = msg ? msg : sqliteError(db);
    sqlite3_free(msg);
    return false;
}

// Opens the file and reads every row; returns the reason when it is not a store.
std::optional<std::string> openAndLoad(Store& s) {
    if (sqlite3_open_v2(s.file.c_str(), &s.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK)
        return sqliteError(s.db);
    ::chmod(s.file.c_str(), 0600);  // it holds the account key
    std::string error;
    if (!exec(s.db,
              "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY, type INTEGER NOT NULL, "
              "value TEXT NOT NULL)",
              error))
        return error;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(s.db, "SELECT key, type, value FROM prefs", -1, &st, nullptr) !=
        SQLITE_OK)
        return sqliteError(s.db);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        auto col = [&](int i) {
            auto p = sqlite3_column_text(st, i);
            return std::string(p ? reinterpret_cast<const char*>(p) : "");
        };
        int type = sqlite3_column_int(st, 1);
        if (type < 0 || type > 2) continue;
        s.values[col(0)] = Entry{static_cast<Type>(type), col(2)};
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return sqliteError(s.db);
    return std::nullopt;
}

void closeDb(Store& s) {
    if (s.db) sqlite3_close(s.db);
    s.db = nullptr;
}

void set(const std::string& key, Type type, std::string text) {
    Store& s = store();
    s.values[key] = Entry{type, std::move(text)};
    s.dirty.insert(key);
}

const Entry* find(const std::string& key, Type type) {
    auto& v = store().values;
    auto it = v.find(key);
    if (it == v.end() || it->second.type != type) return nullptr;
    return &it->second;
}
}  // namespace

void Prefs::Open(const std::filesystem::path& file) {
    Close();
    Store& s = store();
    s.file = file;
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (auto error = openAndLoad(s)) {
        closeDb(s);
        s.values.clear();
        auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
        auto aside = file;
        aside += ".corrupt-" + std::to_string(stamp);
        std::filesystem::rename(file, aside, ec);
        Log("Prefs: could not read " + file.string() + " (" + *error + "); moved it to " +
            aside.string() + " and starting with default preferences");
        if (ec) {
            Log("Prefs: could not move it aside (" + ec.message() +
                "); preferences will not be saved this run");
            return;
        }
        if (auto again = openAndLoad(s)) {
            closeDb(s);
            Log("Prefs: could not create " + file.string() + ": " + *again);
        }
    }
}

void Prefs::Close() {
    Store& s = store();
    closeDb(s);
    s.values.clear();
    s.dirty.clear();
}

bool Prefs::IsOpen() {
    return store().db != nullptr;
}
const std::filesystem::path& Prefs::FilePath() {
    return store().file;
}

std::string Prefs::GetString(const std::string& key, const std::string& fallback) {
    const Entry* e = find(key, Type::Text);
    return e ? e->text : fallback;
}

int Prefs::GetInt(const std::string& key, int fallback) {
    const Entry* e = find(key, Type::Int);
    return e ? static_cast<int>(std::strtol(e->text.c_str(), nullptr, 10)) : fallback;
}

float Prefs::GetFloat(const std::string& key, float fallback) {
    const Entry* e = find(key, Type::Float);
    return e ? std::strtof(e->text.c_str(), nullptr) : fallback;
}

void Prefs::SetString(const std::string& key, const std::string& value) {
    set(key, Type::Text, value);
}

void Prefs::SetInt(const std::string& key, int value) {
    set(key, Type::Int, std::to_string(value));
}

void Prefs::SetFloat(const std::string& key, float value) {
    // Nine significant digits round-trip every float; "C" locale is the process default.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(value));
    set(key, Type::Float, buf);
}

bool Prefs::HasKey(const std::string& key) {
    return store().values.count(key) > 0;
}

void Prefs::DeleteKey(const std::string& key) {
    Store& s = store();
    if (s.values.erase(key)) s.dirty.insert(key);
}

void Prefs::DeleteAll() {
    Store& s = store();
    for (auto& [key, entry] : s.values)
        s.dirty.insert(key);
    s.values.clear();
}

bool Prefs::Flush() {
    Store& s = store();
    if (s.dirty.empty()) return true;
    if (!s.db) {
        Log("Prefs: no preference file is open; changes are kept in memory only");
        return false;
    }
    std::string error;
    sqlite3_stmt* up = nullptr;
    sqlite3_stmt* del = nullptr;
    bool ok = exec(s.db, "BEGIN IMMEDIATE", error);
    if (ok)
        ok = sqlite3_prepare_v2(s.db, "INSERT OR REPLACE INTO prefs VALUES (?1, ?2, ?3)", -1, &up,
                                nullptr) == SQLITE_OK &&
             sqlite3_prepare_v2(s.db, "DELETE FROM prefs WHERE key = ?1", -1, &del, nullptr) ==
                 SQLITE_OK;
    for (auto it = s.dirty.begin(); ok && it != s.dirty.end(); ++it) {
        auto v = s.values.find(*it);
        sqlite3_stmt* st = v == s.values.end() ? del : up;
        sqlite3_reset(st);
        sqlite3_bind_text(st, 1, it->c_str(), -1, SQLITE_TRANSIENT);
        if (st == up) {
            sqlite3_bind_int(st, 2, static_cast<int>(v->second.type));
            sqlite3_bind_text(st, 3, v->second.text.c_str(), -1, SQLITE_TRANSIENT);
        }
        ok = sqlite3_step(st) == SQLITE_DONE;
    }
    if (!ok && error.empty()) error = sqliteError(s.db);
    sqlite3_finalize(up);
    sqlite3_finalize(del);
    if (ok) ok = exec(s.db, "COMMIT", error);
    if (!ok) {
        std::string ignored;
        exec(s.db, "ROLLBACK", ignored);
        Log("Prefs: could not save preferences to " + s.file.string() + ": " + error);
        return false;
    }
    s.dirty.clear();
    return true;
}

}  // namespace platform
