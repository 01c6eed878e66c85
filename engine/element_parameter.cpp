/*
 * Ties an element setting to a soundset and turns it into play or stop calls. Init stores the
 * binding; Apply and UnApply look the element up afresh through it.
 */
#include "engine/element_parameter.h"

#include "engine/chapter.h"

namespace {
constexpr float kMoodRampSecs = 3;
}

void ElementParameter::Init(Chapter* c) {
    chapter = c;
    chapterRef = c ? c->weak_from_this() : std::weak_ptr<EventBase>();
    chapterTracked = !chapterRef.expired();
    if (c) ChapterSlug = c->Slug;
}

Chapter* ElementParameter::GetChapter() const {
    // Expiry is only seen for a soundset that was shared-owned at Init; otherwise the raw pointer
    // is returned unchecked.
    if (chapterTracked && chapterRef.expired()) return nullptr;
    return chapter;
}

Element* ElementParameter::getElement(const std::string& slug) const {
    Chapter* c = GetChapter();
    return c ? c->getElement(slug) : nullptr;
}

void ElementParameter::Apply() {
    Element* e = getElement(ElementSlug);
    if (!e) return;
    if (!Plays) {
        e->Stop();
        return;
    }
    e->setMoodTarget(Volume, kMoodRampSecs);
    e->Play(-1, false);
}

void ElementParameter::UnApply() {
    if (Element* e = getElement(ElementSlug)) e->Stop();
}
