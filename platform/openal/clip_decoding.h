#pragma once
// Decoding clips away from the main thread: what a clip is before the mixer
// has its buffer, and the worker threads that make it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio.h"

namespace platform::openal {

// A clip as decoding leaves it: everything but the mixer's buffer. Made on
// any thread without a call into OpenAL.
struct DecodedClip {
    std::string error;  // "could not decode NAME: reason"; nothing else is set then
    std::string name;
    AudioFormat format = AudioFormat::Unknown;
    int channels = 0, sampleRate = 0;  // as played
    std::int64_t frames = 0;
    bool streamed = false, spatial = false;
    AudioBytes bytes;               // streamed clips: the encoded file
    std::vector<std::int16_t> pcm;  // whole clips: interleaved, `channels` wide
};

// Opens `bytes` and decodes the whole clip, or for a streamed clip one block
// to prove that its audio decodes. Stops early, with an error, once `stop`
// is set. Any thread; throws nothing.
DecodedClip DecodeClip(AudioBytes bytes, const ClipOptions& options, const std::atomic<bool>& stop);
// The same with the bytes `read` returns.
DecodedClip DecodeClip(const AudioDevice::ClipBytesReader& read, const ClipOptions& options,
                       const std::atomic<bool>& stop);

// Worker threads decoding clips in the order they were asked for. The main
// thread submits and collects; the workers never touch OpenAL.
class ClipDecodeWorkers {
public:
    explicit ClipDecodeWorkers(int threads);
    // Stops the workers (a decode under way ends at its next chunk) and
    // drops whatever was not collected.
    ~ClipDecodeWorkers();
    ClipDecodeWorkers(const ClipDecodeWorkers&) = delete;
    ClipDecodeWorkers& operator=(const ClipDecodeWorkers&) = delete;

    // Queues a decode of the bytes `read` returns; returns its ticket (never 0).
    std::uint64_t Submit(AudioDevice::ClipBytesReader read, ClipOptions options);
    // The decodes finished since the last call, with their tickets.
    std::vector<std::pair<std::uint64_t, DecodedClip>> TakeFinished();

private:
    struct Job {
        std::uint64_t ticket;
        AudioDevice::ClipBytesReader read;
        ClipOptions options;
    };
    void run();

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;
    std::vector<std::pair<std::uint64_t, DecodedClip>> finished;
    std::uint64_t nextTicket = 1;
    std::atomic<bool> stopping{false};
    std::vector<std::thread> threads;  // last: they start once the rest exists
};

}  // namespace platform::openal
