/*
 * Turns XML text into a tree of XMLNode maps and looks values up in it by path. In a node, "_text"
 * and "_name" hold strings, "@" plus a name holds an attribute, and an element name holds the list
 * of children so named. Parse reads the text once, character by character; flags in ScanState
 * decide what a character means, and a stack there tracks the open elements. GetObject walks the
 * finished tree, and GetValue, GetNode and GetNodeList narrow its result to one type.
 */
#include "net/xml_parser.h"

#include <charconv>
#include <cstdint>

namespace {

// Lets Get return a reference even when the key is absent.
const XMLValue kNothing;

// A name quoted in an error line, cut so that a hostile name stays short.
std::string quote(std::string_view name) {
    constexpr std::size_t kMaxQuoted = 40;
    if (name.size() <= kMaxQuoted) return "\"" + std::string(name) + "\"";
    return "\"" + std::string(name.substr(0, kMaxQuoted)) + "...\"";
}

// The whole step must be a number: "2" and "+2" give 2, while "", "2x" and values beyond 32 bits
// fail. The plus is skipped by hand because from_chars does not accept one. "-1" parses and is
// turned down by the caller's range check.
bool parseIndex(std::string_view step, std::int32_t& index) {
    const char* first = step.data();
    const char* last = first + step.size();
    if (first != last && *first == '+') ++first;
    auto [end, ec] = std::from_chars(first, last, index);
    return ec == std::errc() && end == last && first != last;
}

void fail(std::string* error, std::string reason) {
    if (error) *error = std::move(reason);
}

}  // namespace

XMLNode::~XMLNode() {
    // Lists owned only by this subtree are taken out level by level, so a
    // deeply nested tree is freed in a loop instead of a chain of destructors.
    std::vector<XMLNodeListPtr> pending;
    // A use count of 1 means this tree is the last owner; a list that someone else holds is left
    // whole.
    auto takeLists = [&pending](XMLNode& node) {
        for (auto& entry : node.values)
            if (auto* list = std::get_if<XMLNodeListPtr>(&entry.second))
                if (list->use_count() == 1) pending.push_back(std::move(*list));
    };
    takeLists(*this);
    while (!pending.empty()) {
        XMLNodeListPtr list = std::move(pending.back());
        pending.pop_back();
        // The children's own lists move to pending before this list is freed at the end of the
        // pass, so a child's destructor finds no solely owned list to descend into.
        for (auto& child : *list)
            if (child.use_count() == 1) takeLists(*child);
    }
}

const XMLValue& XMLNode::Get(const std::string& key) const {
    auto it = values.find(key);
    return it == values.end() ? kNothing : it->second;
}

void XMLNode::AppendText(std::string_view more) {
    XMLValue& own = values["_text"];
    // A key that was missing, or held another type, becomes an empty string first, so std::get
    // cannot throw.
    if (!std::holds_alternative<std::string>(own)) own = std::string();
    std::get<std::string>(own).append(more);
}

// Steps separated by ">" alternate between a key and a list index. For "item>1>@id", "item" enters
// a list, "1" picks its second node and "@id" returns that node's attribute; "item>1" returns the
// node and "item" the list. list is set exactly while the next step has to be an index.
XMLValue XMLNode::GetObject(const std::string& path, std::string* error) const {
    const XMLNode* node = this;
    XMLNodePtr heldNode;
    XMLNodeListPtr list;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = path.find('>', start);
        if (end == std::string::npos) end = path.size();
        std::string_view step(path.data() + start, end - start);
        if (!list) {
            const XMLValue& value = node->Get(std::string(step));
            auto* found = std::get_if<XMLNodeListPtr>(&value);
            // A text, a flag or a missing key ends the walk at once, even with steps left, and
            // sets no error.
            if (!found) return value;
            list = *found;
        } else {
            std::int32_t index = 0;
            if (!parseIndex(step, index)) {
                fail(error, "XMLNode::GetObject: step " + quote(step) + " of path " + quote(path) +
                                " is not an index");
                return {};
            }
            if (index < 0 || static_cast<std::size_t>(index) >= list->size()) {
                fail(error, "XMLNode::GetObject: index " + std::to_string(index) + " of path " +
                                quote(path) + " is outside a list of " +
                                std::to_string(list->size()));
                return {};
            }
            heldNode = (*list)[static_cast<std::size_t>(index)];
            node = heldNode.get();
            list = nullptr;
        }
        if (end == path.size()) break;
        start = end + 1;
    }
    // A key step either returned or entered a list, so a walk ending on a
    // node ended on an index step.
    if (list) return list;
    return heldNode;
}

