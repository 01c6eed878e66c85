#pragma once
// The library the link fuzz targets carry links out on: one installed
// soundset, "forest", with two moods and two elements, loaded and
// initialised, a conductor and a virtual-clock scene. Links are carried out
// as the frame loop does; one that asks to wait is dropped.

#include <memory>
#include <string>

#include "engine/audio_output.h"
#include "engine/chapter.h"
#include "engine/chapter_xml.h"
#include "engine/conductor.h"
#include "engine/engine_settings.h"
#include "library/chapter_manager.h"
#include "net/quorvane_utils.h"
#include "platform/files.h"
#include "platform/scene.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzzsupport {

inline constexpr const char* kLinkSoundset = R"(<?xml version="1.0"?>
<Chapter><Title>Forest</Title><Slug>forest</Slug>
<SfxElements><SFXElement><Slug>owl</Slug><Title>Owl</Title><Playlist/></SFXElement>
<SFXElement><Slug>rain</Slug><Title>Rain</Title><Playlist/></SFXElement></SfxElements>
<Moods><Mood><Title>Night</Title><ElementParameters><ElementParameter><ElementSlug>owl</ElementSlug>
<Volume>1</Volume><Plays>true</Plays></ElementParameter></ElementParameters></Mood>
<Mood><Title>50% + rain</Title><ElementParameters/></Mood></Moods></Chapter>
)";

class LinkLibrary {
public:
    LinkLibrary() {
        platform::SetPersistentDataPath(ScratchDir());
        QuorvaneUtils::Init();
        engine::Settings() = engine::EngineSettings{};
        if (!engine::OpenAudioOutput(
                {platform::OutputKind::Memory, platform::SpeakerMode::Stereo, 48000, 64}))
            std::abort();
        Conductor::Create();
        ChapterManager::Reset();
        ChapterManager::InitDirs();
        auto entry = std::make_shared<ChapterOptions>();
        entry->Title = "Forest";
        entry->Slug = "forest";
        entry->isDownloaded = true;
        std::string error;
        entry->chapter = engine::ReadChapterDocument(kLinkSoundset, &error);
        if (!entry->chapter) std::abort();
        entry->chapter->Init(entry.get());
        ChapterManager::chapterOptions = {entry};
        Conductor::loadedChapters = [entry] { return std::vector<Chapter*>{entry->chapter.get()}; };
    }

    // Carries out `link` as the frame loop does, then runs an engine tick.
    void CarryOut(const std::string& link) {
        (void)ChapterManager::ProcessUriRequest(link);
        Conductor::Instance()->Update();
        scene.Step(0.1);
    }

    platform::Scene scene{platform::Scene::Clock::Virtual};
};

}  // namespace fuzzsupport
