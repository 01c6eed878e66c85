#include "net/quorvane_utils.h"

#include <algorithm>
#include <filesystem>
#include <unordered_map>

#include "net/threaded_job.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/web_request.h"

using platform::Log;

namespace {
std::string defaultCacheDir() {
    return (platform::PersistentDataPath() / "Cache").string() + "/";
}
}  // namespace

#ifdef _WIN32
std::string QuorvaneUtils::FILE_URL_PREFIX = "file:///";
#else
std::string QuorvaneUtils::FILE_URL_PREFIX = "file://";
#endif
int QuorvaneUtils::maxConcurrentRequests = 20;
int& QuorvaneUtils::maxWWWCallbackRequestRetries = WWWCallback::maxAttempts;
std::deque<std::shared_ptr<PendingWWWRequest>> QuorvaneUtils::wwwLocalRequestQueue;
std::deque<std::shared_ptr<PendingWWWRequest>> QuorvaneUtils::wwwRemoteRequestQueue;
std::function<bool()> QuorvaneUtils::chapterPanelTransitioning;
std::function<std::string()> QuorvaneUtils::CacheDir = defaultCacheDir;

void QuorvaneUtils::Init(bool mobileDevice) {
    maxConcurrentRequests = mobileDevice ? 8 : 20;
    Log("Set QuorvaneUtils.maxConcurrentRequests=" + std::to_string(maxConcurrentRequests));
    Shutdown();
    ::RequestHost::Create();
    WWWCallback::onSlotFreed = [] { startPass(true); };
}

namespace {

// How many requests of each URL wait in the queues, so the duplicate rule
// searches a queue only when an equal request may be there (a download
// queues thousands of files at once).
std::unordered_map<std::string, int>& waitingByUrl() {
    static std::unordered_map<std::string, int> counts;
    return counts;
}

// How many small requests wait in each queue: behind a large request that
// may not start, the pass looks further only while there are some.
std::unordered_map<const void*, int>& smallWaiting() {
    static std::unordered_map<const void*, int> counts;
    return counts;
}

void noteWaiting(const void* queue, const PendingWWWRequest& request) {
    ++waitingByUrl()[request.url];
    if (!IsLargeRequest(request.kind)) ++smallWaiting()[queue];
}

void forgetWaiting(const void* queue, const PendingWWWRequest& request) {
    auto it = waitingByUrl().find(request.url);
    if (it != waitingByUrl().end() && --it->second <= 0) waitingByUrl().erase(it);
    if (!IsLargeRequest(request.kind)) --smallWaiting()[queue];
}

}  // namespace

void QuorvaneUtils::Shutdown() {
    RequestSlots::Reset();
    ::RequestHost::Destroy();
    FlushCacheWrites();
    wwwLocalRequestQueue.clear();
    wwwRemoteRequestQueue.clear();
    waitingByUrl().clear();
    smallWaiting().clear();
}

void QuorvaneUtils::Update() {
    startPass(false);
}

// With `sendNow` (a slot freed inside a frame's steps) the started runners
// send their first attempt at once rather than in their first step, which
// would come a frame later.
void QuorvaneUtils::startPass(bool sendNow) {
    if (!::RequestHost::Alive()) return;
    // Inside a runner's step the host must not be replaced (see RequestHost::Get);
    // the frame's own pass starts the requests then.
    if (sendNow && !::RequestHost::InCurrentScene()) return;
    if (chapterPanelTransitioning && chapterPanelTransitioning()) return;
    // A start action that ends a runner must not start a pass inside this
    // one; this pass goes on while slots are free anyway.
    static bool inPass = false;
    if (inPass) return;
    inPass = true;
    struct Leave {
        ~Leave() { inPass = false; }
    } leave;
    // Local reads are quick whatever their size; only network transfers can
    // be slow enough to starve the others.
    startWaiting(wwwLocalRequestQueue, maxConcurrentRequests, false, sendNow);
    startWaiting(wwwRemoteRequestQueue, maxConcurrentRequests / 2, true, sendNow);
}

// Starts waiting requests in order while slots are free under `limit`. With
// `spareOne`, a large request that may not take the last slot keeps its
// place, and the small ones behind it go first.
void QuorvaneUtils::startWaiting(std::deque<std::shared_ptr<PendingWWWRequest>>& queue, int limit,
                                 bool spareOne, bool sendNow) {
    size_t i = 0;
    while (i < queue.size() && RequestSlots::InUse() < limit) {
        auto request = queue[i];
        if (spareOne && !request->removed && !RequestSlots::MayStart(request->kind, limit)) {
            if (smallWaiting()[&queue] <= 0) break;  // none behind it may start either
            ++i;
            continue;
        }
        // Starting may queue more requests (at the back): index i stays valid.
        queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(i));
        forgetWaiting(&queue, *request);
        if (!request->removed) startRequest(request, sendNow);
    }
}

