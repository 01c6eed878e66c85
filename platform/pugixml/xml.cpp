// The XML document layer of the object serialiser on pugixml: parsing with
// line numbers, element views, xsi:nil and the writer.

#include "platform/xml.h"

#include <pugixml.hpp>

#include <algorithm>
#include <bit>
#include <cstring>
#include <sstream>
#include <type_traits>

namespace platform {
namespace {

constexpr const char* kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* kXsdNamespace = "http://www.w3.org/2001/XMLSchema";

// A pugi::xml_node is a handle holding one node pointer, but its conversions
// to and from that pointer (and its null test) are calls into the library.
// Reading visits every node several times, so the views copy the pointer.
static_assert(sizeof(pugi::xml_node) == sizeof(pugi::xml_node_struct*) &&
              std::is_trivially_copyable_v<pugi::xml_node>);
static_assert(sizeof(pugi::xml_attribute) == sizeof(pugi::xml_attribute_struct*) &&
              std::is_trivially_copyable_v<pugi::xml_attribute>);

pugi::xml_node toPugi(const void* n) {
    return std::bit_cast<pugi::xml_node>(static_cast<pugi::xml_node_struct*>(const_cast<void*>(n)));
}

const void* fromPugi(pugi::xml_node n) {
    return std::bit_cast<pugi::xml_node_struct*>(n);
}

bool isNull(pugi::xml_node n) {
    return fromPugi(n) == nullptr;
}

bool isNull(pugi::xml_attribute a) {
    return std::bit_cast<pugi::xml_attribute_struct*>(a) == nullptr;
}

pugi::xml_node nextElement(pugi::xml_node n) {
    while (!isNull(n) && n.type() != pugi::node_element)
        n = n.next_sibling();
    return n;
}

// The namespace URI bound to `prefix` at `n`, or null when undeclared.
const char* namespaceOfPrefix(pugi::xml_node n, std::string_view prefix) {
    // Compared in place: every nil element asks, and a name made for the
    // lookup would be an allocation each time.
    constexpr std::string_view xmlns = "xmlns:";
    for (; !isNull(n); n = n.parent())
        for (pugi::xml_attribute a = n.first_attribute(); !isNull(a); a = a.next_attribute()) {
            std::string_view name = a.name();
            if (name.size() == xmlns.size() + prefix.size() && name.starts_with(xmlns) &&
                name.substr(xmlns.size()) == prefix)
                return a.value();
        }
    return nullptr;
}

// The URI decides, not the spelling: a prefix "i" bound to the schema instance namespace counts,
// while "xsi" bound to some other URI does not.
bool isXsiPrefix(pugi::xml_node n, std::string_view prefix) {
    const char* uri = namespaceOfPrefix(n, prefix);
    // An undeclared "xsi" prefix is taken at its word.
    return uri ? std::string_view(uri) == kXsiNamespace : prefix == "xsi";
}

// The result is a view into `s` and lives no longer than its characters do.
std::string_view trimmed(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

}  // namespace

struct XmlDocument::Impl {
    pugi::xml_document doc;
};

XmlDocument::XmlDocument() : impl(std::make_unique<Impl>()) {}
XmlDocument::~XmlDocument() = default;

// Nodes handed out are pointers into this document, so they must not outlive it, and a second
// Parse invalidates them. After a false return the tree may be partly filled and should not be
// read.
bool XmlDocument::Parse(std::string_view text, XmlError* error) {
    // The library parses its own copy of the text; errors found later name
    // their element by offset, and the reader that still holds the text turns
    // that into a line (ReadXmlDocument).
    unsigned options = pugi::parse_default | pugi::parse_ws_pcdata_single;
    pugi::xml_parse_result r =
        impl->doc.load_buffer(text.data(), text.size(), options, pugi::encoding_auto);
    if (!r) {
        if (error)
            *error = {XmlLineOfOffset(text, r.offset), "",
                      std::string("the XML is malformed: ") + r.description()};
        return false;
    }
    if (!Root()) {
        if (error) *error = {1, "", "the document has no root element"};
        return false;
    }
    return true;
}

XmlNode XmlDocument::Root() const {
    pugi::xml_node r = nextElement(impl->doc.first_child());
    return r ? XmlNode(fromPugi(r), this) : XmlNode();
}

bool XmlDocument::RootHasNamespace() const {
    pugi::xml_node r = nextElement(impl->doc.first_child());
    // An empty xmlns="" means no namespace and does not count. A prefixed root is not seen here,
    // but its name includes the prefix, so XmlCheckRoot refuses it by name.
    return r && r.attribute("xmlns") && *r.attribute("xmlns").value();
}

int XmlLineOfOffset(std::string_view text, std::ptrdiff_t offset) {
    if (offset < 0) return 0;
    size_t end = std::min(text.size(), static_cast<size_t>(offset));
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + end, '\n'));
}

std::string_view XmlNode::Name() const {
    return toPugi(node).name();
}

bool XmlNode::NameIs(std::string_view name) const {
    // Inline: field names are short, and every child of a read element is matched.
    const char* own = toPugi(node).name();
    for (char c : name)
        if (*own++ != c) return false;  // also stops at the end of a shorter name
    return *own == '\0';
}

XmlNode XmlNode::FirstChild() const {
    return XmlNode(fromPugi(nextElement(toPugi(node).first_child())), doc);
}

