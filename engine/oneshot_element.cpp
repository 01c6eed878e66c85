/*
 * Plays one playlist entry per trigger, reports it to analytics and supplies the button images.
 * Play picks the entry, starts the sound and subscribes to the sample's "stopped"; onSampleStopped
 * then ends the activation through Emit, which lets one stop through per start. Init needs the
 * base initialisation first, because loadTextures reads the chapter it is given. Pictures of
 * built-in soundsets are decoded at once, others arrive later through requestImage.
 */
#include "engine/oneshot_element.h"

#include "engine/active_sound.h"
#include "engine/analytics_sink.h"
#include "engine/chapter.h"
#include "engine/chapter_entry.h"
#include "engine/engine_settings.h"
#include "engine/sound_sample.h"
#include "net/quorvane_utils.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/scene.h"

std::function<float()> OneshotElement::guiScale;
std::function<void(const std::string&, std::function<void(platform::Picture)>)>
    OneshotElement::requestImage;
std::function<bool()> OneshotElement::actingForGameMaster;

namespace {
constexpr float kNeverSecs = 10000000;
// Only the address matters: with the element pointer it identifies the handler, so Off can name
// the registration without the original function.
const char kStoppedTag = 0;  // names the sample "stopped" handler
}  // namespace

void OneshotElement::Init(Chapter* c) {
    AutoTriggerElement::Init(c);
    loadTextures();
}

void OneshotElement::Play(float waitTime, bool sendMixpanelEvent) {
    int n = static_cast<int>(Playlist.size());
    if (n == 0) return;
    // The base gets false whatever the caller asked, because the report is decided below, once a
    // sound has really been made.
    AutoTriggerElement::Play(waitTime, false);
    SetAutoVolume(engine::OneshotVolume());
    updateSampleVolumes();
    if (RandomisePlaylist == PlaylistOrder::random) {
        playlistPosition = drawIntRange(0, n);
        platform::Log("picking a random playlist item: index=" + std::to_string(playlistPosition));
    }
    // A position left outside the playlist restarts at 0, which keeps the indexing below in range.
    if (playlistPosition < 0 || playlistPosition >= n) playlistPosition = 0;
    int index = playlistPosition;
    if (RandomisePlaylist == PlaylistOrder::shuffle) {
        // In shuffle mode the position indexes the order, not the playlist: with the order 2, 0,
        // 1, position 1 plays entry 0. A size mismatch, such as an order still empty, forces a new
        // shuffle first.
        if (shuffledOrder.size() != Playlist.size()) shufflePlaylist();
        index = shuffledOrder[static_cast<size_t>(playlistPosition)];
    }
    PlaylistEntry* entry = Playlist[static_cast<size_t>(index)].get();
    if (makeSound(entry, true, nullptr)) {
        // In the creator mode the caller's flag is ignored and only triggers made for the game
        // master count; an unset hook means no report.
        bool report = engine::Settings().IS_SOUNDSET_CREATOR
                          ? (actingForGameMaster && actingForGameMaster())
                          : sendMixpanelEvent;
        if (report) sendPlayedEvent(*entry);
        if (entry->Sample)
            entry->Sample->On("stopped",
                              EventHandler::Function(this, &kStoppedTag,
                                                     [this](EventBase* s, const EventParams*) {
                                                         onSampleStopped(s);
                                                     }));
    }
    // The position advances even when makeSound failed, so one bad entry cannot block the rest.
    // With three entries, position 2 becomes 3 and wraps to 0, and shuffle mode draws a new order
    // for the next round.
    if (++playlistPosition >= n) {
        playlistPosition = 0;
        if (RandomisePlaylist == PlaylistOrder::shuffle) shufflePlaylist();
    }
}

void OneshotElement::onSampleStopped(EventBase* sender) {
    // The handler removes itself at the first stop; the next successful Play registers it again.
    sender->Off("stopped", EventHandler::Function(this, &kStoppedTag, nullptr));
    isActive = false;
    Emit("stopped");
}

void OneshotElement::Emit(const std::string& event_name, const EventParams* params) {
    // A start rearms the flag, so a second "stopped" before the next start returns without
    // reaching the base class.
    if (event_name == "started") stopReported = false;
    if (event_name == "stopped") {
        if (stopReported) return;
        stopReported = true;
    }
    AutoTriggerElement::Emit(event_name, params);
}

