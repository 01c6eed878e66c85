#pragma once
// The writer of every JSON text sent to the online controller. Stateless;
// safe on any thread.

#include <string>
#include <string_view>
#include <vector>

#include "platform/hashtable.h"

class JSONUtils {
public:
    // A JSON object: members in the table's order, "\"key\" : value" joined
    // by ","; null values are left out. Keys are escaped like strings; NaN and
    // infinities are written as null (logged once per run).
    static std::string HashtableToJSON(const platform::Hashtable& table);
    // A JSON array of the values in order; nulls are left out.
    static std::string ArrayToJSON(const std::vector<platform::Value>& array);
    // The text of a JSON string without its quotes: backslash, double quote and
    // every control character escaped; bytes that are not UTF-8 become U+FFFD.
    static std::string EscapeString(std::string_view text);
    static bool IsNumeric(const platform::Value& value);
    // Numbers as the invariant default format writes them: 12, 0.5, 1E-05
    // (NaN and Infinity as such; the JSON writers turn them into null).
    static std::string NumberText(const platform::Value& value);
};
