/*
 * Reads values from an nlohmann JSON tree, giving defaults where a key, index or type does not
 * fit. Parse builds the tree once, and each subscript makes a small Impl with the shared root and
 * a raw pointer to the child. A child therefore keeps the whole tree alive, even when the node it
 * came from is gone. The tree is const after parsing, so these pointers stay valid. The readers go
 * through get(), which makes one null check cover both an absent Impl and a null pointer.
 */
#include "platform/json.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>

namespace platform {

// A node points into the shared parse tree; a null `node` is a missing one.
struct JsonNode::Impl {
    std::shared_ptr<const nlohmann::json> root;
    const nlohmann::json* node = nullptr;
};

namespace {
const nlohmann::json* get(const std::shared_ptr<const JsonNode::Impl>& impl) {
    return impl ? impl->node : nullptr;
}
}  // namespace

JsonNode::JsonNode() = default;

// `error` is left untouched on success. The text "null" parses to a node that exists, unlike a
// failed parse.
JsonNode JsonNode::Parse(std::string_view text, std::string* error) {
    JsonNode n;
    try {
        auto root = std::make_shared<const nlohmann::json>(nlohmann::json::parse(text));
        n.impl = std::make_shared<const Impl>(Impl{root, root.get()});
    } catch (const nlohmann::json::exception& e) {
        if (error) *error = e.what();
    }
    return n;
}

bool JsonNode::Exists() const {
    return get(impl) != nullptr;
}
bool JsonNode::IsNull() const {
    // A missing node counts as null too; Exists() tells the two apart.
    return !get(impl) || get(impl)->is_null();
}
bool JsonNode::IsObject() const {
    return get(impl) && get(impl)->is_object();
}
bool JsonNode::IsArray() const {
    return get(impl) && get(impl)->is_array();
}
bool JsonNode::IsString() const {
    return get(impl) && get(impl)->is_string();
}
bool JsonNode::IsNumber() const {
    return get(impl) && get(impl)->is_number();
}
bool JsonNode::IsBool() const {
    return get(impl) && get(impl)->is_boolean();
}

JsonNode JsonNode::operator[](std::string_view key) const {
    JsonNode n;
    const auto* j = get(impl);
    if (!j || !j->is_object()) return n;
    auto it = j->find(key);
    if (it == j->end()) return n;
    n.impl = std::make_shared<const Impl>(Impl{impl->root, &*it});
    return n;
}

JsonNode JsonNode::operator[](size_t index) const {
    JsonNode n;
    const auto* j = get(impl);
    // The bounds check is needed because nlohmann's const operator[] is undefined past the end.
    if (!j || !j->is_array() || index >= j->size()) return n;
    n.impl = std::make_shared<const Impl>(Impl{impl->root, &(*j)[index]});
    return n;
}

bool JsonNode::Has(std::string_view key) const {
    const auto* j = get(impl);
    return j && j->is_object() && j->contains(key);
}

size_t JsonNode::Count() const {
    const auto* j = get(impl);
    // Scalars give 0 here, where the library's own size() would give 1.
    return j && (j->is_array() || j->is_object()) ? j->size() : 0;
}

std::vector<std::string> JsonNode::Keys() const {
    std::vector<std::string> keys;
    const auto* j = get(impl);
    if (j && j->is_object())
        for (auto it = j->begin(); it != j->end(); ++it)
            keys.push_back(it.key());
    return keys;
}

std::string JsonNode::AsString() const {
    const auto* j = get(impl);
    if (!j || j->is_null()) return "";
    if (j->is_string()) return j->get<std::string>();
    if (j->is_boolean()) return j->get<bool>() ? "true" : "false";
    // Numbers, arrays and objects come out as compact JSON, so 12 gives "12" and [1, 2] gives
    // "[1,2]".
    return j->dump();
}

double JsonNode::AsDouble() const {
    const auto* j = get(impl);
    if (!j) return 0;
    if (j->is_number()) return j->get<double>();
    if (j->is_boolean()) return j->get<bool>() ? 1 : 0;
    // strtod takes the leading number and ignores the rest: "12px" gives 12, "abc" gives 0.
    if (j->is_string()) return std::strtod(j->get_ref<const std::string&>().c_str(), nullptr);
    return 0;
}

std::int64_t JsonNode::AsInt64() const {
    const auto* j = get(impl);
    if (!j) return 0;
    // Integers skip the double, which cannot hold every whole number above 2^53 exactly.
    if (j->is_number_integer()) return j->get<std::int64_t>();
    // Fractions, booleans and text come this way and are cut towards zero: 2.9 gives 2, "-2.9"
    // gives -2.
    double d = AsDouble();
    // Text such as "nan" or "inf" gets here through strtod and reads as 0.
    if (!std::isfinite(d)) return 0;
    // Out of range saturates: the conversion itself would be undefined.
    if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

bool JsonNode::AsBool() const {
    const auto* j = get(impl);
    if (!j) return false;
    if (j->is_boolean()) return j->get<bool>();
    if (j->is_number()) return j->get<double>() != 0;
    if (j->is_string()) {
        const auto& s = j->get_ref<const std::string&>();
        // Text must match one of these exactly, so "2" is false although the number 2 is true.
        return s == "true" || s == "True" || s == "TRUE" || s == "1";
    }
    return false;
}

std::string JsonNode::Dump() const {
    const auto* j = get(impl);
    return j ? j->dump() : "";
}

}  // namespace platform
