/*
 * Binds a mood's parameters to soundsets, applies and unapplies them, and builds ad-hoc moods from
 * what the loaded soundsets are playing. Init leaves a parameter unbound when its soundset cannot
 * be found, and Start tries that binding again. InitAdHoc sets chapter before UpdateAdHoc, which
 * compares against it, and runs Init last to bind the fresh parameters.
 */
#include "engine/mood.h"

#include "engine/chapter.h"
#include "engine/conductor.h"
#include "platform/log.h"

std::function<Chapter*(std::string_view slug)> Mood::loadedChapterLookup =
    [](std::string_view slug) -> Chapter* {
    for (Chapter* c : Conductor::LoadedChapters())
        if (c && c->Slug == slug) return c;
    return nullptr;
};

namespace {
std::string describe(const Mood& m) {
    return m.Title + " (" + (m.chapter ? m.chapter->Title : std::string()) + ")";
}

void snapshot(std::vector<std::shared_ptr<ElementParameter>>& out, const Chapter& c,
              bool activeOnly) {
    for (auto& e : c.NonOneshotElements()) {
        if (activeOnly && !e->isActive) continue;
        // The snapshot records slugs only; connecting a parameter to its soundset is left to Init.
        auto p = std::make_shared<ElementParameter>();
        p->ChapterSlug = c.Slug;
        p->ElementSlug = e->Slug;
        p->Volume = e->getUIControlTarget();
        p->Plays = e->isActive;
        out.push_back(p);
    }
}
}  // namespace

void Mood::bindOther(ElementParameter& p) {
    Chapter* other = loadedChapterLookup ? loadedChapterLookup(p.ChapterSlug) : nullptr;
    // The dynamic soundset is matched separately, so it is found even when the lookup is unset or
    // returns null.
    if (!other && Conductor::DynamicChapter() && Conductor::DynamicChapter()->Slug == p.ChapterSlug)
        other = Conductor::DynamicChapter();
    if (other) p.Init(other);
}

void Mood::Init(Chapter* c) {
    chapter = c;
    for (auto& p : ElementParameters) {
        if (p->ChapterSlug.empty() || (c && p->ChapterSlug == c->Slug))
            p->Init(c);
        else
            bindOther(*p);
    }
}

void Mood::Start() {
    platform::Log("Start Mood: " + describe(*this));
    for (auto& p : ElementParameters) {
        bool own = p->ChapterSlug.empty() || (chapter && p->ChapterSlug == chapter->Slug);
        if (!own && !p->GetChapter()) bindOther(*p);
        p->Apply();
    }
}

void Mood::Stop() {
    platform::Log("Stop Mood: " + describe(*this));
    for (auto& p : ElementParameters)
        p->UnApply();
}

void Mood::InitAdHoc(Chapter* c) {
    isAdHoc = true;
    chapter = c;
    Title = "Ad-Hoc Mood";
    UpdateAdHoc();
    Init(c);
}

void Mood::UpdateAdHoc() {
    ElementParameters.clear();
    if (Chapter* dynamic = Conductor::DynamicChapter())
        snapshot(ElementParameters, *dynamic, false);
    // For the mood's own soundset the flag is false, so its silent elements are recorded too, with
    // Plays false.
    for (Chapter* c : Conductor::LoadedChapters())
        snapshot(ElementParameters, *c, c != chapter);
}
