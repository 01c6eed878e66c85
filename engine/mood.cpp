#include "engine/mood.h"

#include "engine/chapter.h"

std::function<Chapter*(std::string_view slug)> Mood::loadedChapterLookup;

void Mood::Init(Chapter* c) {
    chapter = c;
    for (auto& p : ElementParameters) {
        if (p->ChapterSlug.empty() || (c && p->ChapterSlug == c->Slug)) {
            p->Init(c);
            continue;
        }
        Chapter* other = loadedChapterLookup ? loadedChapterLookup(p->ChapterSlug) : nullptr;
        if (other) p->Init(other);
    }
}

// Moods are started and stopped by the conductor; not built yet.
void Mood::Start() {}
void Mood::Stop() {}
void Mood::InitAdHoc(Chapter*) {}
void Mood::UpdateAdHoc() {}
