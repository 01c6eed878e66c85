#pragma once
// A small forgiving XML reader for the service's replies: one pass over the
// text builds a tree of string-keyed nodes, and single values are read out of
// it by paths such as "Response>0>Error>0>_text". It validates nothing and
// decodes no character or entity references. Safe on any thread (no shared
// state); parsing and path walks are iterative, so no input nests the stack.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

class XMLNode;
class XMLNodeList;
using XMLNodePtr = std::shared_ptr<XMLNode>;
using XMLNodeListPtr = std::shared_ptr<XMLNodeList>;

// What a key or a path holds: nothing, a text, a boolean (an attribute
// written without a value just before "/>"), a node or a list of nodes.
using XMLValue = std::variant<std::monostate, std::string, bool, XMLNodePtr, XMLNodeListPtr>;

// The child elements of one name, in document order.
class XMLNodeList : public std::vector<XMLNodePtr> {};

// One element (or the root of a parse). Keys: "_text" (the element's
// character data, always present), "_name" (absent on the root), "@" + an
// attribute name, and each child element name with the list of those
// children.
class XMLNode {
public:
    XMLNode() = default;
    XMLNode(const XMLNode&) = delete;
    XMLNode& operator=(const XMLNode&) = delete;
    // Frees a subtree of any depth without recursing.
    ~XMLNode();

    // The value under `key`; empty (std::monostate) when absent.
    const XMLValue& Get(const std::string& key) const;
    bool Has(const std::string& key) const { return values.count(key) != 0; }
    void Set(const std::string& key, XMLValue value) { values[key] = std::move(value); }
    std::size_t Count() const { return values.size(); }
    // Appends to "_text" in place (made a text first if it holds none).
    void AppendText(std::string_view more);

    // Walks `path` (steps separated by ">"): in a node a step is a key, in a
    // list a decimal index. A key that holds no list ends the walk with its
    // value (nothing when missing), whatever steps remain. An index step that
    // is not a 32-bit integer or lies outside its list fails the lookup:
    // nothing is returned and `error`, when given, gets the reason.
    XMLValue GetObject(const std::string& path, std::string* error = nullptr) const;
    // The result of GetObject when it is of the kind asked for, else nothing.
    std::optional<std::string> GetValue(const std::string& path,
                                        std::string* error = nullptr) const;
    XMLNodePtr GetNode(const std::string& path, std::string* error = nullptr) const;
    XMLNodeListPtr GetNodeList(const std::string& path, std::string* error = nullptr) const;

private:
    std::unordered_map<std::string, XMLValue> values;
};

// Turns a text into an XMLNode tree. Stateless between calls.
class XMLParser {
public:
    const char LT = '<';
    const char GT = '>';
    const char SPACE = ' ';
    const char QUOTE = '"';
    const char SLASH = '/';
    const char QMARK = '?';
    const char EQUALS = '=';
    const char EXCLAMATION = '!';
    const char DASH = '-';
    const char SQR = ']';

    // The root node: "_text" holds the text outside any element, and each
    // top-level element name its list. Malformed input gives whatever tree
    // the reader's rules build. The one failure: an element named like a
    // text entry already present in its parent ("_text", "_name" or an
    // attribute key) gives no tree (null) and the reason in `error`.
    XMLNodePtr Parse(std::string_view content, std::string* error = nullptr) const;
};
