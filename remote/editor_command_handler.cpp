#include "remote/editor_command_handler.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "engine/conductor.h"
#include "engine/engine_settings.h"
#include "net/account_session.h"
#include "net/json_utils.h"
#include "net/quorvane_utils.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "remote/online_player_view.h"

using platform::JsonNode;
using platform::Log;
using remote::OnlineUiState;

namespace {
constexpr int kLogChars = 200;
constexpr float kMaxReportPeriodSecs = 3600;
// Only the addresses are used: each goes with `this` into an event handler, so the two handlers of
// one object carry different tags although both values are 0.
const char kStartedTag = 0, kStoppedTag = 0;

double frameTime() {
    auto* scene = platform::Scene::Current();
    return scene ? scene->Time() : 0;
}

std::string numberText(double v) {
    return JSONUtils::NumberText(platform::Value(v));
}

// A finite number sent as a number or as numeric text; nothing for
// anything else (a missing key, text that is not a number, NaN, infinities).
std::optional<double> finite(const JsonNode& node) {
    double v = 0;
    if (node.IsNumber()) {
        v = node.AsDouble();
    } else if (node.IsString()) {
        std::string text = node.AsString();
        char* end = nullptr;
        // strtod stops at the first character it cannot use, so the whole text counts as a number
        // only if it stopped at the end: "0.5" passes and "0.5x" does not. Empty text also stops
        // at its end, hence the separate check.
        v = std::strtod(text.c_str(), &end);
        if (text.empty() || end != text.c_str() + text.size()) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // strtod reads "nan" and "inf" as numbers and turns "1e999" into infinity, so text needs this
    // check as much as number nodes do.
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

// A volume in 0..1; nothing (logged) when the controller sent no number.
std::optional<float> volume(const JsonNode& node, const char* what) {
    auto v = finite(node);
    if (!v) {
        Log(std::string("EditorCommandHandler: refusing ") + what + " " + node.Dump());
        return std::nullopt;
    }
    // Out-of-range numbers are pulled in rather than refused: 1.7 becomes 1 and -0.2 becomes 0.
    return static_cast<float>(std::clamp(*v, 0.0, 1.0));
}

// A report period in seconds, at most an hour; missing reads as 0 (as often
// as frames allow), anything else that is not a number keeps `current`.
float period(const JsonNode& node, float current) {
    // Null counts as missing here, so both reset the period to 0, while text such as "abc" or a
    // negative number leaves the old period in force.
    if (!node.Exists() || node.IsNull()) return 0;
    auto v = finite(node);
    if (!v || *v < 0) {
        Log("EditorCommandHandler: refusing the report period " + node.Dump());
        return current;
    }
    // Longer periods are cut, not refused: 7200 becomes 3600.
    return static_cast<float>(std::min(*v, double(kMaxReportPeriodSecs)));
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement is not scanned again: "///pin"
    // with "//pin" to "/pin" gives "//pin". `from` must not be empty, or it would match at each
    // position and the loop would not end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

bool startsWith(const std::string& s, const char* prefix) {
    // Searching backwards from position 0 can match only at the start, so the rest of a long text
    // is not scanned.
    return s.rfind(prefix, 0) == 0;
}

// The deepest nesting of objects and arrays in a JSON text (strings skipped).
int nestingDepth(const std::string& text) {
    // Works in one pass without recursion or parsing, so it can run before the parser sees the
    // text. For {"a":[1,{}]} the depth goes 1, 2, 3 and the result is 3; brackets inside strings
    // do not count, and an escaped quote does not end a string.
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return deepest;
}

// Host-name characters only, so a backend name cannot redirect the socket
// to another host or path.
bool isHostLabels(const std::string& s) {
    // front() and back() need a non-empty text, which the caller has to ensure. A dot at the end
    // is refused because the caller adds one itself.
    if (s.size() > 253 || s.front() == '.' || s.back() == '.') return false;
    // The characters are taken as unsigned char because isalnum is undefined for negative values,
    // which plain char can give for non-ASCII bytes. A slash, colon or "@" fails the test.
    return std::all_of(s.begin(), s.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.'; });
}

std::string elementIdOf(const JsonNode& node) {
    // Ids may come as text or as a number. Anything else gives an empty string, which the commands
    // treat as no id.
    return node.IsString() || node.IsNumber() ? node.AsString() : std::string();
}
}  // namespace

EditorCommandHandler::EditorCommandHandler(std::shared_ptr<Chapter> c, EditorCommandServices s)
    : chapter(std::move(c)), services(std::move(s)),
      startedHandler(EventHandler::Function(
          this, &kStartedTag,
          [this](EventBase* sender, const EventParams* p) { OnElementStarted(sender, p); })),
      stoppedHandler(EventHandler::Function(
          this, &kStoppedTag,
          [this](EventBase* sender, const EventParams* p) { OnElementStopped(sender, p); })) {
    // A handler without a chapter is allowed: it hears no element events, and the commands that
    // need a chapter check for it themselves.
    if (chapter) {
        chapter->On("element_started", startedHandler);
        chapter->On("element_stopped", stoppedHandler);
    }
}

EditorCommandHandler::~EditorCommandHandler() {
    // The chapter is shared and may outlive this object, while both handlers hold `this`, so they
    // have to be taken off here.
    if (chapter) {
        chapter->Off("element_started", startedHandler);
        chapter->Off("element_stopped", stoppedHandler);
    }
}

const std::map<std::string, EditorCommandHandler::Command>& EditorCommandHandler::Commands() {
    using H = EditorCommandHandler;
    // Built on first use and never changed afterwards. The language makes that first build
    // thread-safe, which matters because IsEssential reads the table on the receiving thread.
    // Several names share one function, so a new command needs an entry here as well as its
    // method.
    static const std::map<std::string, Command> table = {
        {"ping", &H::ping},
        {"keep-alive", &H::keepAlive},
        {"set_volume", &H::setVolume},
        {"set_oneshot_volume", &H::setOneshotVolume},
        {"set_element_volume", &H::setElementVolume},
        {"config", &H::config},
        {"update", &H::update},
        {"play_element", &H::playElement},
        {"play_playlist", &H::playPlaylist},
        {"play_sample", &H::playSample},
        {"play_mood", &H::playMood},
        {"stop_element", &H::stopElement},
        {"stop_playlist", &H::stopElement},
        {"stop_sample", &H::stopElement},
        {"stop_mood", &H::stopMood},
        {"skip_to_next_sample", &H::skipToNextSample},
        {"linkup_successful", &H::linkupSuccessful},
        {"show_linkup_pin", &H::showLinkupPin},
        {"show_activate_prompt", &H::showActivatePrompt},
        {"show_linkup_not_following", &H::showLinkupNotFollowing},
        {"show_unsupported_player_error", &H::showUnsupportedPlayerError},
        {"change_soundset", &H::changeSoundset},
        {"activity", &H::activity},
        {"no-session", &H::restartLinkup},
        {"no-user", &H::restartLinkup},
        {"reset_and_retry_linkup", &H::restartLinkup},
        {"reconnect_to_new_backend", &H::reconnectToNewBackend},
        {"get_key", &H::getKey},
        {"login", &H::login},
    };
    return table;
}

std::string EditorCommandHandler::ForLog(const std::string& text) {
    // The text is cut to 800 characters before the real truncation, so logging a huge message does
    // not copy all of it. Masking comes after the cut and therefore has to cope with a value that
    // lost its closing quote.
    std::string out = QuorvaneUtils::TruncateString(text.substr(0, 4 * kLogChars), kLogChars);
    for (const char* key : {"\"password\"", "\"token\""}) {
        for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
            size_t colon = out.find(':', at);
            size_t open = colon == std::string::npos ? colon : out.find('"', colon);
            // With no quote left after this key, a later key could not have a text value either,
            // so the search for this name ends.
            if (open == std::string::npos) break;
            size_t close = open + 1;
            // A backslash and the character after it are skipped together, so an escaped quote
            // does not end the value: "ab\"c" is masked as a whole.
            while (close < out.size() && out[close] != '"')
                close += out[close] == '\\' ? 2 : 1;
            // `close` can lie one past the end when the cut fell right after a backslash, hence
            // the min. A value without a closing quote is masked to the end of the text.
            out.replace(open + 1, std::min(close, out.size()) - open - 1, "****");
        }
    }
    return out;
}

void EditorCommandHandler::ProcessClientMessage(const std::string& data) {
    // The cheapest test comes first: the nesting scan and the parser both walk the whole text, so
    // an oversized one must not reach them.
    if (data.size() > kMaxMessageBytes) {
        Log("EditorCommandHandler: dropping a message of " + std::to_string(data.size()) +
            " bytes, over the limit of " + std::to_string(kMaxMessageBytes) + ": " + ForLog(data));
        return;
    }
    if (nestingDepth(data) > kMaxNesting) {
        Log("EditorCommandHandler: dropping a message nested deeper than " +
            std::to_string(kMaxNesting) + " levels: " + ForLog(data));
        return;
    }
    std::string error;
    JsonNode root = JsonNode::Parse(data, &error);
    // A failed parse also ends here and is told apart by its error text; valid JSON such as a list
    // leaves the error empty and is logged as "another JSON value".
    if (!root.IsObject()) {
        Log("EditorCommandHandler: dropping a message that is not a JSON object (" +
            (error.empty() ? std::string("another JSON value") : error) + "): " + ForLog(data));
        return;
    }
    JsonNode params = root["params"];
    // Missing or null params are let through, since commands such as "ping" and "get_key" do not
    // read them.
    if (params.Exists() && !params.IsObject() && !params.IsNull()) {
        Log("EditorCommandHandler: dropping a message whose params are not an object: " +
            ForLog(data));
        return;
    }
    // A name that is missing or not text becomes "", which is not in the table, so it ends as an
    // unknown message.
    std::string name = root["message"].IsString() ? root["message"].AsString() : "";
    if (services.logCommands && services.logCommands())
        Log("<b>ProcessClientMessage</b>: message=" + ForLog(name) + ", data=" + ForLog(data));
    auto command = Commands().find(name);
    if (command == Commands().end()) {
        Log("EditorCommandHandler:: Unknown message '" + ForLog(name) + "'.");
        return;
    }
    (this->*(command->second))(data, params);
}

void EditorCommandHandler::send(const std::string& name, platform::Hashtable params) {
    // Without a writer the message is dropped silently.
    if (services.writeToEditorSocket)
        services.writeToEditorSocket(
            JSONUtils::HashtableToJSON({{"message", name}, {"params", std::move(params)}}));
}

std::string EditorCommandHandler::root() const {
    std::string r = services.urlRoot ? services.urlRoot() : "";
    // Takes off one slash at most, so that paths which begin with a slash can be appended without
    // doubling it.
    if (!r.empty() && r.back() == '/') r.pop_back();
    return r;
}

void EditorCommandHandler::ping(const std::string& data, const Params&) {
    // The received text goes back unchanged instead of being built anew, so extra fields in the
    // ping return to the controller too.
    if (services.writeToEditorSocket) services.writeToEditorSocket(data);
}

void EditorCommandHandler::setVolume(const std::string&, const Params& params) {
    auto v = volume(params["volume"], "volume");
    // A repeated value ends here, so the conductor is not asked to apply a volume that is already
    // set.
    if (!v || *v == engine::Settings().mainVolume) return;
    Log("Setting global/master volume to " + numberText(*v));
    // Stored before the conductor is told, because that call carries no value of its own.
    engine::Settings().mainVolume = *v;
    if (Conductor* c = Conductor::Instance()) c->OnMainVolumeChange();
}

void EditorCommandHandler::setOneshotVolume(const std::string&, const Params& params) {
    auto v = volume(params["volume"], "one-shot volume");
    if (!v) return;
    if (services.setOneshotVolume) services.setOneshotVolume(*v);
    // Logs the volume the engine reports, not the one requested, so the line shows what is in
    // effect even when no service took the change.
    Log("EditorCommandHandler:: Set oneshot volume to " + numberText(engine::OneshotVolume()));
}

void EditorCommandHandler::setElementVolume(const std::string&, const Params& params) {
    // Looks in the chapter, not in objectsById, so an element can be changed without having been
    // started by a command. An unknown id is ignored.
    Element* e = chapter ? chapter->getElement(params["id"].AsString()) : nullptr;
    if (!e) return;
    auto v = volume(params["volume"], "element volume");
    if (!v) return;
    Log("Setting element volume of element " + e->Title + " to " + numberText(*v));
    e->setUIControlTarget(*v, 0);
}

void EditorCommandHandler::config(const std::string&, const Params& params) {
    if (!chapter || !params.Has("samples")) return;
    JsonNode samples = params["samples"];
    Log("Preloading " + std::to_string(samples.Count()) + " samples: chapter=" + chapter->Title);
    for (size_t i = 0; i < samples.Count(); ++i) {
        JsonNode s = samples[i];
        std::string id = elementIdOf(s["id"]);
        // One bad entry costs only itself; the samples after it are still loaded.
        if (!s.IsObject() || id.empty()) {
            Log("EditorCommandHandler: skipping a sample without an id: " + ForLog(s.Dump()));
            continue;
        }
        chapter->CreateOrUpdateSample(id, s)->Init(chapter.get(), true);
    }
}

void EditorCommandHandler::update(const std::string&, const Params& params) {
    std::string id = elementIdOf(params["id"]);
    Log("Got an update command for item id: " + ForLog(id));
    if (!chapter) return;
    if (startsWith(id, "element")) {
        // The lookup keeps this command from creating anything: CreateOrUpdateElement would add an
        // unknown element, while an update is meant only for one the chapter has.
        if (chapter->getElement(id)) chapter->CreateOrUpdateElement(params);
    } else if (startsWith(id, "playlist")) {
        PlaylistEntry* entry = chapter->GetPlaylistEntryByUuid(id);
        if (!entry) return;
        // A missing gain reads as 0; one that is not a number is refused.
        auto gain = [&](const char* key) {
            return params.Has(key) ? finite(params[key]) : std::optional<double>(0);
        };
        // Both gains are read before either is stored, so one bad value leaves the entry as it
        // was. With min_gain "0.2" and no max_gain the entry gets 0.2 and 0.
        auto minGain = gain("min_gain"), maxGain = gain("max_gain");
        if (!minGain || !maxGain) {
            Log("EditorCommandHandler: refusing gains that are not numbers for " + id);
            return;
        }
        // Negative gains become 0; there is no upper limit here, unlike for volumes.
        entry->MinGain = static_cast<float>(std::max(*minGain, 0.0));
        entry->MaxGain = static_cast<float>(std::max(*maxGain, 0.0));
    }
}

void EditorCommandHandler::registerElement(const std::string& id,
                                           const std::shared_ptr<Element>& element) {
    // The map holds weak pointers, so registering does not keep an element alive. A second
    // registration under the same id replaces the first.
    objectsById[id] = element;
}

std::shared_ptr<Element> EditorCommandHandler::registered(const std::string& id) const {
    auto it = objectsById.find(id);
    // Gives null for an unknown id and also for an element that has been destroyed since. The
    // shared pointer keeps the element alive while the caller works with it.
    return it == objectsById.end() ? nullptr : it->second.lock();
}

Element* EditorCommandHandler::GetObjectById(const std::string& id) const {
    // The temporary shared pointer ends with this call, so the result is valid only as long as
    // something else, such as the chapter, owns the element.
    return registered(id).get();
}

void EditorCommandHandler::playElement(const std::string&, const Params& params) {
    std::string id = elementIdOf(params["id"]);
    if (!chapter || id.empty()) {
        Log("EditorCommandHandler: refusing an element without an id");
        return;
    }
    std::shared_ptr<Element> element = chapter->CreateOrUpdateElement(params);
    if (!element) return;
    // Has to come before Play, because OnElementStarted ignores elements that are not registered.
    // The event handlers look up by Slug, so reports depend on the Slug being equal to this id.
    registerElement(id, element);
    // The second argument is true for one-shots only.
    element->Play(0, dynamic_cast<OneshotElement*>(element.get()) != nullptr);
}

void EditorCommandHandler::playPlaylist(const std::string& data, const Params& params) {
    // Always a one-shot that triggers its playlist itself, whatever was sent.
    std::string text = params.IsObject() ? params.Dump() : "{}";
    // The fields are added by editing the text: {"id":"p1"} loses its closing brace, gets a comma
    // and then the three fixed fields, the last of which brings the brace back. From {} only the
    // opening brace is left, so the size test leaves out the comma.
    text.pop_back();
    if (text.size() > 1) text += ",";
    text += R"("type":"oneshot","auto_trigger":"True","start_delay":"0"})";
    // playElement makes the id check, so params without an id are refused there.
    playElement(data, JsonNode::Parse(text));
}

void EditorCommandHandler::playSample(const std::string&, const Params& params) {
    std::string id = elementIdOf(params["id"]);
    if (!chapter || id.empty()) {
        Log("EditorCommandHandler: refusing a sample without an id");
        return;
    }
    // A sample that is still registered is restarted instead of being created again. Its stop may
    // queue it for removal, but the new registration makes removeStoppedElements pass over it.
    if (auto element = registered(id)) {
        element->Stop();               // reports "stopped" and ends the registration...
        registerElement(id, element);  // ...which the restart takes up again
        element->Play(0, false);
        return;
    }
    std::shared_ptr<Element> element = chapter->PlayManualSample(params);
    registerElement(id, element);
    element->Play(0, false);
}

void EditorCommandHandler::playMoodElements(const Params& moodelements) {
    for (size_t i = 0; i < moodelements.Count(); ++i) {
        JsonNode entry = moodelements[i];
        JsonNode object = entry["element"];
        if (!object.IsObject() || elementIdOf(object["id"]).empty()) {
            Log("EditorCommandHandler: skipping a mood element without an id: " +
                ForLog(entry.Dump()));
            continue;
        }
        auto v = volume(entry["volume"], "mood element volume");
        if (!v) continue;
        std::shared_ptr<Element> element = chapter->CreateOrUpdateElement(object);
        if (!element) continue;
        element->setMoodTarget(*v, 3);
        registerElement(element->Slug, element);  // first, so its start is reported
        element->Play(-1, false);
    }
}

void EditorCommandHandler::playMood(const std::string&, const Params& params) {
    if (chapter) playMoodElements(params["moodelements"]);
}

void EditorCommandHandler::stopElement(const std::string&, const Params& params) {
    JsonNode id = params["id"];
    // A single id and a list of ids are brought into one form, so one loop serves both.
    std::vector<std::string> ids;
    if (id.IsArray()) {
        for (size_t i = 0; i < id.Count(); ++i)
            ids.push_back(elementIdOf(id[i]));
    } else {
        ids.push_back(elementIdOf(id));
    }
    // Only elements started by a command are found here. The local shared pointer matters: Stop
    // can lead to OnElementStopped, which erases the map entry while the element is still
    // stopping.
    for (auto& one : ids)
        if (!one.empty())
            if (auto element = registered(one)) element->Stop();
}

void EditorCommandHandler::stopMood(const std::string&, const Params& params) {
    if (!chapter) return;
    JsonNode entries = params["moodelements"];
    for (size_t i = 0; i < entries.Count(); ++i) {
        std::string slug = elementIdOf(entries[i]["element_id"]);
        // Searches the chapter instead of objectsById, so it also stops elements no command has
        // started; the stop of such an element is not reported.
        if (Element* e = slug.empty() ? nullptr : chapter->getElement(slug)) e->Stop();
    }
}

void EditorCommandHandler::skipToNextSample(const std::string&, const Params& params) {
    std::string id = elementIdOf(params["id"]);
    // The two halves are independent: an unknown or missing id skips nothing, yet mood elements
    // sent along still start.
    if (auto element = id.empty() ? nullptr : registered(id)) element->SkipToNextPlaylistItem();
    if (chapter && params.Has("moodelements")) playMoodElements(params["moodelements"]);
}

void EditorCommandHandler::readReverbPresets(const Params& presets) {
    using Field = float ReverbPreset::*;
    // Pairs each JSON key with a pointer to the member it fills, so one loop reads all the fields.
    // A new preset field needs only a line here.
    static const std::pair<const char*, Field> fields[] = {
        {"dry_level", &ReverbPreset::DryLevel},
        {"room", &ReverbPreset::Room},
        {"room_hf", &ReverbPreset::RoomHf},
        {"room_lf", &ReverbPreset::RoomLf},
        {"hf_reference", &ReverbPreset::HfReference},
        {"decay_time", &ReverbPreset::DecayTime},
        {"decay_hf_ratio", &ReverbPreset::DecayHfRatio},
        {"reflections_level", &ReverbPreset::ReflectionsLevel},
        {"reflections_delay", &ReverbPreset::ReflectionsDelay},
        {"reverb_delay", &ReverbPreset::ReverbDelay},
        {"diffusion", &ReverbPreset::Diffusion},
        {"density", &ReverbPreset::Density},
        {"near_reverb_level", &ReverbPreset::NearReverbLevel},
        {"far_reverb_level", &ReverbPreset::FarReverbLevel},
        {"near_reverb_distance", &ReverbPreset::NearReverbDistance},
        {"far_reverb_distance", &ReverbPreset::FarReverbDistance},
    };
    auto& byName = engine::Settings().reverbPresets;
    // The list replaces all presets: one that is not in it is gone afterwards, and of two with the
    // same name the later stays.
    byName.clear();
    for (size_t i = 0; i < presets.Count(); ++i) {
        JsonNode entry = presets[i];
        auto preset = std::make_shared<ReverbPreset>();
        for (auto& [key, field] : fields) {
            // A missing key gives 0, while a value that is no number leaves what the new
            // ReverbPreset started with, since the preset is made afresh for each entry.
            auto v = entry.Has(key) ? finite(entry[key]) : std::optional<double>(0);
            if (v)
                preset.get()->*field = static_cast<float>(*v);
            else
                Log(std::string("EditorCommandHandler: reverb preset field ") + key +
                    " is not a number, keeping " + numberText(preset.get()->*field));
        }
        byName[entry["name"].AsString()] = preset;
    }
}

void EditorCommandHandler::linkupSuccessful(const std::string&, const Params& params) {
    if (services.setDistinctId) services.setDistinctId(params["mixpanel_distinct_id"].AsString());
    std::string email = params["account_email"].AsString();
    std::string gmEmail = params["gm_account_email"].AsString();
    // Two missing addresses are no account at all.
    isGameMaster = !email.empty() && email == gmEmail;
    // Each linkup sets the periods again, and a key that is left out gives 0 and not the earlier
    // value. With 0, Update acts in each frame whose time has moved on.
    rtiAmpSamplePeriod = period(params["rti_amp_sample_period"], rtiAmpSamplePeriod);
    rtiMinUpdatePeriod = period(params["rti_min_update_period"], rtiMinUpdatePeriod);
    rtiUpdatePeriod = period(params["rti_update_period"], rtiUpdatePeriod);
    if (services.setPlayerStatus)
        services.setPlayerStatus("Account: " + email + "\nFollowing: " + gmEmail);
    if (auto* view = remote::CurrentOnlinePlayerView()) {
        view->SetUiState(OnlineUiState::audioPlayer, 0);
        view->SetGM(isGameMaster ? "Me" : params["gm_account_full_name"].AsString());
        view->SetUser(params["account_full_name"].AsString());
        view->SetGMProfileImg(params["gm_account_avatar_url"].AsString());
        view->SetSoundSetImg(params["category_title"].AsString(),
                             params["soundset_background_image_url"].AsString());
    }
    JsonNode presets = params["reverb_presets"];
    // Leaving the key out keeps the presets, an empty list clears them, and anything else that is
    // present is logged and ignored.
    if (presets.IsArray())
        readReverbPresets(presets);
    else if (presets.Exists())
        Log("EditorCommandHandler: reverb_presets is not a list; keeping the presets");
}

void EditorCommandHandler::showLinkupPin(const std::string&, const Params& params) {
    std::string base = services.urlRoot ? services.urlRoot() : "";
    // The root may end in a slash and the path begin with one; joined they give "//pin", which is
    // folded into "/pin". The slashes behind the scheme stay, as the pattern needs "pin" right
    // after them.
    std::string pinUrl = replaceAll(base + params["pin_url"].AsString(), "//pin", "/pin");
    std::string humanUrl = replaceAll(base + params["pin_url_human"].AsString(), "//pin", "/pin");
    if (services.setPlayerStatus) services.setPlayerStatus("show_linkup_pin");
    auto* view = remote::CurrentOnlinePlayerView();
    // The status has changed by now even if there is no PIN or no view to show it.
    if (!params.Has("pin_code") || !view) return;
    view->SetDeviceLinkPinUrl(pinUrl);
    view->SetDeviceLinkPinHumanUrl(humanUrl);
    view->SetDeviceLinkPinCode(params["pin_code"].AsString());
    // Comes last, so the PIN screen appears with its values already in place.
    view->SetUiState(OnlineUiState::devicePin, 1);
}

void EditorCommandHandler::showActivatePrompt(const std::string&, const Params& params) {
    if (services.setPlayerStatus) services.setPlayerStatus("show_activate_prompt");
    if (auto* view = remote::CurrentOnlinePlayerView()) {
        view->SetActiveDeviceName(params["active_device_name"].AsString());
        view->SetActiveDeviceUuid(params["active_device_uuid"].AsString());
        view->SetUiState(OnlineUiState::deviceActivate, 0);
    }
}

void EditorCommandHandler::showLinkupNotFollowing(const std::string&, const Params& params) {
    std::string base = services.urlRoot ? services.urlRoot() : "";
    // Folds the doubled slash as the PIN addresses do, here in front of "online".
    std::string url = replaceAll(base + params["follow_url"].AsString(), "//online", "/online");
    if (services.setPlayerStatus) services.setPlayerStatus("show_linkup_not_following");
    if (auto* view = remote::CurrentOnlinePlayerView()) {
        view->SetFollowGmUrl(url);
        view->SetUiState(OnlineUiState::followGm, 0);
    }
}

void EditorCommandHandler::showUnsupportedPlayerError(const std::string&, const Params& params) {
    if (services.setPlayerStatus) services.setPlayerStatus("show_unsupported_player_error");
    if (auto* view = remote::CurrentOnlinePlayerView()) {
        // These paths are joined to root(), which has dropped its trailing slash, so nothing needs
        // folding here.
        view->ShowUnsupportedPlayerError(params["error_message"].AsString(),
                                         root() + params["player_upgrade_url"].AsString(),
                                         root() + params["player_upgrade_url_human"].AsString());
        view->SetUiState(OnlineUiState::unsupportedPlayerError, 0);
    }
}

void EditorCommandHandler::changeSoundset(const std::string&, const Params& params) {
    if (auto* view = remote::CurrentOnlinePlayerView())
        view->SetSoundSetImg(params["category_title"].AsString(),
                             params["soundset_background_image_url"].AsString());
}

void EditorCommandHandler::activity(const std::string&, const Params& params) {
    if (auto* view = remote::CurrentOnlinePlayerView()) view->SetActivityLog(params["log"]);
}

void EditorCommandHandler::restartLinkup(const std::string&, const Params&) {
    // Serves "no-session", "no-user" and "reset_and_retry_linkup" alike: sounds stop first, then
    // the status goes back to the one that follows an opened socket.
    if (Conductor* c = Conductor::Instance()) c->HaltSounds();
    if (services.setPlayerStatus) services.setPlayerStatus("Connected");
}

void EditorCommandHandler::reconnectToNewBackend(const std::string&, const Params& params) {
    std::string subdomain = params["subdomain"].AsString();
    if (!subdomain.empty() && !isHostLabels(subdomain)) {
        Log("EditorCommandHandler: refusing the backend \"" + ForLog(subdomain) +
            "\": not a host name");
        return;
    }
    // An empty name goes back to the main backend.
    if (services.setSubdomain) services.setSubdomain(subdomain.empty() ? "" : subdomain + ".");
    if (services.disconnectSocket) services.disconnectSocket();
}

void EditorCommandHandler::answerKey(bool signedIn, const std::string& key,
                                     const std::string& username) {
    // The refusal carries no key, so it is sent without a connection record and MaySend lets it
    // pass on any connection.
    if (!signedIn) {
        send("authorized", {{"is_authorized", false}, {"error", "Not logged in"}});
        if (services.setPlayerStatus) services.setPlayerStatus("Not logged in");
        return;
    }
    // Without a socketConnected service the socket counts as closed, and the key is not sent.
    bool connected = services.socketConnected && services.socketConnected();
    if (!connected) {
        Log("EditorCommandHandler: not sending the account key: the connection it was asked on "
            "has closed");
    } else {
        std::string text = JSONUtils::HashtableToJSON(
            {{"message", "authorized"},
             {"params", platform::Hashtable{{"is_authorized", true},
                                            {"token", key},
                                            {"device", net::DeviceUuid()},
                                            {"username", username}}}});
        // Recorded before the text is written: MaySend finds the reply by its exact text, and a
        // reply without a record would pass as an ordinary message on any connection.
        keyReplies.emplace_back(text, services.connectionSerial ? services.connectionSerial() : 0);
        if (services.writeToEditorSocket) services.writeToEditorSocket(text);
    }
    if (services.setPlayerStatus) services.setPlayerStatus("Ready");
}

void EditorCommandHandler::getKey(const std::string&, const Params&) {
    bool signedIn = services.isAuthenticated && services.isAuthenticated();
    // The key is fetched even when nobody is signed in, but answerKey does not use it then.
    answerKey(signedIn, net::AuthKey(), services.username ? services.username() : net::UserName());
}

bool EditorCommandHandler::MaySend(const std::string& text, int serial) {
    auto it = std::find_if(keyReplies.begin(), keyReplies.end(),
                           [&](auto& reply) { return reply.first == text; });
    // Texts without a record are ordinary messages and may go out on whichever connection is open.
    if (it == keyReplies.end()) return true;
    bool same = it->second == serial;
    // The record is used up whatever the outcome, so each one decides over a single send. A reply
    // recorded at serial 3 and checked at serial 4 is dropped and its record goes too.
    keyReplies.erase(it);
    if (!same)
        Log("EditorCommandHandler: dropping an account key reply meant for an earlier connection");
    return same;
}

void EditorCommandHandler::login(const std::string&, const Params& params) {
    Authenticate(params["username"].AsString(), params["password"].AsString());
}

void EditorCommandHandler::Authenticate(const std::string& username, const std::string& password) {
    std::string uuid = net::DeviceUuid();
    std::string url = (services.urlRoot ? services.urlRoot() : "") + AUTH_URL;
    std::vector<std::pair<std::string, std::string>> form = {
        {"uuid", uuid},
        {"email", username},
        {"password", password},
        {"device_name", services.deviceName ? services.deviceName() : ""}};
    // The password is written as fixed asterisks and the URL goes through RedactUrl, so keep the
    // form itself out of the log.
    Log("Authenticate: username=" + ForLog(username) + ", password=****, uuid=" + uuid +
        ", url=" + platform::RedactUrl(url));
    if (services.setPlayerStatus) services.setPlayerStatus("Logging in");
    if (!services.postSignIn) return;
    // Answered on the connection that is open when the reply comes back, if
    // it is still the one the sign-in was asked on.
    int serial = services.connectionSerial ? services.connectionSerial() : 0;
    // The callback holds `this`, so this object must still exist when the reply arrives. An empty
    // key means that the sign-in failed.
    services.postSignIn(url, form, [this, serial](const std::string& key, const std::string& name) {
        int now = services.connectionSerial ? services.connectionSerial() : 0;
        // Passed on even if the connection has changed: the sign-in itself holds, and only the
        // answer belongs to the connection it was asked on.
        if (!key.empty() && services.signedIn) services.signedIn(key, name);
        if (now != serial) {
            Log("EditorCommandHandler: the sign-in finished after its connection closed; not "
                "answering");
            return;
        }
        // The serial counts openings, so it is unchanged if the socket has closed and not yet
        // reopened; answerKey catches that case with its own connection test. A failed sign-in is
        // answered with "Not logged in".
        answerKey(!key.empty(), key, name);
    });
}

bool EditorCommandHandler::IsEssential(const std::string& text) {
    // Known commands are essential unless they are listed here, so a new command counts as
    // essential until it is added.
    static const char* const kExpendable[] = {
        "ping",       "keep-alive",         "activity",           "update",
        "set_volume", "set_element_volume", "set_oneshot_volume", "change_soundset"};
    // ProcessClientMessage would drop such a text anyway.
    if (text.size() > kMaxMessageBytes) return false;
    // A quick look at the first "message" key, without parsing the text:
    // this runs on the receiving thread for every queued message.
    size_t key = text.find("\"message\"");
    if (key == std::string::npos) return false;
    // The 9 is the length of "message" with its quotes. JSON allows white space on both sides of
    // the colon, so {"message" : "play_mood"} is recognised and gives true, while the same text
    // with "update" gives false.
    size_t open = text.find_first_not_of(" \t\r\n", key + 9);
    if (open == std::string::npos || text[open] != ':') return false;
    open = text.find_first_not_of(" \t\r\n", open + 1);
    if (open == std::string::npos || text[open] != '"') return false;
    size_t close = text.find('"', open + 1);
    if (close == std::string::npos) return false;
    // The name is taken as written, without decoding escapes; one that is not in the table is not
    // essential.
    std::string name = text.substr(open + 1, close - open - 1);
    if (!Commands().count(name)) return false;
    return std::none_of(std::begin(kExpendable), std::end(kExpendable),
                        [&](const char* n) { return name == n; });
}

void EditorCommandHandler::OnElementStarted(EventBase*, const EventParams* params) {
    Element* e = params ? params->Get<Element>("element") : nullptr;
    // Compares the element itself, not just its id, so another element with the same Slug is not
    // reported in its place. Elements the engine starts by itself are not registered and stay
    // unreported.
    if (!e || registered(e->Slug).get() != e) return;
    send("started", {{"id", e->Slug}});
}

void EditorCommandHandler::OnElementStopped(EventBase*, const EventParams* params) {
    Element* e = params ? params->Get<Element>("element") : nullptr;
    if (!e || registered(e->Slug).get() != e) return;
    send("stopped", {{"id", e->Slug}});
    // Ends the registration, so a further stop is not reported until a command plays the element
    // again. It has to follow the check above, which needs the entry.
    objectsById.erase(e->Slug);
    // One-shots stay defined so they can be played again; the others leave
    // the soundset at the next frame, outside the element's own stop.
    if (!dynamic_cast<OneshotElement*>(e))
        stoppedElements.push_back(std::static_pointer_cast<Element>(e->shared_from_this()));
}

void EditorCommandHandler::removeStoppedElements() {
    // The list is moved aside first, so an element that stops during the removals lands in the new
    // list and not in the one being walked. The clear is needed because a moved-from vector has no
    // guaranteed content.
    auto pending = std::move(stoppedElements);
    stoppedElements.clear();
    for (auto& weak : pending) {
        auto e = weak.lock();
        // The queue holds weak pointers, so an element may be gone by now; one that belongs to a
        // different chapter is left alone.
        if (!e || !chapter || e->GetChapter() != chapter.get()) continue;
        if (registered(e->Slug) == e || e->isActive) continue;  // played again since
        chapter->RemoveElement(e.get());
    }
}

// Needs a chapter, which Update checks before calling. One flag on an element, a playlist entry or
// a sample is enough, and the search stops there.
bool EditorCommandHandler::engineStartedAWait() const {
    for (auto& e : chapter->Elements()) {
        if (e->addWaitToRTI) return true;
        for (auto& entry : e->Playlist)
            if (entry->addWaitToRTI) return true;
    }
    for (auto& s : chapter->Samples)
        if (s->addWaitToRTI) return true;
    return false;
}

void EditorCommandHandler::Update() {
    // Comes before the checks below, so stopped elements are removed even while the socket is
    // closed or the user is not the game master.
    removeStoppedElements();
    if (!isGameMaster || !chapter || !services.socketConnected || !services.socketConnected())
        return;
    double now = frameTime();
    // Amplitudes have their own period, so they can be sampled more often than the state is sent.
    if (now - lastRTIAmpTime > rtiAmpSamplePeriod) {
        lastRTIAmpTime = now;
        chapter->UpdateAmplitudes();
    }
    // Remembers a wait once it is seen, because the minimum period may not be over yet and the
    // engine's own flag could be gone by then.
    addWaitToRTI = addWaitToRTI || engineStartedAWait();
    double since = now - lastRTITime;
    // With periods of 1 and 0.2 seconds, a wait seen after 0.3 seconds sends the state at once;
    // without a wait it is sent only when more than 1 second has passed.
    if (!(since > rtiUpdatePeriod || (since > rtiMinUpdatePeriod && addWaitToRTI))) return;
    platform::Hashtable rti = chapter->GetRTI();
    if (!rti.Empty()) send("state", std::move(rti));
    // Clock and flag start over even if the state was empty and nothing was sent, so an empty
    // state is not asked for again in each frame.
    lastRTITime = now;
    addWaitToRTI = false;
}
