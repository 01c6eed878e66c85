#include "engine/element_parameter.h"

#include "engine/chapter.h"

void ElementParameter::Init(Chapter* c) {
    chapter = c;
    if (c) ChapterSlug = c->Slug;
}

Element* ElementParameter::getElement(const std::string& slug) const {
    return chapter ? chapter->getElement(slug) : nullptr;
}

// Moods are started and stopped by the conductor; not built yet.
void ElementParameter::Apply() {}
void ElementParameter::UnApply() {}
