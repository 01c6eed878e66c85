#pragma once
// One running web request (WWWCallback) with its attempts, and a request
// waiting in the queue (PendingWWWRequest). Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/request_slots.h"
#include "platform/image.h"
#include "platform/scene.h"
#include "platform/web_request.h"

using WWW = platform::WebRequest;
using WWWForm = platform::WebForm;
// Forms are compared by identity: two requests share a form only when they
// hold the same object.
using WWWFormPtr = std::shared_ptr<const WWWForm>;

// A picture as image callbacks receive it: the encoded bytes of the reply or
// file (PNG, JPEG) and the picture decoded from them (null when the bytes are
// not a picture the decoder knows).
struct Texture {
    std::vector<std::uint8_t> encoded;
    platform::Picture picture;
};
using TexturePtr = std::shared_ptr<Texture>;

class WWWCallback;
// Takes the finished request (successful or failed: see its Error()) and
// returns an image or null; the queue ignores what it returns.
using WWWFinishFunction = std::function<TexturePtr(WWW&)>;
using WWWStartAction = std::function<void(const std::shared_ptr<WWWCallback>&)>;

class WWWCallback : public std::enable_shared_from_this<WWWCallback> {
public:
    std::shared_ptr<WWW> www;  // null before the first attempt
    WWWFinishFunction callback;
    std::string url;
    WWWFormPtr form;
    bool cancelled = false;
    RequestKind kind = RequestKind::Catalogue;
    // Each attempt's deadline, minimum rate and body size.
    platform::WebRequestLimits limits;
    // A GET into a file: each attempt continues what the file holds.
    std::optional<platform::WebBodyFile> bodyFile;

    // Attempts a runner makes for one request (5).
    static int maxAttempts;

    // Creates a runner on `host` and starts it at once, outside the queues:
    // from the next frame it makes up to maxAttempts attempts and then calls
    // `callback` once (unless cancelled). It holds a request slot while it
    // runs. Its transfer advances while QuorvaneUtils' request host exists
    // (that host pumps every transfer). The kind comes from the URL and the
    // limits from the kind, unless given. With `sendNow` the first attempt is
    // sent at once instead (a slot handed over inside a frame's steps).
    static std::shared_ptr<WWWCallback>
    InitAndAddComponent(platform::SceneObject& host, const std::string& url, WWWFormPtr form,
                        WWWFinishFunction callback, std::optional<RequestKind> kind = std::nullopt,
                        std::optional<platform::WebRequestLimits> limits = std::nullopt,
                        bool sendNow = false,
                        std::optional<platform::WebBodyFile> bodyFile = std::nullopt);
    // Runs on the main thread right after a runner has ended and given its
    // slot back, in the same frame, so the queue can hand the slot on at once.
    static std::function<void()> onSlotFreed;
    ~WWWCallback();

    // Suppresses the finish function when the current attempt ends; a
    // transfer in flight is not aborted.
    void Cancel() { cancelled = true; }
    // True when no request exists yet or the current one has completed.
    bool IsDone() const { return !www || www->IsDone(); }
    // The attempt in progress, 1 to the retry limit (0 before the first).
    int Attempt() const { return attempt; }

private:
    WWWCallback() = default;
    void send();
    void completed();
    void end();
    void callFinish();
    void release();

    int attempt = 0;
    bool ended = false;       // the finish function ran, or was suppressed
    bool detached = false;    // the host went: the transfer ends unheard
    RequestSlots::Slot slot;  // held from creation until the runner is done
};

class PendingWWWRequest {
public:
    PendingWWWRequest(std::string url, WWWFormPtr form, WWWStartAction onStart,
                      WWWFinishFunction onFinish);

    std::string url;
    WWWFormPtr form;
    WWWFinishFunction _onFinish;
    std::vector<WWWFinishFunction> additionalOnFinishListeners;
    WWWStartAction onStart;
    bool removed = false;
    // From the URL unless the caller says; large kinds leave a slot free.
    RequestKind kind;
    // The caller's limits; the kind's own when not set.
    std::optional<platform::WebRequestLimits> limits;
    // Set: a GET whose body goes into this file (see platform::WebBodyFile).
    std::optional<platform::WebBodyFile> bodyFile;

    // Calls _onFinish, then every additional listener in order, each with
    // `www`; returns what _onFinish returned.
    TexturePtr onFinish(WWW& www);
    // Same URL (ordinal) and the same form object.
    bool Equals(const PendingWWWRequest& other) const;
    std::size_t GetHashCode() const;
    // Cancels the request: the queue drops it when it reaches it.
    void Remove() { removed = true; }
};
