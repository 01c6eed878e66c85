// The soundset's mood list: native and custom moods and their ordering. The
// operations that change the list and save the custom settings are filled in
// with the conductor and the custom settings store; until then they do nothing.

#include "engine/chapter.h"

std::vector<std::shared_ptr<Mood>> Chapter::NativeMoods() const {
    std::vector<std::shared_ptr<Mood>> out;
    for (auto& m : Moods)
        if (!m->isCustom) out.push_back(m);
    return out;
}

std::vector<std::shared_ptr<Mood>> Chapter::CustomMoods() const {
    std::vector<std::shared_ptr<Mood>> out;
    for (auto& m : Moods)
        if (m->isCustom) out.push_back(m);
    return out;
}

std::vector<std::string> Chapter::GetMoodOrdering() const {
    std::vector<std::string> titles;
    for (auto& m : Moods) titles.push_back(m->Title);
    return titles;
}

void Chapter::AddCustomMood(std::shared_ptr<Mood>) {}
void Chapter::RestoreCustomMoods(const std::vector<std::shared_ptr<Mood>>&) {}
void Chapter::ReorderMoods(int, bool) {}
void Chapter::SetMoodOrdering(const std::vector<std::string>&) {}
void Chapter::DeleteMoodAtIndex(int) {}
void Chapter::UpdateCustomMood(Mood*) {}
