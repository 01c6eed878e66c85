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
    // by ","; null values are left out. Keys are written as given.
    static std::string HashtableToJSON(const platform::Hashtable& table);
    // A JSON array of the values in order; nulls are left out.
    static std::string ArrayToJSON(const std::vector<platform::Value>& array);
    // Backslash, double quote and line feed escaped; nothing else.
    static std::string EscapeString(std::string_view text);
    static bool IsNumeric(const platform::Value& value);
    // Numbers as the invariant default format writes them: 12, 0.5, 1E-05.
    static std::string NumberText(const platform::Value& value);
};
