// The lenient JSON reader on arbitrary text: every read of every node of a
// parsed text is answered (lenient reads never fail), and a parsed text
// written out parses again to the same text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/json.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void walk(const platform::JsonNode& node, int depth) {
    (void)node.AsString();
    (void)node.AsDouble();
    (void)node.AsFloat();
    (void)node.AsInt64();
    (void)node.AsInt();
    (void)node.AsBool();
    (void)node.IsNull();
    // Reads of what is not there are lenient.
    platform::JsonNode missing = node["no such key"];
    if (missing.Exists() && !node.Has("no such key")) fuzzsupport::Broken("a missing key exists");
    if (node[node.Count()].Exists()) fuzzsupport::Broken("an index past the end exists");
    if (depth > 200) return;
    if (node.IsObject())
        for (const std::string& key : node.Keys()) {
            if (!node.Has(key)) fuzzsupport::Broken("a listed key is not there");
            walk(node[key], depth + 1);
        }
    if (node.IsArray())
        for (std::size_t i = 0; i < node.Count(); ++i)
            walk(node[i], depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    platform::JsonNode root = platform::JsonNode::Parse(fuzzsupport::AsText(data, size), &error);
    if (!root.Exists()) {
        if (error.empty()) fuzzsupport::Broken("a failed parse says why");
        return 0;
    }
    walk(root, 0);
    std::string written = root.Dump();
    platform::JsonNode again = platform::JsonNode::Parse(written, &error);
    if (!again.Exists()) fuzzsupport::Broken("a written text parses");
    if (again.Dump() != written) fuzzsupport::Broken("writing a read text changes nothing");
    return 0;
}
