/*
 * Holds the one current mood and passes program-wide commands on to the soundsets. The chapters
 * are fetched anew through two replaceable functions on each call, so no list is kept here.
 * Starting a mood first reports the old one and stops the other soundsets, then starts the new one
 * and notes its frame time, from which the play time is worked out when it ends. Each tick updates
 * the soundsets, stores a changed main volume and moves the audible volume a step closer to it.
 */
#include "engine/conductor.h"

#include <algorithm>
#include <cmath>

#include "engine/analytics_sink.h"
#include "engine/chapter.h"
#include "engine/engine_settings.h"
#include "engine/mood.h"
#include "platform/prefs.h"
#include "platform/scene.h"

std::function<std::vector<Chapter*>()> Conductor::loadedChapters;
std::function<Chapter*()> Conductor::dynamicChapter;

namespace {
std::unique_ptr<Conductor>& instance() {
    static std::unique_ptr<Conductor> conductor;
    return conductor;
}

// Falls back to 0 without a scene, so start times and play times can still be computed.
double frameNow() {
    platform::Scene* scene = platform::Scene::Current();
    return scene ? scene->Time() : 0;
}

// Every loaded soundset, then the dynamic one.
std::vector<Chapter*> allChapters() {
    std::vector<Chapter*> all = Conductor::LoadedChapters();
    if (Chapter* d = Conductor::DynamicChapter()) all.push_back(d);
    return all;
}
}  // namespace

std::vector<Chapter*> Conductor::LoadedChapters() {
    return loadedChapters ? loadedChapters() : std::vector<Chapter*>{};
}

Chapter* Conductor::DynamicChapter() {
    return dynamicChapter ? dynamicChapter() : nullptr;
}

Conductor* Conductor::Instance() {
    return instance().get();
}
void Conductor::Create() {
    // The new conductor is built before the assignment destroys a previous one; pointers obtained
    // from Instance() earlier are then invalid.
    instance() = std::make_unique<Conductor>();
}
void Conductor::Destroy() {
    instance().reset();
}

void Conductor::sendMoodEvent(const char* name, const Mood& mood, bool withPlayTime) const {
    const Chapter* c = mood.GetChapter();
    std::string licensor = c ? c->Licensor : "";
    platform::Hashtable props{{"Status", c ? c->Status : ""},
                              {"Licensor", licensor.empty() ? "None" : licensor},
                              {"Chapter", c ? c->Title : ""},
                              {"Mood", mood.Title}};
    if (withPlayTime) props.Set("PlayTime (sec)", frameNow() - currentMoodStartTime);
    engine::SendAnalyticsEvent(name, props);
}

// The order matters: StopOtherChapters reports the old mood from currentMood and
// currentMoodStartTime, so both must still be unchanged when it runs. Playing the current mood
// again reports it stopped and then started.
void Conductor::PlayMood(std::shared_ptr<Mood> mood) {
    StopOtherChapters(mood.get());
    currentMood = mood;
    if (!mood) return;
    mood->Start();
    currentMoodStartTime = frameNow();
    sendMoodEvent("Mood Started", *mood, false);
}

void Conductor::StartAdHocMood(Chapter* chapter) {
    auto mood = std::make_shared<Mood>();
    mood->InitAdHoc(chapter);
    PlayMood(mood);
}

void Conductor::StopMood() {
    if (!currentMood) return;
    sendMoodEvent("Mood Stopped", *currentMood, true);
    // currentMood is emptied before Stop runs, so code called from there sees no current mood,
    // while the local pointer keeps the mood alive until it returns.
    auto mood = std::move(currentMood);
    currentMood.reset();
    mood->Stop();
}

void Conductor::StopOtherChapters(const Mood* mood) {
    if (currentMood) sendMoodEvent("Mood Stopped", *currentMood, true);
    if (!mood) return;
    for (Chapter* c : LoadedChapters())
        if (c != mood->GetChapter()) c->Stop();
}

void Conductor::HaltSounds() {
    for (Chapter* c : allChapters())
        c->Halt();
}

void Conductor::Update() {
    for (Chapter* c : allChapters())
        c->Update();
    // Writes only on a difference, so an unchanged volume does not touch the preferences on each
    // tick.
    if (platform::Prefs::IsOpen() &&
        platform::Prefs::GetFloat("mainVolume", 0) != engine::Settings().mainVolume)
        platform::Prefs::SetFloat("mainVolume", engine::Settings().mainVolume);
    // An exact comparison of floats works here because MainVolumeChanging returns the target
    // itself once it is close enough.
    if (engine::Settings().currentVolume != engine::Settings().mainVolume)
        engine::Settings().currentVolume = MainVolumeChanging();
}

void Conductor::Stop() {
    // The mood goes first so that its stop is reported; the loop then also stops what was playing
    // outside it.
    StopMood();
    for (Chapter* c : allChapters())
        c->Stop();
}

void Conductor::skipAudio(float numSecs) {
    for (Chapter* c : allChapters())
        c->Skip(numSecs);
}

void Conductor::OnMainVolumeChange() {
    for (Chapter* c : LoadedChapters())
        c->OnMainVolumeChange();
}

void Conductor::OnOneshotVolumeChange() {
    if (engine::Settings().IS_SOUNDSET_CREATOR) {
        if (Chapter* d = DynamicChapter()) d->OnOneshotVolumeChange();
        return;
    }
    for (Chapter* c : LoadedChapters())
        c->OnOneshotVolumeChange();
}

float Conductor::MainVolumeChanging() {
    float current = engine::Settings().currentVolume, target = engine::Settings().mainVolume;
    // nearbyint rounds halves to even in the default rounding mode.
    if (std::nearbyint(current * 100.0f) == std::nearbyint(target * 100.0f)) return target;
    platform::Scene* scene = platform::Scene::Current();
    double dt = scene ? scene->DeltaTime() : 0;
    // At 0.02 s per frame t is 0.16 and s about 0.069, so going from 0 to 1 starts with a step to
    // 0.069. From 0.125 s upwards t is clamped to 1 and the target is reached at once; without a
    // scene the volume stays put.
    float t = std::clamp(static_cast<float>(dt) * EASINGMULTIPLIER, 0.0f, 1.0f);
    float s = t * t * (3 - 2 * t);
    return current + (target - current) * s;
}

std::vector<std::shared_ptr<OneshotElement>> Conductor::GlobalOneshots() const {
    std::vector<std::shared_ptr<OneshotElement>> global;
    for (Chapter* c : LoadedChapters())
        for (auto& e : c->OneshotElements)
            if (e->IsGlobalOneshot) global.push_back(e);
    return global;
}
