// Feeds arbitrary text to the XML reader and walks a path taken from the same
// input: the reader must return a tree or its documented failure, and the
// path read must end in a value, nothing or a lookup error.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/xml_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first line is the path, the rest the document.
    std::size_t cut = input.find('\n');
    std::string path(cut == std::string_view::npos ? std::string_view() : input.substr(0, cut));
    std::string_view content = cut == std::string_view::npos ? input : input.substr(cut + 1);

    XMLParser parser;
    std::string error;
    XMLNodePtr root = parser.Parse(content, &error);
    if (!root) {
        if (error.empty()) __builtin_trap();  // a failure always says why
        return 0;
    }
    if (!std::holds_alternative<std::string>(root->Get("_text"))) __builtin_trap();
    error.clear();
    XMLValue v = root->GetObject(path, &error);
    if (!error.empty() && !std::holds_alternative<std::monostate>(v)) __builtin_trap();
    root->GetValue(path);
    root->GetNode(path);
    root->GetNodeList(path);
    return 0;
}
