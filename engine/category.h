#pragma once
// The category of a soundset or sample; carried from the document, not used.

#include <string>

class Category {
public:
    std::string Slug;
    std::string Title;
};