// nullopt covers a failed path, a missing key and a value of another type, such as an attribute
// stored as true. error is written only for a bad index step and is not cleared on success.
std::optional<std::string> XMLNode::GetValue(const std::string& path, std::string* error) const {
    XMLValue v = GetObject(path, error);
    if (auto* s = std::get_if<std::string>(&v)) return std::move(*s);
    return std::nullopt;
}

XMLNodePtr XMLNode::GetNode(const std::string& path, std::string* error) const {
    XMLValue v = GetObject(path, error);
    if (auto* n = std::get_if<XMLNodePtr>(&v)) return *n;
    return nullptr;
}

XMLNodeListPtr XMLNode::GetNodeList(const std::string& path, std::string* error) const {
    XMLValue v = GetObject(path, error);
    if (auto* l = std::get_if<XMLNodeListPtr>(&v)) return *l;
    return nullptr;
}

namespace {

// The reader's state while it scans one text.
struct ScanState {
    XMLNodePtr root = std::make_shared<XMLNode>();
    XMLNodePtr current = root;
    // The open elements around current, innermost last; empty while current is the root.
    std::vector<XMLNodePtr> parents;
    std::string text, name, attrName, attrValue;
    bool inProcessingInstruction = false, quoted = false, inDoctype = false, inComment = false,
         inCdata = false, inTag = false, collectingName = false, collectingAttrName = false,
         collectingAttrValue = false;

    // Has to run before current changes, or the text would land in the wrong node. In
    // "<a>x<b>y</b>z</a>" the pieces around b join, and the text of a becomes "xz".
    void flushText() {
        if (text.empty()) return;
        current->AppendText(text);
        text.clear();
    }
    // A closing tag with nothing open leaves the root current.
    void pop() {
        if (parents.empty()) return;
        current = std::move(parents.back());
        parents.pop_back();
    }
    bool open(const std::string& elementName, std::string* error) {
        flushText();
        auto node = std::make_shared<XMLNode>();
        node->Set("_text", std::string());
        node->Set("_name", elementName);
        // The first child of a name creates the list and later ones join it in document order. A
        // name like "_text" already holds a string, which is reported as a clash and not
        // overwritten.
        if (!current->Has(elementName)) current->Set(elementName, std::make_shared<XMLNodeList>());
        auto* list = std::get_if<XMLNodeListPtr>(&current->Get(elementName));
        if (!list) {
            fail(error, "XMLParser::Parse: element " + quote(elementName) +
                            " has the name of a text entry of its parent");
            return false;
        }
        (*list)->push_back(node);
        parents.push_back(std::move(current));
        current = std::move(node);
        return true;
    }
    // Leaves the node alone when no name is pending, so the end of a tag can call it after the
    // last value was stored. The value comes in as a copy because attrValue, often its source, is
    // cleared here.
    void storeAttribute(XMLValue value) {
        if (!attrName.empty()) current->Set("@" + attrName, std::move(value));
        attrName.clear();
        attrValue.clear();
        collectingAttrName = collectingAttrValue = false;
        quoted = false;
    }
};

}  // namespace

