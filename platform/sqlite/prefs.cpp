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
    bool loaded = false;    // the file's rows have been read into `values`
    bool wipeFile = false;  // DeleteAll ran before the rows could be read
    std::map<std::string, Entry> values;
    std::set<std::string> dirty;  // changed or deleted since the last flush
    int failedFlushes = 0;        // in a row; only the first one is logged
    std::chrono::milliseconds busyTimeout = Prefs::kDefaultBusyTimeout;
};

Store& store() {
    static Store s;
    return s;
}

// An SQLite failure: the primary result code and its message.
struct Failure {
    int code;
    std::string message;
};

Failure sqliteFailure(sqlite3* db) {
    if (!db) return {SQLITE_NOMEM, "out of memory"};
    return {sqlite3_errcode(db) & 0xff, sqlite3_errmsg(db)};
}

bool exec(sqlite3* db, const char* sql, std::string& error) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) == SQLITE_OK) return true;
    error = msg ? msg : sqliteFailure(db).message;
    sqlite3_free(msg);
    return false;
}

bool isReadOnly(const Store& s) {
    return sqlite3_db_readonly(s.db, "main") == 1;
}

// Creates the table when it can and reads every row into `values`, keeping
// the changes made before the rows could be read.
std::optional<Failure> load(Store& s) {
    if (!isReadOnly(s) &&
        sqlite3_exec(s.db,
                     "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY, type INTEGER NOT "
                     "NULL, value TEXT NOT NULL)",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        return sqliteFailure(s.db);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(s.db, "SELECT key, type, value FROM prefs", -1, &st, nullptr) !=
        SQLITE_OK)
        return sqliteFailure(s.db);
    std::map<std::string, Entry> rows;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        auto col = [&](int i) {
            auto p = sqlite3_column_text(st, i);
            return std::string(p ? reinterpret_cast<const char*>(p) : "");
        };
        int type = sqlite3_column_int(st, 1);
        if (type < 0 || type > 2) continue;
        rows[col(0)] = Entry{static_cast<Type>(type), col(2)};
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return sqliteFailure(s.db);
    for (auto& [key, entry] : rows)
        if (!s.dirty.count(key)) s.values.emplace(key, std::move(entry));
    s.loaded = true;
    return std::nullopt;
}

// Opens the file (waiting up to the busy time-out for another connection's
// lock) and reads it; on a lock the connection stays open, unread.
std::optional<Failure> openAndLoad(Store& s) {
    if (sqlite3_open_v2(s.file.c_str(), &s.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK)
        return sqliteFailure(s.db);
    sqlite3_busy_timeout(s.db, static_cast<int>(s.busyTimeout.count()));
    if (!isReadOnly(s)) ::chmod(s.file.c_str(), 0600);  // it holds the account key
    return load(s);
}

bool isLock(const Failure& f) {
    return f.code == SQLITE_BUSY || f.code == SQLITE_LOCKED;
}

// Reads a store that was locked at Open, without waiting: a getter runs on
// the main thread and must not stall a frame.
void loadIfFree(Store& s) {
    if (!s.db || s.loaded) return;
    sqlite3_busy_timeout(s.db, 0);
    if (!load(s)) Log("Prefs: " + s.file.string() + " is free again; read its preferences");
    sqlite3_busy_timeout(s.db, static_cast<int>(s.busyTimeout.count()));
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
    loadIfFree(store());
    auto& v = store().values;
    auto it = v.find(key);
    if (it == v.end() || it->second.type != type) return nullptr;
    return &it->second;
}
}  // namespace

void Prefs::SetBusyTimeout(std::chrono::milliseconds timeout) {
    Store& s = store();
    s.busyTimeout = timeout;
    if (s.db) sqlite3_busy_timeout(s.db, static_cast<int>(timeout.count()));
}

void Prefs::Open(const std::filesystem::path& file) {
    Close();
    Store& s = store();
    s.file = file;
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    auto failure = openAndLoad(s);
    if (!failure) {
        if (isReadOnly(s))
            Log("Prefs: " + file.string() +
                " is read-only; preferences are read from it but changes will not be saved");
        return;
    }
    if (s.db && isLock(*failure)) {
        // Another player (or a tool) is writing: the file is fine, only busy.
        Log("Prefs: " + file.string() + " is locked by another program (" + failure->message +
            "); using default preferences until it is free");
        return;
    }
    closeDb(s);
    if (failure->code != SQLITE_CORRUPT && failure->code != SQLITE_NOTADB) {
        Log("Prefs: could not open " + file.string() + " (" + failure->message +
            "); the file is left as it is and preferences will not be saved this run");
        return;
    }
    auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    auto aside = file;
    aside += ".corrupt-" + std::to_string(stamp);
    std::filesystem::rename(file, aside, ec);
    if (ec) {
        Log("Prefs: could not read " + file.string() + " (" + failure->message +
            ") nor move it aside (" + ec.message() +
            "); starting with default preferences, which will not be saved this run");
        return;
    }
    Log("Prefs: could not read " + file.string() + " (" + failure->message + "); moved it to " +
        aside.string() + " and starting with default preferences");
    if (auto again = openAndLoad(s)) {
        closeDb(s);
        Log("Prefs: could not create " + file.string() + ": " + again->message);
    }
}

void Prefs::Close() {
    Store& s = store();
    closeDb(s);
    s.loaded = false;
    s.wipeFile = false;
    s.failedFlushes = 0;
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
    loadIfFree(store());
    return store().values.count(key) > 0;
}

void Prefs::DeleteKey(const std::string& key) {
    Store& s = store();
    if (s.values.erase(key)) s.dirty.insert(key);
}

void Prefs::DeleteAll() {
    Store& s = store();
    if (s.db && !s.loaded) {
        // Rows not read yet cannot be listed; the flush empties the table instead.
        s.loaded = true;
        s.wipeFile = true;
    }
    for (auto& [key, entry] : s.values)
        s.dirty.insert(key);
    s.values.clear();
}

namespace {
// Writes the pending changes in one transaction; returns the reason on failure.
std::optional<std::string> writeDirty(Store& s) {
    if (!s.db) return std::string("no preference file is open");
    if (!s.loaded) {
        if (auto f = load(s)) return f->message;
    }
    if (isReadOnly(s)) return std::string("the file is read-only");
    std::string error;
    sqlite3_stmt* up = nullptr;
    sqlite3_stmt* del = nullptr;
    bool ok = exec(s.db, "BEGIN IMMEDIATE", error);
    if (ok && s.wipeFile) ok = exec(s.db, "DELETE FROM prefs", error);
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
    if (!ok && error.empty()) error = sqliteFailure(s.db).message;
    sqlite3_finalize(up);
    sqlite3_finalize(del);
    if (ok) ok = exec(s.db, "COMMIT", error);
    if (!ok) {
        std::string ignored;
        exec(s.db, "ROLLBACK", ignored);
        return error;
    }
    s.dirty.clear();
    s.wipeFile = false;
    return std::nullopt;
}
}  // namespace

bool Prefs::Flush() {
    Store& s = store();
    if (s.dirty.empty() && !s.wipeFile) return true;
    if (auto error = writeDirty(s)) {
        // The frame loop flushes often; one line per run of failures is enough.
        if (s.failedFlushes++ == 0)
            Log("Prefs: could not save preferences to " + s.file.string() + ": " + *error +
                "; the changes are kept and saved by a later flush");
        return false;
    }
    if (s.failedFlushes > 0)
        Log("Prefs: saved preferences again after " + std::to_string(s.failedFlushes) +
            " failed attempts");
    s.failedFlushes = 0;
    return true;
}

}  // namespace platform
