#include "net/json_utils.h"

#include <charconv>

namespace {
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
        out += JSONUtils::NumberText(v);
        return true;
    case T::Bool:
        out += v.AsBool() ? "true" : "false";
        return true;
    case T::Null:
        return false;
    }
    return false;
}
}  // namespace

std::string JSONUtils::HashtableToJSON(const platform::Hashtable& table) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : table) {
        std::string member = "\"" + key + "\" : ";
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
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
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
    auto res = value.IsSingle()
                   ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(value.AsFloat()))
                   : std::to_chars(buf, buf + sizeof buf, value.AsFloat());
    std::string s(buf, res.ptr);
    // Shortest round-trip text, with the exponent written as "E-05"/"E+20".
    size_t e = s.find('e');
    if (e != std::string::npos) s[e] = 'E';
    if (s == "inf") return "Infinity";
    if (s == "-inf") return "-Infinity";
    if (s == "nan" || s == "-nan") return "NaN";
    return s;
}
