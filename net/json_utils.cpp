/*
 * Turns tables and lists of values into JSON text by recursion: the object and array writers hand
 * each value to one dispatcher, which calls them back for nested containers. Strings and keys go
 * through the escaper, which also repairs broken UTF-8, and numbers through the number formatter.
 * A value without a JSON form is reported by a false return, and the container then leaves it out.
 * The only state kept between calls is the atomic flag behind the one-time log line.
 */
#include "net/json_utils.h"

#include <atomic>
#include <charconv>
#include <cmath>

#include "platform/log.h"

namespace {
// JSON has no NaN or infinity; such a value is written as null and reported
// once per run, since a bad value usually repeats every frame.
void writeNumber(const platform::Value& v, std::string& out) {
    if (v.GetType() == platform::Value::Type::Float && !std::isfinite(v.AsFloat())) {
        static std::atomic<bool> logged{false};
        // The exchange tests and sets in one step, so of several threads meeting a bad value only
        // one logs.
        if (!logged.exchange(true))
            platform::Log("JSONUtils: " + JSONUtils::NumberText(v) +
                          " is not a finite number, written as null");
        out += "null";
        return;
    }
    out += JSONUtils::NumberText(v);
}

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0.
size_t utf8Length(std::string_view s) {
    auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    auto cont = [&](size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
    // Reads the first byte unchecked, so the text must not be empty; the later bytes are
    // bounds-checked.
    unsigned char c = b(0);
    if (c < 0x80) return 1;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII. C3 A9 gives 2,
    // a C3 at the end of the text gives 0.
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
        if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        if (c == 0xF0 && b(1) < 0x90) return 0;   // overlong
        if (c == 0xF4 && b(1) >= 0x90) return 0;  // past U+10FFFF
        return 4;
    }
    return 0;
}

// Writes `v`, or returns false when it has no JSON form (null).
bool writeValue(const platform::Value& v, std::string& out) {
    using T = platform::Value::Type;
    switch (v.GetType()) {
    case T::Table:
        out += JSONUtils::HashtableToJSON(*v.AsTable());
        return true;
    case T::List:
        out += JSONUtils::ArrayToJSON(*v.AsList());
        return true;
    case T::String:
        out += '"';
        out += JSONUtils::EscapeString(v.AsString());
        out += '"';
        return true;
    case T::Int:
    case T::Float:
        writeNumber(v, out);
        return true;
    case T::Bool:
        out += v.AsBool() ? "true" : "false";
        return true;
    case T::Null:
        // Nothing has been appended at this point, so the caller can drop the entry.
        return false;
    }
    return false;
}
}  // namespace

std::string JSONUtils::HashtableToJSON(const platform::Hashtable& table) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : table) {
        std::string member = "\"" + JSONUtils::EscapeString(key) + "\" : ";
        // The member is built apart from the output, so a null leaves neither its key nor a stray
        // comma: a null "a" followed by "b" = 1 gives {"b" : 1}.
        if (!writeValue(value, member)) continue;
        if (!first) out += ',';
        out += member;
        first = false;
    }
    return out + "}";
}

std::string JSONUtils::ArrayToJSON(const std::vector<platform::Value>& array) {
    std::string out = "[";
    bool first = true;
    for (const auto& value : array) {
        std::string element;
        if (!writeValue(value, element)) continue;
        if (!first) out += ',';
        out += element;
        first = false;
    }
    return out + "]";
}

std::string JSONUtils::EscapeString(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // Bytes that are not UTF-8 would make the whole text unreadable.
            size_t n = utf8Length(text.substr(i));
            if (n == 0) {
                out += "\xef\xbf\xbd";  // U+FFFD REPLACEMENT CHARACTER
                // Skips one byte only, so valid text after a broken sequence survives: E2 41
                // becomes U+FFFD and then "A".
                ++i;
            } else {
                out.append(text.substr(i, n));
                i += n;
            }
            continue;
        }
        ++i;
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

bool JSONUtils::IsNumeric(const platform::Value& value) {
    return value.GetType() == platform::Value::Type::Int ||
           value.GetType() == platform::Value::Type::Float;
}

std::string JSONUtils::NumberText(const platform::Value& value) {
    if (value.GetType() == platform::Value::Type::Int) return std::to_string(value.AsInt());
    char buf[64];
    // A single-precision value is narrowed first, since the shortest text depends on the type:
    // 0.1f gives 0.1, but as a double it would give 0.10000000149011612.
    auto res = value.IsSingle()
                   ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(value.AsFloat()))
                   : std::to_chars(buf, buf + sizeof buf, value.AsFloat());
    // to_chars writes no terminating zero, so the end pointer sets the length.
    std::string s(buf, res.ptr);
    // Shortest round-trip text, with the exponent written as "E-05"/"E+20".
    size_t e = s.find('e');
    if (e != std::string::npos) s[e] = 'E';
    if (s == "inf") return "Infinity";
    if (s == "-inf") return "-Infinity";
    if (s == "nan" || s == "-nan") return "NaN";
    return s;
}
