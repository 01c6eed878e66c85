// The soundset's mood list: native and custom moods and their ordering. Every
// change of the custom moods is saved at once.

#include <algorithm>

#include "engine/analytics_sink.h"
#include "engine/chapter.h"
#include "platform/log.h"

// May be left unset; save() then logs that the moods were not stored instead of calling an empty
// function, which would throw.
std::function<void(Chapter&)> Chapter::saveCustomSettings;

namespace {
void save(Chapter& c) {
    if (Chapter::saveCustomSettings)
        Chapter::saveCustomSettings(c);
    else
        platform::Log("Chapter: custom moods of " + c.Title + " not saved (no settings store)");
}

void sendMoodEvent(const char* name, const Chapter& c, const Mood& m) {
    engine::SendAnalyticsEvent(name, {{"Chapter", c.Title}, {"Mood name", m.Title}});
}
}  // namespace

// Filters on isCustom and keeps the list order. The result shares the Mood objects with Moods, so
// RestoreCustomMoods can build its new list from it.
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
    for (auto& m : Moods)
        titles.push_back(m->Title);
    return titles;
}

void Chapter::AddCustomMood(std::shared_ptr<Mood> mood) {
    if (!mood) return;
    Moods.push_back(mood);
    save(*this);
    sendMoodEvent("Custom Mood Added", *this, *mood);
}

// Leaves Moods as it is: the edits must already be in the mood when this is called, since it just
// saves and reports.
void Chapter::UpdateCustomMood(Mood* mood) {
    if (!mood) return;
    save(*this);
    sendMoodEvent("Custom Mood Updated", *this, *mood);
}

// Replaces the custom moods rather than adding to them: native moods first, then the given ones in
// their order, nulls left out. Unlike the add and delete paths, it does not save.
void Chapter::RestoreCustomMoods(const std::vector<std::shared_ptr<Mood>>& moods) {
    std::vector<std::shared_ptr<Mood>> list = NativeMoods();
    for (auto& m : moods) {
        if (!m) continue;
        m->Init(this);
        list.push_back(m);
    }
    Moods = std::move(list);
}

void Chapter::ReorderMoods(int index, bool up) {
    platform::Log("ReorderMoods: index=" + std::to_string(index) +
                  " up=" + (up ? "True" : "False"));
    int n = static_cast<int>(Moods.size());
    if (index < 0 || index >= n) return;
    auto mood = Moods[static_cast<size_t>(index)];
    Moods.erase(Moods.begin() + index);
    // After the erase n - 1 moods remain, so n - 1 is the end and still a valid insert position.
    // With n = 3, moving index 2 down gives 3, clamped to 2; moving index 0 up gives -1, clamped
    // to 0.
    int to = std::clamp(up ? index - 1 : index + 1, 0, n - 1);
    Moods.insert(Moods.begin() + to, mood);
    save(*this);
}

void Chapter::SetMoodOrdering(const std::vector<std::string>& ordering) {
    std::vector<std::shared_ptr<Mood>> rest = Moods, list;
    for (auto& title : ordering) {
        // A matched mood leaves `rest`, so a repeated title claims the next mood of that name.
        // Moods A, B, C with the ordering C, X, A become C, A, B: X is ignored and the unnamed B
        // goes last.
        auto it = std::find_if(rest.begin(), rest.end(),
                               [&](const std::shared_ptr<Mood>& m) { return m->Title == title; });
        if (it == rest.end()) continue;
        list.push_back(*it);
        rest.erase(it);
    }
    list.insert(list.end(), rest.begin(), rest.end());
    Moods = std::move(list);
}

void Chapter::DeleteMoodAtIndex(int index) {
    if (index < 0 || index >= static_cast<int>(Moods.size())) return;
    Moods.erase(Moods.begin() + index);
    save(*this);
}
