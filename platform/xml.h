#pragma once
// The XML object serialiser: documents read into object graphs and written
// back by per-class field tables, following the .NET serialiser's
// conventions. An element per field (any order, unknown ones ignored); a list
// field is a container whose items are elements named after the item class;
// xsi:nil for absent optional values; xs:dateTime, xs:boolean, invariant
// numbers and enums by member name. A value that does not parse fails the
// whole document with the element's name and line.
//
// XmlDocument/XmlNode/XmlWriter are the thin layer over the XML library; the
// templates below build the per-class mapping on top of them. Main thread or
// any one thread at a time per document.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform {

// ---- Values ----

// An xs:dateTime: the wall-clock time as written, in 100 ns ticks since
// 0001-01-01T00:00:00, and its zone (none, "Z" or an offset from UTC).
struct DateTime {
    enum class Zone : std::uint8_t { Unspecified, Utc, Offset };
    static constexpr std::int64_t kTicksPerSecond = 10'000'000;

    std::int64_t ticks = 0;
    Zone zone = Zone::Unspecified;
    int offsetMinutes = 0;  // east of UTC; only with Zone::Offset

    // The instant in UTC ticks; a time without zone counts as UTC.
    std::int64_t UtcTicks() const {
        return ticks - std::int64_t{offsetMinutes} * 60 * kTicksPerSecond;
    }
    bool operator==(const DateTime&) const = default;
};

// Whole seconds from `b` to `a` (a - b), rounded to the nearest integer with
// halves to even. Exact (integer arithmetic on ticks).
std::int64_t RoundedSecondsBetween(const DateTime& a, const DateTime& b);

// Lexical forms of XML Schema. Surrounding white space is allowed; false
// when the text is not a valid value of the type.
bool ParseXsFloat(std::string_view text, float& out);  // "1.5", "-2E3", ".5", "INF", "NaN"
bool ParseXsDouble(std::string_view text, double& out);
bool ParseXsInt(std::string_view text, int& out);            // 32-bit, optional sign
bool ParseXsLong(std::string_view text, std::int64_t& out);  // xs:long: 64-bit, optional sign
bool ParseXsBoolean(std::string_view text, bool& out);       // "true", "false", "1", "0"
// "2024-05-01T10:00:00", with optional fraction and "Z" or "+hh:mm"; a bare
// date "2024-05-01" is midnight of that day.
bool ParseXsDateTime(std::string_view text, DateTime& out);

std::string FormatXsFloat(float v);  // shortest text that reads back to the same float
std::string FormatXsDouble(double v);
std::string FormatXsDateTime(const DateTime& v);  // fraction without trailing zeros

// ---- Errors ----

struct XmlError {
    int line = 0;         // 1-based; 0 when unknown
    std::string element;  // the element at fault, "" for a syntax error
    std::string message;
    // Where the element at fault starts in the document's text, until the
    // reader turns it into `line` (-1 when unknown).
    std::ptrdiff_t offset = -1;
    // "line 7, element \"InitialGain\": \"loud\" is not a valid xs:float value"
    std::string ToString() const;
};

// ---- Reading ----

class XmlDocument;

// A read-only view of one element of an XmlDocument (valid while it lives).
class XmlNode {
public:
    XmlNode() = default;
    explicit operator bool() const { return node != nullptr; }

    std::string_view Name() const;
    // Name() == name, without measuring the name first.
    bool NameIs(std::string_view name) const;
    XmlNode FirstChild() const;   // first child element
    XmlNode NextSibling() const;  // next sibling element
    // The element's character data (all text and CDATA children joined);
    // the view points into the document or into `scratch`.
    std::string_view Text(std::string& scratch) const;
    std::string_view Attribute(std::string_view name) const;  // "" when absent
    bool HasAttribute(std::string_view name) const;
    // True when the element carries xsi:nil="true" (or "1").
    bool IsNil() const;
    // Where the element's start tag begins in the parsed text, or -1.
    std::ptrdiff_t Offset() const;

private:
    friend class XmlDocument;
    XmlNode(const void* n, const XmlDocument* d) : node(n), doc(d) {}
    const void* node = nullptr;
    const XmlDocument* doc = nullptr;
};

