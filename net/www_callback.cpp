#include "net/www_callback.h"

#include <exception>

#include "platform/log.h"

using platform::Log;
using platform::RedactUrl;
using platform::Wait;

int WWWCallback::maxAttempts = 5;
std::function<void()> WWWCallback::onSlotFreed;

std::shared_ptr<WWWCallback>
WWWCallback::InitAndAddComponent(platform::SceneObject& host, const std::string& url,
                                 WWWFormPtr form, WWWFinishFunction callback,
                                 std::optional<RequestKind> kind,
                                 std::optional<platform::WebRequestLimits> limits, bool sendNow,
                                 std::optional<platform::WebBodyFile> bodyFile) {
    auto runner = std::shared_ptr<WWWCallback>(new WWWCallback());
    runner->url = url;
    runner->bodyFile = std::move(bodyFile);
    runner->form = std::move(form);
    runner->callback = std::move(callback);
    runner->kind = kind.value_or(RequestKindForUrl(url));
    runner->limits = limits.value_or(TransferLimits::For(runner->kind));
    runner->slot = RequestSlots::Acquire(runner->kind);
    Log("WWWCallback::InitAndAddComponent: request url=" + RedactUrl(url));
    if (sendNow) {
        runner->attempt = 1;
        runner->send();
    }
    // The task owns the runner until it has ended; destroying the host ends
    // the task, and the runner then lets its transfer end unheard.
    struct Attached {
        std::weak_ptr<WWWCallback> runner;
        ~Attached() {
            if (auto r = runner.lock()) r->detached = true;
        }
    };
    auto attached = std::make_shared<Attached>();
    attached->runner = runner;
    host.StartTask([runner, attached, first = !sendNow]() mutable -> Wait {
        if (first) {
            first = false;
            runner->attempt = 1;
            runner->send();
        }
        if (runner->ended) return Wait::Finished();
        return Wait::For([r = runner.get()] { return r->ended; });
    });
    return runner;
}

WWWCallback::~WWWCallback() {
    release();
}

void WWWCallback::send() {
    // What the failed attempt put in the body file came with its reply's
    // validator: the next attempt continues it only if the file is unchanged.
    if (www && bodyFile && www->StatusCode() < 400 && www->Received() > 0 &&
        !www->Validator().empty())
        bodyFile->ifRange = www->Validator();
    if (www) www->Dispose();
    if (form)
        www = WWW::Post(url, *form, limits);
    else
        www = bodyFile ? WWW::Get(url, limits, *bodyFile) : WWW::Get(url, limits);
    Log("WWWCallback::Start: sending request url=" + RedactUrl(url) +
        " attempt=" + std::to_string(attempt));
    // The attempt's end is handled inside the pump that completes it, so the
    // slot is handed on at once, between frames too.
    www->OnDone([weak = weak_from_this()] {
        if (auto r = weak.lock(); r && !r->detached && !r->ended) r->completed();
    });
}

void WWWCallback::completed() {
    if (cancelled) {
        Log("WWWCallback::Start: cancelled request url=" + RedactUrl(url));
        www->Dispose();
        www.reset();
        return end();
    }
    if (www && www->Error().empty()) {
        Log("WWWCallback::Start: successful request url=" + RedactUrl(url) +
            " attempt=" + std::to_string(attempt) + " cancelled=False");
        callFinish();
        return end();
    }
    std::string error = www ? www->Error() : "WWW object is null";
    if (attempt < maxAttempts) {
        Log("WWWCallback::Start: will retry failed download url=" + RedactUrl(url) +
            " error=" + error);
        ++attempt;
        return send();
    }
    Log("WWWCallback::Start: download failed, retries exceeded url=" + RedactUrl(url) +
        " attempt=" + std::to_string(attempt) + " error=" + error);
    callFinish();
    end();
}

// The runner is done: its slot is free for the next request.
void WWWCallback::end() {
    release();
    ended = true;
    if (onSlotFreed) onSlotFreed();
}

// Runs the finish function once and frees the reply: handlers copy what they keep.
void WWWCallback::callFinish() {
    if (callback && www) {
        try {
            callback(*www);
        } catch (const std::exception& e) {
            Log("WWWCallback::Start: handler failed url=" + RedactUrl(url) + ": " + e.what());
        }
    }
    if (www) www->Dispose();
}

void WWWCallback::release() {
    slot.Release();
}

// kind is computed from the member url, not from u, which has been moved from; this relies on url
// being declared before kind.
PendingWWWRequest::PendingWWWRequest(std::string u, WWWFormPtr f, WWWStartAction start,
                                     WWWFinishFunction finish)
    : url(std::move(u)), form(std::move(f)), _onFinish(std::move(finish)),
      onStart(std::move(start)), kind(RequestKindForUrl(url)) {}

TexturePtr PendingWWWRequest::onFinish(WWW& www) {
    // A listener may queue more requests; copy so appending cannot invalidate the loop.
    auto listeners = additionalOnFinishListeners;
    // Every handler gets the body, whichever of them takes it first.
    www.ShareBody(1 + int(listeners.size()));
    TexturePtr result = _onFinish ? _onFinish(www) : nullptr;
    for (auto& listener : listeners)
        if (listener) listener(www);
    return result;
}

bool PendingWWWRequest::Equals(const PendingWWWRequest& other) const {
    return url == other.url && form == other.form;
}

// Agrees with Equals, since equal requests have equal URLs. Requests with one URL but different
// forms share a hash and are told apart by Equals.
std::size_t PendingWWWRequest::GetHashCode() const {
    return std::hash<std::string>{}(url);
}
