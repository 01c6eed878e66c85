#pragma once
// Web requests: GET and form POST over HTTP(S), and reads of "file://" paths.
// A request runs without blocking the caller; its state changes only inside
// PumpWebRequests(), which the main thread calls once per frame, so every
// completion is seen in the frame loop. Main thread only.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Named text fields of a form POST, sent URL-encoded in insertion order.
struct WebForm {
    std::vector<std::pair<std::string, std::string>> fields;
    void AddField(std::string name, std::string value) {
        fields.emplace_back(std::move(name), std::move(value));
    }
};

// The limits of one request; 0 means no limit.
struct WebRequestLimits {
    // The whole transfer, from connecting to the last byte.
    double deadlineSecs = 0;
    // Fails a transfer whose average rate stays below `minBytesPerSec` for
    // `rateWindowSecs` (whole seconds, at least 1); without a window the
    // stall rule of WebRequestTimeouts applies.
    double minBytesPerSec = 0;
    double rateWindowSecs = 0;
    // A larger body, announced or received, fails the request; a local file
    // larger than this is not read.
    std::size_t maxBodyBytes = 0;
};

// A GET whose body goes into a file rather than memory, continuing what the
// file already holds. Each attempt opens `path` (creating it) and asks for
// the bytes from its current length on ("Range"), with `ifRange` as the
// validator ("If-Range": a strong entity tag, quoted, or an HTTP date) when
// given. A 206 reply whose range starts there is appended; a 200 reply (the
// server ignored the range, or the file changed) replaces what the file
// held; a 416 reply empties the file, so the next attempt starts over. An
// error reply's body is kept in memory, never in the file. A transfer that
// fails half way leaves what arrived in the file. maxBodyBytes limits the
// file's whole length.
struct WebBodyFile {
    std::string path;
    std::string ifRange;
};

// The body of a finished GET into a file: its path, its length, the offset
// this reply's bytes were appended at (0: the file was written from the
// start) and a descriptor open for reading it, which stays valid while this
// object lives even when the path is renamed or removed.
struct ReceivedFile {
    std::string path;
    std::int64_t size = 0;
    std::int64_t resumedFrom = 0;
    int fd = -1;
    ReceivedFile() = default;
    ReceivedFile(const ReceivedFile&) = delete;
    ReceivedFile& operator=(const ReceivedFile&) = delete;
    ~ReceivedFile();
};

class WebRequest : public std::enable_shared_from_this<WebRequest> {
public:
    virtual ~WebRequest() = default;

    // Starts a GET of `url` ("http://", "https://" or "file://" followed by the
    // path of a regular file, which is read on a worker thread).
    static std::shared_ptr<WebRequest> Get(const std::string& url,
                                           const WebRequestLimits& limits = {});
    // Starts a GET of an "http://" or "https://" `url` into `body` (see WebBodyFile).
    static std::shared_ptr<WebRequest> Get(const std::string& url, const WebRequestLimits& limits,
                                           const WebBodyFile& body);
    // Starts a POST of `form` as "application/x-www-form-urlencoded".
    static std::shared_ptr<WebRequest> Post(const std::string& url, const WebForm& form,
                                            const WebRequestLimits& limits = {});

    const std::string& Url() const { return url; }
    // True once the transfer ended, successfully or not (or was disposed).
    bool IsDone() const { return done; }
    // "" on success; otherwise the reason: HTTP status 400 or more, a refused
    // connection, a time-out, a transfer too slow or too large, a dropped
    // transfer, an unreadable file or one that is not a regular file.
    const std::string& Error() const { return error; }
    // HTTP status of the reply, 0 when none was received (and for files).
    long StatusCode() const { return status; }
    // Received fraction of the announced size, 0 to 1 (0 while the size is
    // unknown, 1 once done). For a body file, of the file's whole length.
    virtual float Progress() const = 0;
    // Body bytes this request has received, as of the last pump; for a body
    // file, the file's length (what it held before included).
    virtual std::int64_t Received() const = 0;
    // The reply's strong validator for a later If-Range: its entity tag
    // unless weak, else its Last-Modified date; "" when it sent neither.
    // Known once done.
    const std::string& Validator() const { return validator; }
    // The body file of a GET into a file, once done without an error; null
    // otherwise. Shared: every holder may read it.
    const std::shared_ptr<const ReceivedFile>& BodyFile() const { return bodyFile; }
    // The reply body received as of the last pump (all of it once done).
    const std::vector<std::uint8_t>& Bytes() const {
        catchUpBody();
        return bytes;
    }
    std::string Text() const {
        const auto& b = Bytes();
        return std::string(b.begin(), b.end());
    }
    // Hands the received body over without copying once done (a running
    // transfer hands over what it received so far); Bytes() is empty afterwards.
    // While more holders share the body (ShareBody), each but the last gets
    // a copy.
    std::vector<std::uint8_t> TakeBytes() {
        catchUpBody();
        if (bodyHolders > 1) {
            --bodyHolders;
            return bytes;
        }
        return std::exchange(bytes, {});
    }
    // The finished request is handed to `holders` handlers in turn, each of
    // which may take the body.
    void ShareBody(int holders) { bodyHolders = holders; }
    // Runs `done` once, inside the PumpWebRequests() that completes the
    // request (after that pump has taken every ended transfer), or at the
    // next pump when it is done already. Not for a disposed request.
    void OnDone(std::function<void()> done);
    // The pump's side of OnDone: runs the callback once the request is done.
    void RunOnDone();
    // Stops the transfer if it still runs and frees its buffers. The request
    // then reads as done; a disposed request that had not ended has the error
    // "disposed".
    virtual void Dispose() = 0;

protected:
    explicit WebRequest(std::string u) : url(std::move(u)) {}
    std::string url;
    bool done = false;
    std::string error;
    long status = 0;
    std::string validator;
    std::shared_ptr<const ReceivedFile> bodyFile;
    int bodyHolders = 1;
    std::function<void()> onDone;
    // A transfer still running may receive elsewhere and bring `bytes` up to
    // what the last pump saw only when a caller looks; a done request holds
    // its whole body here.
    virtual void catchUpBody() const {}
    mutable std::vector<std::uint8_t> bytes;
};

// Advances every transfer in flight as far as it can go without waiting and
// completes the ones that ended. Main thread, once per frame.
void PumpWebRequests();
// Number of requests started and not yet done.
int ActiveWebRequests();
// Waits until a transfer or file read has ended since the last pump, or
// until `until`; whether one has (a PumpWebRequests() then completes it).
// Lets the frame loop complete requests between frames instead of sleeping.
bool WaitForWebRequests(std::chrono::steady_clock::time_point until);
// Closes the connections kept open for reuse and frees the reply buffers kept
// for reuse, when no transfer runs (at shutdown, so servers see the client
// go). Returns whether it closed connections.
bool CloseIdleWebConnections();

// Limits applied to requests started afterwards: a connection not made within
// `connectSecs`, or a transfer receiving nothing for `stallSecs`, fails with
// a time-out.
struct WebRequestTimeouts {
    double connectSecs = 30;
    double stallSecs = 60;
};
void SetWebRequestTimeouts(const WebRequestTimeouts& timeouts);
WebRequestTimeouts GetWebRequestTimeouts();

// Percent-encodes `text` for use in a URL query (RFC 3986 unreserved kept).
std::string EscapeURL(std::string_view text);

}  // namespace platform
