#pragma once
// The web request queue (two FIFO queues under a concurrency limit, started
// from the frame loop), the cache fallbacks on top of it, MD5 helpers,
// background directory move and delete, and text truncation.
// Main thread only.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "net/request_host.h"
#include "net/request_slots.h"
#include "net/www_callback.h"
#include "platform/scene.h"

class QuorvaneUtils {
public:
    // Prefixed to a local path to make a request URL.
    static std::string FILE_URL_PREFIX;
    // Runners alive (request slots in use); never below 0.
    static int wwwConcurrencyCount() { return RequestSlots::InUse(); }
    static int maxConcurrentRequests;
    // The attempts a runner makes for one request (WWWCallback::maxAttempts).
    static int& maxWWWCallbackRequestRetries;
    static std::deque<std::shared_ptr<PendingWWWRequest>> wwwLocalRequestQueue;
    static std::deque<std::shared_ptr<PendingWWWRequest>> wwwRemoteRequestQueue;
    // While it returns true no queued request is started (the main window's
    // soundset-panel transition).
    static std::function<bool()> chapterPanelTransitioning;
    // The cache folder with a trailing "/", where replies are kept. The
    // catalogue points it at its own folder; by default the "Cache" folder
    // of the persistent data folder.
    static std::function<std::string()> CacheDir;

    // Start-up: the concurrency limit (8 on mobile devices, else 20, logged),
    // a fresh request host named "www" in the current scene that also pumps
    // the platform's transfers every frame, and empty queues.
    static void Init(bool mobileDevice = false);
    static bool Initialised() { return RequestHost::Exists(); }
    // Starts waiting requests: local ones up to the limit, remote ones up to
    // half of it, where large ones (files) leave the last slot to a small
    // request. Called from the frame loop; a runner that ends also hands its
    // slot on at once by the same rules (its successor is sent in that frame).
    static void Update();
    // The scene object every runner and delayed call is attached to (Init
    // creates it; made afresh in the current scene when missing).
    static platform::SceneObject& RequestHost() { return ::RequestHost::Get(); }
    // Destroys the host, ending its runners and pending delayed calls without
    // their callbacks, and forgets both queues (the next Init starts afresh).
    // Waits for the cache writes under way, so none outlives it.
    static void Shutdown();

    // ---- Queueing. A finish action returning nothing is wrapped into a
    // finish function returning null. Duplicates are allowed unless said. ----
    template <class F>
    static void QueueWWWCallback(const std::string& url, WWWFormPtr form, F&& finish) {
        QueueWWWCallback(url, std::move(form), WWWStartAction{}, std::forward<F>(finish), true);
    }
    template <class F> static void QueueWWWCallback(const std::string& url, F&& finish) {
        QueueWWWCallback(url, WWWFormPtr{}, WWWStartAction{}, std::forward<F>(finish), true);
    }
    template <class F>
    static void QueueWWWCallback(const std::string& url, WWWFormPtr form, WWWStartAction onStart,
                                 F&& finish) {
        QueueWWWCallback(url, std::move(form), std::move(onStart), std::forward<F>(finish), true);
    }
    // Returns the queued request, or null when an equal request was already
    // waiting and `finish` was attached to it instead.
    template <class F>
    static std::shared_ptr<PendingWWWRequest>
    QueueWWWCallback(const std::string& url, WWWFormPtr form, WWWStartAction onStart, F&& finish,
                     bool allowDuplicates) {
        WWWFinishFunction f = asFinishFunction(std::forward<F>(finish));
        auto request =
            std::make_shared<PendingWWWRequest>(url, std::move(form), std::move(onStart), f);
        return maybeEnqueueQueueWWWCallback(std::move(request), allowDuplicates, f);
    }

    static std::shared_ptr<PendingWWWRequest>
    maybeEnqueueQueueWWWCallback(std::shared_ptr<PendingWWWRequest> request, bool allowDuplicates,
                                 WWWFinishFunction finish);
    static void CancelQueuedWWWCallback(const std::shared_ptr<PendingWWWRequest>& request);
    static void incrementWWWConcurrencyCount() { RequestSlots::Increment(); }
    static void decrementWWWConcurrencyCount() { RequestSlots::Decrement(); }

