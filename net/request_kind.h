#pragma once
// What a request fetches decides its limits: catalogue replies and pictures
// are small and must come quickly; sample and soundset files may be large
// and slow but must keep moving. Main thread only.

#include <string>

#include "platform/web_request.h"

enum class RequestKind {
    Catalogue,  // XML and other service replies, documents
    Picture,    // cover and background images
    File,       // samples and soundset archives
};

// The kind of `url` by the extension of its path: pictures and audio or
// archive files; anything else is a catalogue reply.
RequestKind RequestKindForUrl(const std::string& url);

// Large requests may not take the last free request slot.
inline bool IsLargeRequest(RequestKind kind) {
    return kind == RequestKind::File;
}

// The limits each kind of request gets unless its caller gives its own.
// Tests shorten them; the defaults are in request_kind.cpp.
struct TransferLimits {
    static platform::WebRequestLimits& For(RequestKind kind);
    // Puts every kind back to its default.
    static void Reset();
};
