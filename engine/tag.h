#pragma once
// A tag of a soundset or sample; carried from the document, not used.

#include <string>

class Tag {
public:
    std::string Slug;
    std::string Title;
};
