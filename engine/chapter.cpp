// Wiring, per-tick work, commands over all elements, event relays and preloading.

#include "engine/chapter.h"

#include <cstdlib>

#include "engine/chapter_entry.h"
#include "engine/engine_settings.h"
#include "platform/log.h"

Chapter::~Chapter() {
    // Objects shared elsewhere must not keep pointing at a released soundset
    // nor call its handlers.
    for (auto& e : Elements()) {
        // Off gets the same event, method and object as subscribeElement gave to On; keep the two
        // lists in step, likewise for the samples below.
        e->Off("started", EventHandler::Of<&Chapter::OnElementStarted>(this));
        e->Off("stopped", EventHandler::Of<&Chapter::OnElementStopped>(this));
        // The element may since have been initialised by another soundset; its link is cleared
        // only while it still points here.
        if (e->chapter == this) e->chapter = nullptr;
        for (auto& entry : e->Playlist)
            if (entry->chapter == this) entry->chapter = nullptr, entry->Sample = nullptr;
    }
    for (auto& s : Samples) {
        s->Off("preloaded", EventHandler::Of<&Chapter::OnSamplePreloaded>(this));
        s->Off("decoded", EventHandler::Of<&Chapter::OnSampleDecoded>(this));
        s->Off("started", EventHandler::Of<&Chapter::OnSampleStarted>(this));
        s->Off("stopped", EventHandler::Of<&Chapter::OnSampleStopped>(this));
        if (s->chapter == this) s->chapter = nullptr;
    }
    for (auto& m : Moods) {
        if (m->chapter == this) m->chapter = nullptr;
        for (auto& p : m->ElementParameters)
            if (p->GetChapter() == this) p->Init(nullptr);
    }
}

// Returns a fresh list in the order music, sound effects, one-shots. Its shared pointers keep the
// elements alive while a caller loops, even if a handler changes the soundset's own lists
// meanwhile.
std::vector<std::shared_ptr<Element>> Chapter::Elements() const {
    std::vector<std::shared_ptr<Element>> all = NonOneshotElements();
    all.insert(all.end(), OneshotElements.begin(), OneshotElements.end());
    return all;
}

std::vector<std::shared_ptr<Element>> Chapter::NonOneshotElements() const {
    std::vector<std::shared_ptr<Element>> all(MusicElements.begin(), MusicElements.end());
    all.insert(all.end(), SfxElements.begin(), SfxElements.end());
    return all;
}

void Chapter::subscribeElement(Element& e) {
    e.On("started", EventHandler::Of<&Chapter::OnElementStarted>(this));
    e.On("stopped", EventHandler::Of<&Chapter::OnElementStopped>(this));
}

void Chapter::subscribeSample(SoundSample& s) {
    s.On("preloaded", EventHandler::Of<&Chapter::OnSamplePreloaded>(this));
    s.On("decoded", EventHandler::Of<&Chapter::OnSampleDecoded>(this));
    s.On("started", EventHandler::Of<&Chapter::OnSampleStarted>(this));
    s.On("stopped", EventHandler::Of<&Chapter::OnSampleStopped>(this));
}

// A null `co` keeps the entry, licensor and status from before. The entry is taken over first
// because SetUpdateAvailable at the end reads both it and isBundled.
void Chapter::Init(ChapterEntry* co) {
    if (co) {
        chapterOptions = co;
        // Only ever raises the flag: an entry that is not bundled leaves a soundset already marked
        // as bundled unchanged.
        if (co->IsBundled) isBundled = true;
        Licensor = co->Licensor;
        Status = co->Status;
    }
    for (auto& e : Elements()) {
        e->Init(this);
        subscribeElement(*e);
    }
    for (auto& m : Moods)
        m->Init(this);
    for (auto& s : Samples) {
        s->Init(this);
        subscribeSample(*s);
    }
    SetUpdateAvailable();
}

void Chapter::SetUpdateAvailable() {
    UpdateAvailable = false;
    // Comes before the settings check, so a bundled soundset, or one without an entry, never
    // reports an update, even with GET_FROM_WEB on.
    if (isBundled || !chapterOptions) return;
    std::int64_t secs =
        platform::RoundedSecondsBetween(chapterOptions->DownloadUpdated, DownloadUpdated);
    // The sign is dropped, so a difference in either direction counts. Two minutes are tolerated:
    // 120 s apart is no update, 121 s is one.
    if (engine::Settings().GET_FROM_WEB || std::llabs(secs) > 120) UpdateAvailable = true;
}