void QuorvaneUtils::startRequest(const std::shared_ptr<PendingWWWRequest>& request, bool sendNow) {
    auto runner = WWWCallback::InitAndAddComponent(
        ::RequestHost::Get(), request->url, request->form,
        [request](WWW& www) { return request->onFinish(www); }, request->kind, request->limits,
        sendNow, request->bodyFile);
    if (request->onStart) request->onStart(runner);
}

std::shared_ptr<PendingWWWRequest>
QuorvaneUtils::maybeEnqueueQueueWWWCallback(std::shared_ptr<PendingWWWRequest> request,
                                            bool allowDuplicates, WWWFinishFunction finish) {
    auto& queue =
        request->url.starts_with("file://") ? wwwLocalRequestQueue : wwwRemoteRequestQueue;
    if (!allowDuplicates && waitingByUrl().count(request->url)) {
        // A cancelled request is passed over: a finish function attached to
        // it would be dropped with it and never run.
        auto equal = std::find_if(queue.begin(), queue.end(), [&](const auto& waiting) {
            return !waiting->removed && waiting->Equals(*request);
        });
        if (equal != queue.end()) {
            (*equal)->additionalOnFinishListeners.push_back(std::move(finish));
            return nullptr;
        }
    }
    noteWaiting(&queue, *request);
    queue.push_back(request);
    return request;
}

void QuorvaneUtils::CancelQueuedWWWCallback(const std::shared_ptr<PendingWWWRequest>& request) {
    if (request) request->Remove();
}

std::string QuorvaneUtils::Md5Sum(const std::string& strToEncrypt) {
    return platform::Md5Hex(strToEncrypt);
}

std::string QuorvaneUtils::Md5SumFile(const std::string& filename) {
    std::string error;
    auto digest = platform::Md5HexOfFile(filename, &error);
    if (digest) return *digest;
    Log("QuorvaneUtils::Md5SumFile: " + error);
    return "";
}

namespace {

// Length in bytes of the UTF-8 sequence starting with `lead`.
size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1;  // a stray byte counts as one character
}

// Byte offsets of the first `count` characters, or nothing when the text is shorter.
std::optional<size_t> prefixBytes(const std::string& s, size_t count) {
    size_t pos = 0;
    for (size_t i = 0; i < count; ++i) {
        if (pos >= s.size()) return std::nullopt;
        pos = std::min(s.size(), pos + sequenceLength(static_cast<unsigned char>(s[pos])));
    }
    return pos;
}

}  // namespace

std::string QuorvaneUtils::TruncateString(const std::string& str, int maxchars, bool ellipsis) {
    if (str.empty() || maxchars < 0) return str;
    auto whole = prefixBytes(str, static_cast<size_t>(maxchars));
    if (!whole || *whole == str.size()) return str;  // at most maxchars characters
    if (maxchars > 3 && ellipsis)
        return str.substr(0, *prefixBytes(str, static_cast<size_t>(maxchars - 3))) + "...";
    return str.substr(0, *whole);
}

namespace {

void runInBackground(std::function<std::optional<std::string>()> work,
                     QuorvaneUtils::ErrorCallback callback) {
    auto manager = RunInThreadManager::Attach(JobHost::Get());
    manager->func = [work = std::move(work)]() -> std::any { return work(); };
    manager->onFinished = [callback = std::move(callback)](std::any result) {
        if (!callback) return;
        if (auto* failure = std::any_cast<JobFailure>(&result)) return callback(failure->what);
        auto* error = std::any_cast<std::optional<std::string>>(&result);
        callback(error ? *error : std::optional<std::string>("the job returned no result"));
    };
    manager->StartJob();
}

}  // namespace

void QuorvaneUtils::AsyncMove(const std::string& src, const std::string& dst,
                              ErrorCallback callback) {
    runInBackground(
        [src, dst]() -> std::optional<std::string> {
            namespace fs = std::filesystem;
            std::error_code ec;
            if (!fs::is_directory(src, ec)) return "Could not find a part of the path " + src;
            // Like a directory move elsewhere: never onto an existing destination.
            if (fs::exists(dst, ec))
                return "Cannot move " + src + " to " + dst + ": destination exists";
            fs::rename(src, dst, ec);
            if (ec) return "Cannot move " + src + " to " + dst + ": " + ec.message();
            return std::nullopt;
        },
        std::move(callback));
}

void QuorvaneUtils::AsyncDelete(const std::string& path, ErrorCallback callback) {
    runInBackground(
        [path]() -> std::optional<std::string> {
            namespace fs = std::filesystem;
            std::error_code ec;
            if (!fs::is_directory(path, ec)) return "Could not find a part of the path " + path;
            fs::remove_all(path, ec);
            if (ec) return "Cannot delete " + path + ": " + ec.message();
            return std::nullopt;
        },
        std::move(callback));
}
