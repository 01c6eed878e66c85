/*
 * Stores mixed-type data as a tagged Value and an ordered list of key and Value pairs. A lookup
 * scans the list from the front, so its cost grows with the number of entries. Tables and lists
 * nest through shared pointers: copying a Value shares the nested container, which the accessors
 * expose only as const. Equality runs through both types recursively and depends on entry order.
 */
#pragma once
// A table from text keys to plain values (null, bool, integer, float, text,
// nested table, list), kept in insertion order. The JSON writer, analytics
// properties and controller messages use it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class Hashtable;

class Value {
public:
    enum class Type { Null, Bool, Int, Float, String, Table, List };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool v) : type(Type::Bool), b(v) {}
    Value(int v) : type(Type::Int), i(v) {}
    Value(std::int64_t v) : type(Type::Int), i(v) {}
    Value(double v) : type(Type::Float), d(v) {}
    // Widening 0.1f gives about 0.10000000149 as a double; the flag lets a writer still print it
    // with float precision.
    Value(float v) : type(Type::Float), d(v), single(true) {}
    Value(std::string v) : type(Type::String), s(std::move(v)) {}
    // Without this overload a string literal would convert to bool. The pointer must not be null.
    Value(const char* v) : type(Type::String), s(v) {}
    Value(std::string_view v) : type(Type::String), s(v) {}
    Value(Hashtable v);
    Value(std::vector<Value> v)
        : type(Type::List), list(std::make_shared<std::vector<Value>>(std::move(v))) {}

    Type GetType() const { return type; }
    bool IsNull() const { return type == Type::Null; }
    bool AsBool() const { return type == Type::Bool ? b : false; }
    // A float is cut toward zero: 2.9 gives 2 and -2.9 gives -2. Other types give 0.
    std::int64_t AsInt() const {
        return type == Type::Int ? i : type == Type::Float ? static_cast<std::int64_t>(d) : 0;
    }
    double AsFloat() const {
        return type == Type::Float ? d : type == Type::Int ? static_cast<double>(i) : 0;
    }
    const std::string& AsString() const { return s; }
    // A float that came in as 32-bit (written with float precision).
    bool IsSingle() const { return single; }
    const Hashtable* AsTable() const { return table.get(); }
    const std::vector<Value>* AsList() const { return list.get(); }

    bool operator==(const Value& o) const;

private:
    Type type = Type::Null;
    bool b = false;
    std::int64_t i = 0;
    double d = 0;
    bool single = false;
    std::string s;
    std::shared_ptr<Hashtable> table;
    std::shared_ptr<std::vector<Value>> list;
};

class Hashtable {
public:
    using Entry = std::pair<std::string, Value>;

    Hashtable() = default;
    // Going through Set keeps keys unique: {a:1, b:2, a:3} becomes a:3, b:2.
    Hashtable(std::initializer_list<Entry> init) {
        for (auto& e : init)
            Set(e.first, e.second);
    }

    // Replaces the value of an existing key in place, else appends.
    void Set(std::string_view key, Value v) {
        for (auto& e : entries)
            if (e.first == key) {
                e.second = std::move(v);
                return;
            }
        entries.emplace_back(std::string(key), std::move(v));
    }
    // The pointer leads into the entry vector, so adding or removing entries can invalidate it.
    const Value* Find(std::string_view key) const {
        for (auto& e : entries)
            if (e.first == key) return &e.second;
        return nullptr;
    }
    // A missing key and a stored null both come back as null; Has tells them apart.
    Value Get(std::string_view key) const {
        const Value* v = Find(key);
        return v ? *v : Value();
    }
    bool Has(std::string_view key) const { return Find(key) != nullptr; }
    void Remove(std::string_view key) {
        std::erase_if(entries, [&](const Entry& e) { return e.first == key; });
    }
    size_t Count() const { return entries.size(); }
    bool Empty() const { return entries.empty(); }
    auto begin() const { return entries.begin(); }
    auto end() const { return entries.end(); }
    bool operator==(const Hashtable& o) const { return entries == o.entries; }

private:
    std::vector<Entry> entries;
};

inline Value::Value(Hashtable v)
    : type(Type::Table), table(std::make_shared<Hashtable>(std::move(v))) {}

inline bool Value::operator==(const Value& o) const {
    // No numeric conversion takes place: the integer 1 and the float 1.0 are unequal.
    if (type != o.type) return false;
    switch (type) {
    case Type::Null:
        return true;
    case Type::Bool:
        return b == o.b;
    case Type::Int:
        return i == o.i;
    case Type::Float:
        return d == o.d;
    case Type::String:
        return s == o.s;
    case Type::Table:
        return *table == *o.table;
    case Type::List:
        return *list == *o.list;
    }
    return false;
}

}  // namespace platform