    // ---- Digests: 32 lower-case hexadecimal digits. ----
    static std::string Md5Sum(const std::string& strToEncrypt);
    // Reads the file in chunks (constant memory); "" with a log line when it
    // cannot be read.
    static std::string Md5SumFile(const std::string& filename);

    // ---- Cache fallbacks (see quorvane_utils_fallbacks.cpp). ----
    using StringReaderCallback = std::function<void(std::optional<std::string> text)>;
    using TextureCallback = std::function<void(TexturePtr)>;
    // Network first, the cached copy second; `callback` always runs once more
    // after a failure (with the cached reply or a failed local request).
    static void WWWElseFile(const std::string& url, WWWFormPtr form, const std::string& hashable,
                            WWWFinishFunction callback);
    // Network, then the cached copy, then the built-in text resource
    // `resource`; the callback gets the text, or nothing.
    static void WWWElseFileElseResourceStringReader(const std::string& url, WWWFormPtr form,
                                                    const std::string& hashable,
                                                    const std::string& resource,
                                                    StringReaderCallback callback,
                                                    bool skip_queue = false);
    // The same, telling the callback where the text came from and, when not
    // from the network, the network request's error.
    enum class ReplySource { Network, Cache, Resource };
    using SourcedStringReaderCallback = std::function<void(
        std::optional<std::string> text, ReplySource source, const std::string& networkError)>;
    static void WWWElseFileElseResourceSourcedReader(const std::string& url, WWWFormPtr form,
                                                     const std::string& hashable,
                                                     const std::string& resource,
                                                     SourcedStringReaderCallback callback,
                                                     bool skip_queue = false);
    // The cached image, else the network, else the built-in image `resource`;
    // the callback gets the image or null. Only a reply that decodes as a
    // picture is cached, and a cached copy that does not decode is fetched
    // again. `existingTexture`, when given, receives the data and is passed on.
    static void CacheElseWWWElseResourceTexture(const std::string& url, const std::string& resource,
                                                TextureCallback callback,
                                                TexturePtr existingTexture = nullptr);
    // Copies are written on background jobs (temporary file, flush, rename;
    // a failure keeps the old copy and is logged as "Error " + the reason).
    // Writes of one file land in the order they were made, and a read of the
    // cache after a failure waits, in later frames, for the writes of its file.
    // Copies being written or waited for:
    static int PendingCacheWrites();
    // Waits for every cache write to end. Never from the frame loop (Shutdown).
    static void FlushCacheWrites();
    // Cache file names: CacheDir() + Md5Sum(hashable), and for images
    // CacheDir() + Md5Sum(url) + "." + the URL's extension.
    static std::string CacheFileName(const std::string& hashable);
    static std::string CacheTextureFileName(const std::string& url);

    // ---- Background directory operations: the callback runs on the main
    // thread with nothing on success or the error text. ----
    using ErrorCallback = std::function<void(std::optional<std::string> error)>;
    static void AsyncMove(const std::string& src, const std::string& dst, ErrorCallback callback);
    static void AsyncDelete(const std::string& path, ErrorCallback callback);

    // At most `maxchars` characters (Unicode code points of the UTF-8 text);
    // with `ellipsis` and `maxchars` > 3 a cut text ends in "...".
    static std::string TruncateString(const std::string& str, int maxchars, bool ellipsis = true);

private:
    template <class F> static WWWFinishFunction asFinishFunction(F&& f) {
        if constexpr (std::is_void_v<std::invoke_result_t<F&, WWW&>>)
            return [g = std::forward<F>(f)](WWW& www) mutable -> TexturePtr {
                g(www);
                return nullptr;
            };
        else
            return WWWFinishFunction(std::forward<F>(f));
    }
    static void startPass(bool sendNow);
    static void startRequest(const std::shared_ptr<PendingWWWRequest>& request, bool sendNow);
    static void startWaiting(std::deque<std::shared_ptr<PendingWWWRequest>>& queue, int limit,
                             bool spareOne, bool sendNow);
};