// Elements run before moods, so a change a mood makes here reaches the elements' own update on the
// next tick.
void Chapter::Update() {
    if (chapterOptions) chapterOptions->Update(this);
    for (auto& e : Elements())
        e->Update();
    for (auto& m : Moods)
        m->Update();
}

void Chapter::Stop() {
    for (auto& e : Elements())
        e->Stop();
}

void Chapter::Halt() {
    for (auto& e : Elements())
        e->Halt();
}

void Chapter::Skip(float numSecs) {
    for (auto& e : Elements())
        e->Skip(numSecs);
}

void Chapter::OnMainVolumeChange() {
    for (auto& e : Elements())
        e->updateSampleVolumes();
}

void Chapter::OnOneshotVolumeChange() {
    for (auto& e : OneshotElements) {
        // Set before the refresh below, so that the voices are updated with the new one-shot
        // volume.
        e->SetAutoVolume(engine::OneshotVolume());
        e->updateSampleVolumes();
    }
}

// Looks at active elements, not at sounding voices: after a stop this can be false while voices
// are still fading out.
bool Chapter::isPlaying() const {
    for (auto& e : Elements())
        if (e->isActive) return true;
    return false;
}

bool Chapter::isNonOneshotPlaying() const {
    for (auto& e : NonOneshotElements())
        if (e->isActive) return true;
    return false;
}

void Chapter::OnSamplePreloaded(EventBase* sender, const EventParams*) {
    auto* sample = dynamic_cast<SoundSample*>(sender);
    if (!sample) return;
    // Sent before the bookkeeping below, so a handler called for the last pending sample still
    // finds isPreloading true.
    relay("sample_preloaded", "sample", sample);
    // Erasing a Uuid that is not pending does nothing, so a sample preloaded outside
    // PreloadSamples is harmless here. With two pending, the first report leaves one and the flag
    // stays true; the second clears it.
    samplesToPreload.erase(sample->Uuid);
    isPreloading = !samplesToPreload.empty();
}

// Listeners get the soundset as the emitter and the original sender under `key`. The parameters
// live on this stack frame, so a handler must not keep the pointer after it returns.
void Chapter::relay(const std::string& event, const char* key, EventBase* sender) {
    EventParams params(key, sender);
    Emit(event, &params);
}

void Chapter::OnSampleDecoded(EventBase* sender, const EventParams*) {
    relay("sample_decoded", "sample", sender);
}

void Chapter::OnSampleStarted(EventBase* sender, const EventParams*) {
    relay("sample_started", "sample", sender);
}

void Chapter::OnSampleStopped(EventBase* sender, const EventParams*) {
    relay("sample_stopped", "sample", sender);
}

void Chapter::OnElementStarted(EventBase* sender, const EventParams*) {
    relay("element_started", "element", sender);
}

void Chapter::OnElementStopped(EventBase* sender, const EventParams*) {
    relay("element_stopped", "element", sender);
}

void Chapter::OnElementVolumeChanged(EventBase* sender, const EventParams*) {
    relay("element_volume_changed", "element", sender);
}

void Chapter::PreloadSamples() {
    platform::Log(Title + ": PreloadSamples");
    // preload() stands first so that it runs for every sample; a true result marks one to wait
    // for. Pending samples are keyed by Uuid, so a repeated call adds no second entry, and two
    // samples with the same Uuid count as one.
    for (auto& s : Samples)
        if (s->preload() && !samplesToPreload.count(s->Uuid)) samplesToPreload[s->Uuid] = s.get();
    // Only raises the flag; OnSamplePreloaded lowers it when the last pending sample reports.
    if (!samplesToPreload.empty()) isPreloading = true;
}

// Asks each sample at the time of the call instead of using samplesToPreload, so samples loaded
// earlier or by other means count too.
int Chapter::GetPreloadedSampleCount() const {
    int n = 0;
    for (auto& s : Samples)
        n += s->IsPreloaded() ? 1 : 0;
    return n;
}

std::int64_t Chapter::GetSampleMemoryUsage() const {
    std::int64_t bytes = 0;
    for (auto& s : Samples)
        bytes += s->GetMemoryUsage();
    return bytes;
}
