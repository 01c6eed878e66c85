// Loading a sample's file into memory through the web request queue, the
// soundset-creator cache with its version side files, and unloading.

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "engine/chapter.h"
#include "engine/chapter_xml.h"
#include "engine/engine_settings.h"
#include "engine/sample_memory_manager.h"
#include "engine/sound_sample.h"
#include "net/quorvane_utils.h"
#include "platform/files.h"
#include "platform/log.h"

namespace {
const char* flagText(bool b) {
    return b ? "True" : "False";
}

double wallMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

std::string forwardSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The largest sample file read into memory: the memory budget, but never
// less than 64 MiB so that a small budget still plays ordinary samples.
std::uintmax_t maxFileBytes() {
    constexpr std::int64_t kFloor = 64ll * 1024 * 1024;
    return static_cast<std::uintmax_t>(std::max(SampleMemoryManager::BudgetBytes(), kFloor));
}

// Why the local file `path` is not read, or empty when it may be: only
// regular files, up to maxFileBytes().
std::string refusedFile(const std::string& path) {
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) return "";  // the load reports it missing
    if (!std::filesystem::is_regular_file(status)) return "not a regular file";
    auto bytes = std::filesystem::file_size(path, ec);
    if (!ec && bytes > maxFileBytes())
        return std::to_string(bytes) + " bytes, more than " + std::to_string(maxFileBytes());
    return "";
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

std::string deviceId() {
    return engine::Settings().deviceUuid ? engine::Settings().deviceUuid() : std::string();
}
}  // namespace

std::string SoundSample::CachedFilePath() const {
    return engine::Settings().editorMediaDir + QuorvaneUtils::Md5Sum(FilePath() + deviceId()) +
           "." + Extension;
}

bool SoundSample::preload(std::function<void()> callback, bool initial) {
    if (chapter && chapter->isBundled) return false;
    if (stream) {
        if (!engine::Settings().ShouldLoadFromWeb() && initial) return false;
        // Every clip streams from its own decoder over the shared, immutable
        // bytes, so the current version's data serves each new voice without
        // reading the file again.
        if (!engine::Settings().ShouldLoadFromWeb() && loadedData &&
            wwwVersionString == VersionString) {
            if (callback) callback();
            return false;
        }
        platform::Log("SoundSample: " + Title + ": streaming=" + flagText(stream) +
                      ": preloading...");
    } else if (loadedData && wwwVersionString == VersionString) {
        if (callback) callback();
        return false;
    }
    if (FilePathOverride.empty() && !engine::IsPlainFileName(Uuid)) {
        platform::Log("SoundSample: refusing to load " + Title +
                      ": its Uuid is not a plain file name");
        markFailed("its Uuid is not a plain file name");
        if (callback) callback();
        return false;
    }
    std::string previousVersion = wwwVersionString;
    wwwVersionString = VersionString;
    std::string address = QuorvaneUtils::FILE_URL_PREFIX + forwardSlashes(FilePath());
    bool fromWeb = false;
    if (engine::Settings().ShouldLoadFromWeb()) {
        std::string cached = CachedFilePath();
        std::string hashFile = cached + ".hash";
        if (fileExists(cached)) {
            address = QuorvaneUtils::FILE_URL_PREFIX + forwardSlashes(cached);
            if (initial) {
                auto version = platform::ReadFileText(hashFile);
                if (version && *version != VersionString) {
                    platform::Log("preload: locally cached file " + cached +
                                  " not current, reloading");
                    address = URL;
                    fromWeb = true;
                } else if (stream) {
                    // Current in the cache: a streaming sample loads when it plays.
                    wwwVersionString = previousVersion;
                    return false;
                }
            }
        } else {
            address = URL;
            fromWeb = true;
        }
    }
    const std::string& prefix = QuorvaneUtils::FILE_URL_PREFIX;
    if (address.starts_with(prefix)) {
        std::string why = refusedFile(address.substr(prefix.size()));
        if (!why.empty()) {
            platform::Log("preload: refusing " + address + ": " + why);
            wwwVersionString = previousVersion;
            if (!loadedData) markFailed(why);
            if (callback) callback();
            return false;
        }
    }
    platform::Log("preload: loading from URL: " + platform::RedactUrl(address));
    double started = wallMs();
    std::weak_ptr<EventBase> alive = weak_from_this();
    bool tracked = !alive.expired();
    QuorvaneUtils::QueueWWWCallback(address, [=, this](WWW& www) {
        if (tracked && alive.expired()) return;
        loadFinished(www, address, fromWeb, previousVersion, started, callback);
    });
    return true;
}

void SoundSample::loadFinished(platform::WebRequest& www, const std::string& address, bool fromWeb,
                               const std::string& previousVersion, double startedMs,
                               const std::function<void()>& callback) {
    if (www.Error().empty()) {
        if (fromWeb) {
            std::string cached = CachedFilePath();
            const auto& bytes = www.Bytes();
            std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            std::string error = platform::WriteFileAtomic(cached, content);
            if (error.empty()) error = platform::WriteFileAtomic(cached + ".hash", VersionString);
            if (!error.empty())
                platform::Log("preload: could not write the cached file " + cached + ": " + error);
        }
        if (loadedData)
            platform::Log("SoundSample: " + Title + ": streaming=" + flagText(stream) +
                          ": disposing of existing www instance...");
        loadedData = std::make_shared<const std::vector<std::uint8_t>>(www.Bytes());
        clipLengthSecs = 0;   // known again once a clip of the new data is made
        decodedClip.reset();  // the old data's
    } else {
        platform::Log("preload: error loading file...");
        platform::Log(www.Error());
        // The data kept is still the previous version's.
        if (loadedData)
            wwwVersionString = previousVersion;
        else
            markFailed(www.Error());
    }
    platform::Log("preload: took " + std::to_string(static_cast<long long>(wallMs() - startedMs)) +
                  "ms to load from URL: " + platform::RedactUrl(address));
    if (callback) callback();
    Emit("preloaded");
}

void SoundSample::unload() {
    decodedClip.reset();
    if (chapter && chapter->isBundled) return;
    loadedData.reset();
    clips = {};
}
