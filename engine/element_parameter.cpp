#include "engine/element_parameter.h"

#include "engine/chapter.h"

namespace {
constexpr float kMoodRampSecs = 3;
}

void ElementParameter::Init(Chapter* c) {
    chapter = c;
    if (c) ChapterSlug = c->Slug;
}

Element* ElementParameter::getElement(const std::string& slug) const {
    return chapter ? chapter->getElement(slug) : nullptr;
}

void ElementParameter::Apply() {
    Element* e = getElement(ElementSlug);
    if (!e) return;
    if (!Plays) {
        e->Stop();
        return;
    }
    e->setUIControlTarget(Volume, kMoodRampSecs);
    e->Play(-1, false);
}

void ElementParameter::UnApply() {
    if (Element* e = getElement(ElementSlug)) e->Stop();
}
