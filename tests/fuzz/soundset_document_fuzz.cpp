// A soundset document from anywhere (a download, a shared folder): reading
// it gives a soundset or a reason; once initialised, what it writes reads
// back with nothing to refuse or clamp, writes the same text again, and
// initialising that copy changes nothing but the random seeds its draws
// store. Then every element and a few moods are started and the soundset
// runs engine ticks on virtual time (its samples are never fetched, so
// nothing sounds), and stops.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio_output.h"
#include "engine/chapter.h"
#include "engine/chapter_xml.h"
#include "engine/conductor.h"
#include "engine/engine_settings.h"
#include "engine/soundset_folder.h"
#include "net/quorvane_utils.h"
#include "platform/files.h"
#include "platform/scene.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The text without its RandomSeed elements: a random draw stores the next
// seed in its owner, so initialising (or playing) may change them.
std::string withoutSeeds(std::string text) {
    for (std::size_t at; (at = text.find("<RandomSeed")) != std::string::npos;) {
        std::size_t end = text.find("/>", at);
        std::size_t close = text.find("</RandomSeed>", at);
        std::size_t tagEnd = text.find('>', at);
        if (tagEnd != std::string::npos && end == tagEnd - 1)
            text.erase(at, end + 2 - at);
        else if (close != std::string::npos)
            text.erase(at, close + 13 - at);
        else
            break;
    }
    return text;
}

struct Rig {
    Rig() {
        platform::SetPersistentDataPath(fuzzsupport::ScratchDir());
        QuorvaneUtils::Init();
        engine::Settings() = engine::EngineSettings{};
        if (!engine::OpenAudioOutput(
                {platform::OutputKind::Memory, platform::SpeakerMode::Stereo, 48000, 64}))
            std::abort();
        Conductor::Create();
        Conductor::loadedChapters = [this] {
            return current ? std::vector<Chapter*>{current} : std::vector<Chapter*>{};
        };
    }
    Chapter* current = nullptr;
    platform::Scene scene{platform::Scene::Clock::Virtual};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Rig rig;
    // Sample loads of the last input are dropped unsent.
    QuorvaneUtils::Init();
    std::string error;
    std::vector<std::string> warnings;
    auto chapter = engine::ReadChapterDocument(fuzzsupport::AsText(data, size), &error, &warnings);
    if (!chapter) {
        if (error.empty()) fuzzsupport::Broken("a refused document says why");
        return 0;
    }
    engine::FolderEntry entry(fuzzsupport::ScratchDir() / "set");
    entry.Title = chapter->Title;
    entry.Slug = chapter->Slug;
    entry.Licensor = chapter->Licensor;
    entry.Status = chapter->Status;
    entry.DownloadUpdated = chapter->DownloadUpdated;
    chapter->Init(&entry);
    std::string written = engine::WriteChapterDocument(*chapter);

    warnings.clear();
    auto back = engine::ReadChapterDocument(written, &error, &warnings);
    if (!back) fuzzsupport::Broken("a written document reads back");
    if (!warnings.empty()) fuzzsupport::Broken("a checked document has nothing left to check");
    fuzzsupport::ExpectSame("a document read back writes the same text", written,
                            engine::WriteChapterDocument(*back));
    back->Init(&entry);
    fuzzsupport::ExpectSame("initialising again changes no field but the seeds",
                            withoutSeeds(written),
                            withoutSeeds(engine::WriteChapterDocument(*back)));
    back.reset();

    rig.current = chapter.get();
    Conductor& conductor = *Conductor::Instance();
    for (auto& element : chapter->Elements())
        element->Play(0, false);
    for (size_t i = 0; i < chapter->Moods.size() && i < 3; ++i) {
        conductor.PlayMood(chapter->Moods[i]);
        for (int tick = 0; tick < 3; ++tick) {
            conductor.Update();
            rig.scene.Step(0.1);
        }
    }
    conductor.Stop();
    conductor.Update();
    conductor.HaltSounds();
    conductor.currentMood.reset();
    rig.current = nullptr;
    return 0;
}