class XmlDocument {
public:
    XmlDocument();
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // Parses `text` (UTF-8). False, with the library's reason and the line,
    // when it is not well-formed or has no root element. The document keeps
    // its own copy: `text` may go away afterwards.
    bool Parse(std::string_view text, XmlError* error);
    XmlNode Root() const;
    // True when the root element declares a default namespace ("xmlns").
    bool RootHasNamespace() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// ---- Writing ----

class XmlWriteNode {
public:
    XmlWriteNode AppendChild(std::string_view name);
    void SetText(std::string_view text);
    void SetAttribute(std::string_view name, std::string_view value);

private:
    friend class XmlWriter;
    explicit XmlWriteNode(void* n) : node(n) {}
    void* node = nullptr;
};

// A document being written: an XML declaration, then one root element that
// declares the xsi and xsd prefixes, indented by two spaces.
class XmlWriter {
public:
    XmlWriter();
    ~XmlWriter();
    XmlWriter(const XmlWriter&) = delete;
    XmlWriter& operator=(const XmlWriter&) = delete;

    XmlWriteNode Root(std::string_view name);
    std::string ToString() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// ---- Per-class mapping ----

// The 1-based line of byte `offset` of `text`; 0 when the offset is unknown.
int XmlLineOfOffset(std::string_view text, std::ptrdiff_t offset);

// Sets `err` for a value of `node` that is not valid; returns false.
bool XmlValueError(const XmlNode& node, std::string_view text, std::string_view type,
                   XmlError& err);

template <class E> using XmlEnumNames = std::vector<std::pair<std::string_view, E>>;

// The fields of class T as they appear in a document: each Add call maps one
// child element to one member. Members of a base class can be named directly
// (&Base::Field). Reading sets only the fields whose elements are present, so
// absent ones keep the object's defaults; a repeated scalar element keeps the
// last value, a repeated list container adds to the list.
template <class T> class XmlClass {
public:
    using Read = std::function<bool(T&, const XmlNode&, XmlError&)>;
    using Write = std::function<void(const T&, XmlWriteNode&)>;

    explicit XmlClass(std::string elementName) : element(std::move(elementName)) {}
    const std::string& ElementName() const { return element; }

    // Any field: its element name and how it is read and written.
    XmlClass& Field(std::string name, Read read, Write write) {
        fields.push_back({std::move(name), std::move(read), std::move(write)});
        return *this;
    }

    // Text, written only when not empty; xsi:nil reads as empty.
    XmlClass& Text(std::string name, std::string T::*m) {
        return Field(
            name,
            [m](T& o, const XmlNode& n, XmlError&) {
                std::string scratch;
                (o.*m).assign(n.IsNil() ? std::string_view() : n.Text(scratch));
                return true;
            },
            [m, name](const T& o, XmlWriteNode& w) {
                if (!(o.*m).empty()) w.AppendChild(name).SetText(o.*m);
            });
    }
    XmlClass& Float(std::string name, float T::*m) {
        return Scalar<float>(std::move(name), m, "xs:float", ParseXsFloat, FormatXsFloat);
    }
    XmlClass& Double(std::string name, double T::*m) {
        return Scalar<double>(std::move(name), m, "xs:double", ParseXsDouble, FormatXsDouble);
    }
    XmlClass& Int(std::string name, int T::*m) {
        return Scalar<int>(std::move(name), m, "xs:int", ParseXsInt,
                           [](int v) { return std::to_string(v); });
    }
    XmlClass& Long(std::string name, std::int64_t T::*m) {
        return Scalar<std::int64_t>(std::move(name), m, "xs:long", ParseXsLong,
                                    [](std::int64_t v) { return std::to_string(v); });
    }
    XmlClass& Bool(std::string name, bool T::*m) {
        return Scalar<bool>(std::move(name), m, "xs:boolean", ParseXsBoolean,
                            [](bool v) { return std::string(v ? "true" : "false"); });
    }
    XmlClass& Date(std::string name, DateTime T::*m) {
        return Scalar<DateTime>(std::move(name), m, "xs:dateTime", ParseXsDateTime,
                                FormatXsDateTime);
    }
    // An optional integer: absent or xsi:nil means none; none is written as nil.
    XmlClass& OptionalInt(std::string name, std::optional<int> T::*m);

    // An enum by member name (exact, case-sensitive).
    template <class E>
    XmlClass& Enum(std::string name, std::type_identity_t<E T::*> m, std::string_view typeName,
                   XmlEnumNames<E> names);

    // A nested object, none (null) when absent or nil; written when present.
    template <class U>
    XmlClass& Object(std::string name, std::type_identity_t<std::shared_ptr<U> T::*> m,
                     const XmlClass<U>& cls);

    // A list container of items of one class; always written, empty or not.
    template <class U>
    XmlClass& List(std::string name, std::type_identity_t<std::vector<std::shared_ptr<U>> T::*> m,
                   const XmlClass<U>& item);

    // A list container of text items named `itemName`.
    XmlClass& TextList(std::string name, std::vector<std::string> T::*m, std::string itemName);

    // Reads the fields of `obj` from the children of `node`.
    bool ReadFields(T& obj, const XmlNode& node, XmlError& err) const;
    void WriteFields(const T& obj, XmlWriteNode& node) const;

private:
    struct Entry {
        std::string name;
        Read read;
        Write write;
    };

    template <class V, class Parse, class Format>
    XmlClass& Scalar(std::string name, V T::*m, std::string_view type, Parse parse, Format format) {
        return Field(
            name,
            [m, type, parse](T& o, const XmlNode& n, XmlError& err) {
                std::string scratch;
                std::string_view text = n.Text(scratch);
                if (!parse(text, o.*m)) return XmlValueError(n, text, type, err);
                return true;
            },
            [m, name, format](const T& o, XmlWriteNode& w) {
                w.AppendChild(name).SetText(format(o.*m));
            });
    }

    const Entry* find(const XmlNode& node, size_t& hint) const {
        // Documents usually list fields in declaration order, so the search
        // starts after the last match. The name is fetched once: a field of
        // another length is passed over without comparing characters.
        std::string_view name = node.Name();
        for (size_t k = 0; k < fields.size(); ++k) {
            size_t i = (hint + k) % fields.size();
            if (fields[i].name == name) {
                hint = i + 1;
                return &fields[i];
            }
        }
        return nullptr;
    }

    std::string element;
    std::vector<Entry> fields;
};

template <class T> bool XmlClass<T>::ReadFields(T& obj, const XmlNode& node, XmlError& err) const {
    size_t hint = 0;
    for (XmlNode c = node.FirstChild(); c; c = c.NextSibling()) {
        if (const Entry* f = find(c, hint))
            if (!f->read(obj, c, err)) return false;
    }
    return true;
}

template <class T> void XmlClass<T>::WriteFields(const T& obj, XmlWriteNode& node) const {
    for (const Entry& f : fields)
        f.write(obj, node);
}

template <class T>
XmlClass<T>& XmlClass<T>::OptionalInt(std::string name, std::optional<int> T::*m) {
    return Field(
        name,
        [m](T& o, const XmlNode& n, XmlError& err) {
            if (n.IsNil()) {
                o.*m = std::nullopt;
                return true;
            }
            std::string scratch;
            std::string_view text = n.Text(scratch);
            int v = 0;
            if (!ParseXsInt(text, v)) return XmlValueError(n, text, "xs:int", err);
            o.*m = v;
            return true;
        },
        [m, name](const T& o, XmlWriteNode& w) {
            XmlWriteNode c = w.AppendChild(name);
            if (o.*m)
                c.SetText(std::to_string(*(o.*m)));
            else
                c.SetAttribute("xsi:nil", "true");
        });
}

template <class T>
template <class E>
XmlClass<T>& XmlClass<T>::Enum(std::string name, std::type_identity_t<E T::*> m,
                               std::string_view typeName, XmlEnumNames<E> names) {
    return Field(
        name,
        [m, typeName, names](T& o, const XmlNode& n, XmlError& err) {
            std::string scratch;
            std::string_view text = n.Text(scratch);
            std::string_view word = text;
            while (!word.empty() && (word.front() == ' ' || word.front() == '\t' ||
                                     word.front() == '\n' || word.front() == '\r'))
                word.remove_prefix(1);
            while (!word.empty() && (word.back() == ' ' || word.back() == '\t' ||
                                     word.back() == '\n' || word.back() == '\r'))
                word.remove_suffix(1);
            for (auto& [label, value] : names)
                if (label == word) {
                    o.*m = value;
                    return true;
                }
            return XmlValueError(n, text, typeName, err);
        },
        [m, name, names](const T& o, XmlWriteNode& w) {
            for (auto& [label, value] : names)
                if (value == o.*m) {
                    w.AppendChild(name).SetText(label);
                    return;
                }
        });
}

template <class T>
template <class U>
XmlClass<T>& XmlClass<T>::Object(std::string name, std::type_identity_t<std::shared_ptr<U> T::*> m,
                                 const XmlClass<U>& cls) {
    const XmlClass<U>* c = &cls;  // class tables are long-lived statics
    return Field(
        name,
        [m, c](T& o, const XmlNode& n, XmlError& err) {
            if (n.IsNil()) {
                o.*m = nullptr;
                return true;
            }
            auto obj = std::make_shared<U>();
            if (!c->ReadFields(*obj, n, err)) return false;
            o.*m = std::move(obj);
            return true;
        },
        [m, c, name](const T& o, XmlWriteNode& w) {
            if (!(o.*m)) return;
            XmlWriteNode child = w.AppendChild(name);
            c->WriteFields(*(o.*m), child);
        });
}

template <class T>
template <class U>
XmlClass<T>& XmlClass<T>::List(std::string name,
                               std::type_identity_t<std::vector<std::shared_ptr<U>> T::*> m,
                               const XmlClass<U>& item) {
    const XmlClass<U>* c = &item;
    return Field(
        name,
        [m, c](T& o, const XmlNode& n, XmlError& err) {
            for (XmlNode i = n.FirstChild(); i; i = i.NextSibling()) {
                if (!i.NameIs(c->ElementName())) continue;
                auto obj = std::make_shared<U>();
                if (!c->ReadFields(*obj, i, err)) return false;
                (o.*m).push_back(std::move(obj));
            }
            return true;
        },
        [m, c, name](const T& o, XmlWriteNode& w) {
            XmlWriteNode list = w.AppendChild(name);
            for (auto& obj : o.*m) {
                XmlWriteNode child = list.AppendChild(c->ElementName());
                c->WriteFields(*obj, child);
            }
        });
}

template <class T>
XmlClass<T>& XmlClass<T>::TextList(std::string name, std::vector<std::string> T::*m,
                                   std::string itemName) {
    return Field(
        name,
        [m, itemName](T& o, const XmlNode& n, XmlError&) {
            std::string scratch;
            for (XmlNode i = n.FirstChild(); i; i = i.NextSibling())
                if (i.NameIs(itemName))
                    (o.*m).emplace_back(i.IsNil() ? std::string_view() : i.Text(scratch));
            return true;
        },
        [m, name, itemName](const T& o, XmlWriteNode& w) {
            XmlWriteNode list = w.AppendChild(name);
            for (auto& s : o.*m)
                list.AppendChild(itemName).SetText(s);
        });
}

// Checks that the document's root is the class's element in no namespace.
bool XmlCheckRoot(const XmlDocument& doc, std::string_view expected, XmlError& err);

// Reads a whole document into a new object of class T: the object, or null
// with the reason in `error` (no partial object is ever returned).
template <class T, class Make>
std::shared_ptr<T> ReadXmlDocument(std::string_view text, const XmlClass<T>& cls, Make make,
                                   XmlError* error) {
    XmlError err;
    XmlDocument doc;
    std::shared_ptr<T> obj;
    if (doc.Parse(text, &err) && XmlCheckRoot(doc, cls.ElementName(), err)) {
        obj = make();
        if (!cls.ReadFields(*obj, doc.Root(), err)) obj = nullptr;
    }
    if (!obj && error) {
        if (err.line == 0) err.line = XmlLineOfOffset(text, err.offset);
        *error = std::move(err);
    }
    return obj;
}

template <class T>
std::shared_ptr<T> ReadXmlDocument(std::string_view text, const XmlClass<T>& cls, XmlError* error) {
    return ReadXmlDocument(
        text, cls, [] { return std::make_shared<T>(); }, error);
}

template <class T> std::string WriteXmlDocument(const T& obj, const XmlClass<T>& cls) {
    XmlWriter writer;
    XmlWriteNode root = writer.Root(cls.ElementName());
    cls.WriteFields(obj, root);
    return writer.ToString();
}

}  // namespace platform