XmlNode XmlNode::NextSibling() const {
    return XmlNode(fromPugi(nextElement(toPugi(node).next_sibling())), doc);
}

std::string_view XmlNode::Text(std::string& scratch) const {
    // Most elements hold one run of character data and nothing else.
    pugi::xml_node only = toPugi(node).first_child();
    if (isNull(only)) return {};
    if (isNull(only.next_sibling()) && only.type() == pugi::node_pcdata) return only.value();
    pugi::xml_node first;
    int count = 0;
    for (pugi::xml_node c = only; !isNull(c); c = c.next_sibling()) {
        if (c.type() != pugi::node_pcdata && c.type() != pugi::node_cdata) continue;
        if (count++ == 0) {
            first = c;
            continue;
        }
        if (count == 2) scratch.assign(first.value());
        scratch += c.value();
    }
    if (count == 0) return {};
    return count == 1 ? std::string_view(first.value()) : std::string_view(scratch);
}

// A missing attribute and an empty one both give an empty view; HasAttribute tells them apart. The
// name is copied because pugixml needs it NUL-ended.
std::string_view XmlNode::Attribute(std::string_view name) const {
    pugi::xml_attribute a = toPugi(node).attribute(std::string(name).c_str());
    return a ? std::string_view(a.value()) : std::string_view();
}

bool XmlNode::HasAttribute(std::string_view name) const {
    return static_cast<bool>(toPugi(node).attribute(std::string(name).c_str()));
}

bool XmlNode::IsNil() const {
    pugi::xml_node n = toPugi(node);
    for (pugi::xml_attribute a = n.first_attribute(); !isNull(a); a = a.next_attribute()) {
        std::string_view name = a.name();
        size_t colon = name.find(':');
        if (colon == std::string_view::npos || name.substr(colon + 1) != "nil") continue;
        if (!isXsiPrefix(n, name.substr(0, colon))) continue;
        bool nil = false;
        return ParseXsBoolean(a.value(), nil) && nil;
    }
    return false;
}

std::ptrdiff_t XmlNode::Offset() const {
    return node ? toPugi(node).offset_debug() : -1;
}

// The returned node points into the writer's document and must not be used after the writer is
// gone.
XmlWriteNode XmlWriteNode::AppendChild(std::string_view name) {
    pugi::xml_node n(static_cast<pugi::xml_node_struct*>(node));
    return XmlWriteNode(n.append_child(std::string(name).c_str()).internal_object());
}

void XmlWriteNode::SetText(std::string_view text) {
    pugi::xml_node n(static_cast<pugi::xml_node_struct*>(node));
    // This adds a text node after the existing children and replaces nothing, so a second call
    // extends the text. Markup characters are escaped when the document is saved.
    n.append_child(pugi::node_pcdata).set_value(text.data(), text.size());
}

void XmlWriteNode::SetAttribute(std::string_view name, std::string_view value) {
    pugi::xml_node n(static_cast<pugi::xml_node_struct*>(node));
    // Appends without looking for an existing attribute, so each name must be set only once per
    // element.
    n.append_attribute(std::string(name).c_str()).set_value(value.data(), value.size());
}

struct XmlWriter::Impl {
    pugi::xml_document doc;
};

XmlWriter::XmlWriter() : impl(std::make_unique<Impl>()) {
    // The declaration has to be the first node, before Root adds the element. Without it pugixml
    // would write a default one that does not name the encoding.
    pugi::xml_node decl = impl->doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
}

XmlWriter::~XmlWriter() = default;

// Call once per writer, since a document has a single root. Both prefixes are declared here so
// that elements below can use names such as xsi:nil without declaring them again.
XmlWriteNode XmlWriter::Root(std::string_view name) {
    pugi::xml_node r = impl->doc.append_child(std::string(name).c_str());
    r.append_attribute("xmlns:xsi") = kXsiNamespace;
    r.append_attribute("xmlns:xsd") = kXsdNamespace;
    return XmlWriteNode(r.internal_object());
}

std::string XmlWriter::ToString() const {
    std::ostringstream out;
    impl->doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

std::string XmlError::ToString() const {
    std::string s = line > 0 ? "line " + std::to_string(line) : std::string("unknown line");
    if (!element.empty()) s += ", element \"" + element + "\"";
    return s + ": " + message;
}

// The result is always false, so a value parser can fill the error and fail in one return
// statement. For the text " 12x " and the type int, the message reads "12x" is not a valid int
// value.
bool XmlValueError(const XmlNode& node, std::string_view text, std::string_view type,
                   XmlError& err) {
    err.line = 0;
    err.offset = node.Offset();
    err.element = std::string(node.Name());
    std::string message(1, '"');
    message.append(trimmed(text)).append("\" is not a valid ").append(type).append(" value");
    err.message = std::move(message);
    return false;
}

bool XmlCheckRoot(const XmlDocument& doc, std::string_view expected, XmlError& err) {
    XmlNode root = doc.Root();
    // On success `err` is left untouched. The name comparison is exact, including case.
    if (root.Name() == expected && !doc.RootHasNamespace()) return true;
    err.line = 0;
    err.offset = root.Offset();
    err.element = std::string(root.Name());
    err.message = "the root element must be \"" + std::string(expected) + "\" in no namespace";
    return false;
}

}  // namespace platform
