#pragma once
// A lenient JSON node reader: a missing key or index reads as empty text,
// 0, false or an empty array, and numbers and booleans also read as text
// (and numeric text as numbers). Nodes are cheap shared views of one parse.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class JsonNode {
public:
    JsonNode();  // a missing node

    // Parses `text`; a malformed text gives a missing node and, in `error`, the reason.
    static JsonNode Parse(std::string_view text, std::string* error = nullptr);

    bool Exists() const;  // false for a missing key, index or failed parse
    bool IsNull() const;
    bool IsObject() const;
    bool IsArray() const;
    bool IsString() const;
    bool IsNumber() const;
    bool IsBool() const;

    JsonNode operator[](std::string_view key) const;
    JsonNode operator[](size_t index) const;
    bool Has(std::string_view key) const;
    size_t Count() const;  // elements of an array or members of an object
    std::vector<std::string> Keys() const;

    std::string AsString() const;
    double AsDouble() const;
    float AsFloat() const { return static_cast<float>(AsDouble()); }
    std::int64_t AsInt64() const;
    int AsInt() const { return static_cast<int>(AsInt64()); }
    bool AsBool() const;

    // The node as compact JSON text ("" for a missing node).
    std::string Dump() const;

    struct Impl;  // the parse tree and this node's place in it

private:
    std::shared_ptr<const Impl> impl;
};

}  // namespace platform
