#pragma once
// The thread that runs every HTTP transfer of the web requests: it waits in
// curl_multi_poll, receives bodies into buffers of its own and posts each
// ended transfer for the main thread to take. Private to the curl adapter.

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/web_request.h"

namespace platform::transfers {

// One HTTP transfer, shared by its request and the transfer thread. The main
// thread sets it up; once started, the easy handle and the receive state
// belong to the transfer thread until it posts the transfer as ended, after
// which only the main thread reads it. `body` is also read by the main thread
// under `bodyMutex` while the transfer runs, when a caller asks for a partial
// body.
struct Transfer {
    ~Transfer();

    CURL* easy = nullptr;
    WebRequestLimits limits;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string reason;
    bool tooLarge = false;
    std::string callbackError;
    const std::uint8_t* populatedBuffer = nullptr;
    size_t populatedTo = 0;  // pages of the body buffer mapped so far

    std::mutex bodyMutex;
    std::vector<std::uint8_t> body;
    std::atomic<size_t> received{0};
    std::atomic<curl_off_t> announced{-1};
    std::atomic<bool> disposed{false};

    // A body into a file (see WebBodyFile): the descriptor, opened by the
    // main thread, written by the transfer thread, handed back with the
    // ended transfer; the file's length when the transfer started; and,
    // once the final reply's headers are in, whether its body goes there
    // and at which offset.
    int fileFd = -1;
    std::string filePath;
    std::int64_t fileStart = 0;
    bool toFile = false;
    std::atomic<std::int64_t> fileOffset{0};
    curl_slist* headers = nullptr;
    // The validator candidates of the reply being received.
    std::string etag, lastModified;
    std::int64_t contentRangeStart = -1;

    // Written by the transfer thread before it posts the transfer as ended.
    std::string error;
    long status = 0;
    std::string validator;

    // Main thread only: the request to complete, null once it let go.
    WebRequest* owner = nullptr;
};

using TransferPtr = std::shared_ptr<Transfer>;

// Main thread: points the body and header callbacks of `t.easy` at `t`.
void setCallbacks(Transfer& t);
// Main thread: starts the transfer thread unless it runs and hands `t` to it.
void start(TransferPtr t);
// Main thread: asks the transfer thread to stop `t`, which may have ended.
void stop(TransferPtr t);
// Main thread: the transfers that ended since the last call, in the order
// they ended. A quick lock, never a wait for the transfer thread's work.
std::vector<TransferPtr> takeEnded();
// Any thread: something ended (a transfer, a file read) for the main thread.
void wakeMainThread();
// Main thread: waits until wakeMainThread() was called since the last
// takeEnded(), or until `until`; whether it was.
bool waitForEnded(std::chrono::steady_clock::time_point until);
// Main thread: lets the transfer thread go and waits for it, which closes the
// connections kept for reuse, and frees the buffers kept for reuse. Whether
// the thread ran.
bool stopThread();

// Keeps `buffer` for a later reply if the pool has room, else frees it. Any thread.
void giveBack(std::vector<std::uint8_t> buffer);
std::string tooLargeText(std::size_t limit);

}  // namespace platform::transfers