void OneshotElement::sendPlayedEvent(const PlaylistEntry& entry) {
    bool creator = engine::Settings().IS_SOUNDSET_CREATOR;
    std::string status = creator ? MixpanelChapterStatus : chapter ? chapter->Status : "";
    std::string licensor = creator ? MixpanelChapterLicensor : chapter ? chapter->Licensor : "";
    std::string title = creator ? MixpanelChapterTitle : chapter ? chapter->Title : "";
    // Duration is in milliseconds: 2500 is reported as 2.5 seconds.
    double playTime = entry.Sample ? entry.Sample->Duration / 1000.0 : 0.0;
    engine::SendAnalyticsEvent(IsGlobalOneshot ? "Global Oneshot Played" : "Chapter Oneshot Played",
                               {{"Status", status},
                                {"Licensor", licensor.empty() ? "None" : licensor},
                                {"Chapter", title},
                                {"Oneshot", Title},
                                {"PlayTime (sec)", playTime}});
}

void OneshotElement::Update() {
    platform::Scene* scene = platform::Scene::Current();
    // Moved ahead on every tick, and before the base update, so the planned time is never reached.
    nextPlayTime = (scene ? static_cast<float>(scene->FixedTime()) : 0.0f) + kNeverSecs;
    AutoTriggerElement::Update();
}

platform::Style OneshotElement::getGUIStyle(const platform::Style& button) const {
    if (!textureNormal || !button) return button;
    // The images go into a copy, since the caller's style is shared and other buttons may draw
    // with it.
    auto style = std::make_shared<platform::GuiStyle>(*button);
    style->normal.image = textureNormal;
    style->hover.image = textureHover ? textureHover : textureNormal;
    style->active.image = textureActive ? textureActive : textureNormal;
    return style;
}

platform::Picture& OneshotElement::texture(ButtonState state) {
    switch (state) {
    case ButtonState::Hover:
        return textureHover;
    case ButtonState::Active:
        return textureActive;
    default:
        return textureNormal;
    }
}

std::string OneshotElement::textureFile(ButtonState state, float scale) const {
    // The normal icon's hi-res file decides for all three states. A state whose chosen name is
    // empty is skipped by loadTextures and shows the normal image through getGUIStyle.
    bool hires = scale > 1 && !IconFileHires.empty();
    switch (state) {
    case ButtonState::Hover:
        return hires ? IconHoverFileHires : IconHoverFile;
    case ButtonState::Active:
        return hires ? IconActiveFileHires : IconActiveFile;
    default:
        return hires ? IconFileHires : IconFile;
    }
}

void OneshotElement::loadTextures() {
    float scale = guiScale ? guiScale() : 1.0f;
    for (ButtonState state : {ButtonState::Normal, ButtonState::Hover, ButtonState::Active}) {
        std::string file = textureFile(state, scale);
        if (file.empty() || !chapter) continue;
        if (chapter->isBundled) {
            // Resource names carry no suffix: "door.png" in soundset "keep" gives
            // "Chapters/keep/e/door". The cut is at the first dot, and a name without one is used
            // whole.
            std::string name = "Chapters/" + chapter->Slug + "/e/" + file.substr(0, file.find('.'));
            auto bytes = platform::LoadResourceBytes(name);
            auto decoded = bytes ? platform::DecodeImage(*bytes) : platform::DecodedImage{};
            if (decoded.picture)
                texture(state) = decoded.picture;
            else
                platform::Log("OneshotElement::loadTextures: no image " + name);
            continue;
        }
        if (!requestImage || !chapter->chapterOptions) continue;
        std::string url =
            QuorvaneUtils::FILE_URL_PREFIX + chapter->chapterOptions->folder() + "/e/" + file;
        // The picture may arrive after the element is gone, so the callback holds it weakly and
        // then does nothing. A null picture leaves the current image in place.
        std::weak_ptr<EventBase> self = weak_from_this();
        requestImage(url, [self, state](platform::Picture picture) {
            auto me = std::dynamic_pointer_cast<OneshotElement>(self.lock());
            if (me && picture) me->texture(state) = picture;
        });
    }
}