XMLNodePtr XMLParser::Parse(std::string_view s, std::string* error) const {
    ScanState st;
    st.root->Set("_text", std::string());
    const std::size_t n = s.size();
    // Past the end this gives '\0'; has tells that apart from a real zero byte in the text.
    auto at = [&](std::size_t j) { return j < n ? s[j] : '\0'; };
    auto has = [&](std::size_t j) { return j < n; };
    for (std::size_t i = 0; i < n; ++i) {
        const char c = s[i];
        const bool nextIs = has(i + 1);
        const char next = at(i + 1);
        auto nextMatches = [&](char m) { return nextIs && next == m; };

        if (st.inProcessingInstruction) {  // 1
            if (c == QMARK && nextMatches(GT)) {
                st.inProcessingInstruction = false;
                ++i;
            }
            continue;
        }
        if (!st.quoted && c == LT && nextMatches(QMARK)) {  // 2
            st.inProcessingInstruction = true;
            continue;
        }
        if (st.inDoctype) {  // 3
            if (nextMatches(GT)) {
                st.inDoctype = false;
                ++i;
            }
            continue;
        }
        if (st.inComment) {  // 4
            // Matches on the second dash of "-->", looking one character back and one ahead.
            if (i > 0 && s[i - 1] == DASH && c == DASH && nextMatches(GT)) {
                st.inComment = false;
                ++i;
            }
            continue;
        }
        if (!st.quoted && c == LT && nextMatches(EXCLAMATION)) {  // 5
            if (n > i + 9 && s.substr(i, 9) == "<![CDATA[") {
                st.inCdata = true;
                // The mark has nine characters; i moves by eight and the loop's own ++i does the
                // rest. The same holds for the other marks below.
                i += 8;
            } else if (n > i + 9 && s.substr(i, 9) == "<!DOCTYPE") {
                st.inDoctype = true;
                i += 8;
            } else if (n >= i + 4 && s.substr(i, 4) == "<!--") {
                st.inComment = true;
                i += 3;
            }
            continue;  // otherwise the "<" is dropped and the "!" read next
        }
        if (st.inCdata) {  // 6
            // All three characters must match, so "a]]]>" leaves "a]" in the text: at the first
            // bracket the third character is still a bracket.
            if (c == SQR && nextMatches(SQR) && has(i + 2) && s[i + 2] == GT) {
                st.inCdata = false;
                i += 2;
            } else {
                st.text += c;
            }
            continue;
        }
        if (st.inTag && st.collectingName) {  // 7
            if (c != SPACE && c != GT) {
                st.name += c;
                continue;
            }
            if (st.name.empty()) {
                // "<>" makes nothing; spaces before a name are skipped.
                if (c == GT) st.inTag = st.collectingName = false;
                continue;
            }
            st.collectingName = false;
            if (c == GT) st.inTag = false;
            // A leading slash marks a closing tag. The text is flushed while the element it
            // belongs to is still current; the name itself is not compared with that element's.
            if (st.name[0] == SLASH) {
                st.flushText();
                st.pop();
            } else {
                // The compact self-closing form "<name/>" opens and closes.
                bool selfClosing = c == GT && st.name.back() == SLASH;
                // "<br/>" arrives here as "br/", since the slash is collected with the name. "<br
                // />" ends its name at the space and is closed by the attribute branch below
                // instead.
                if (selfClosing) st.name.pop_back();
                if (!st.open(st.name, error)) return nullptr;
                if (selfClosing) st.pop();
            }
            st.name.clear();
            continue;
        }
        if (st.inTag) {  // 8
            // Inside quotes neither "/>" nor ">" ends the tag, so a value may contain them. A name
            // still without a value becomes true here, while the plain ">" below stores an empty
            // string: compare "<a on/>" with "<a on>".
            if (!st.quoted && c == SLASH && nextMatches(GT)) {
                st.storeAttribute(st.attrValue.empty() ? XMLValue(true) : XMLValue(st.attrValue));
                st.pop();
                st.inTag = false;
                ++i;
            } else if (!st.quoted && c == GT) {
                st.storeAttribute(st.attrValue);
                st.inTag = false;
            } else if (st.collectingAttrName) {
                if (c == SPACE || c == EQUALS) {
                    st.collectingAttrName = false;
                    st.collectingAttrValue = true;
                } else {
                    st.attrName += c;
                }
            } else if (st.collectingAttrValue) {
                if (c == QUOTE && !st.quoted)
                    st.quoted = true;
                else if (c == QUOTE || (!st.quoted && c == SPACE))
                    st.storeAttribute(st.attrValue);
                else if (st.quoted)
                    st.attrValue += c;
                // Unquoted characters of a value are dropped.
            } else if (c != SPACE) {
                // This character already belongs to the new attribute's name, so it is stored, not
                // just used as a signal.
                st.attrName.assign(1, c);
                st.attrValue.clear();
                st.quoted = false;
                st.collectingAttrName = true;
            }
            continue;
        }
        if (c == LT) {  // 9
            st.inTag = st.collectingName = true;
        } else {
            st.text += c;
        }
    }
    // The root is a holder without a name: the element of "<a/>" is found at "a>0". Elements still
    // open when the text ends stay in the tree as they are.
    return st.root;
}
