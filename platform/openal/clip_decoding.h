#pragma once
// Decoding clips away from the main thread: what a clip is before the mixer
// has its buffer, and the worker threads that make it.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio.h"
#include "platform/clip.h"

namespace platform::openal {

// A stream's decode-ahead queue: five eighth-second blocks. Topped up once a
// frame, it holds at least half a second after every top-up, which rides out
// main-thread frames far longer than 24 fps ones; the queue and the block
// read back for LastOutputValues are all the decoded audio a stream keeps.
inline constexpr std::size_t kStreamBlocks = 5;
inline constexpr int kBlocksPerSecond = 8;
inline constexpr int kMinBlockFrames = 1024;  // at least one LastOutputValues window
inline int StreamBlockFrames(int sampleRate) {
    return std::max(sampleRate / kBlocksPerSecond, kMinBlockFrames);
}

// The start of a streamed clip decoded ahead, for the first voice that plays
// it from its start: a whole queue of blocks, and the decoder just past them.
struct StreamHead {
    std::unique_ptr<AudioDecoder> decoder;
    std::vector<std::int16_t> pcm;  // interleaved, the clip's played channels
    std::int64_t frames = 0;
    bool atEnd = false;  // the clip ended within the head
    std::int64_t bytes() const {
        return static_cast<std::int64_t>(pcm.size() * sizeof(std::int16_t));
    }
};

// A clip as decoding leaves it: everything but the mixer's buffer. Made on
// any thread without a call into OpenAL.
struct DecodedClip {
    std::string error;  // "could not decode NAME: reason"; nothing else is set then
    std::string name;
    AudioFormat format = AudioFormat::Unknown;
    int channels = 0, sampleRate = 0;  // as played
    std::int64_t frames = 0;
    bool streamed = false, spatial = false;
    AudioBytes bytes;                  // streamed clips: the encoded file
    std::vector<std::int16_t> pcm;     // whole clips: interleaved, `channels` wide
    std::unique_ptr<StreamHead> head;  // streamed clips decoded ahead, or null
};

// How far a decode goes into a streamed clip: one block to prove that its
// audio decodes, or its StreamHead.
enum class StreamStart { Probe, Head };

// Opens `bytes` and decodes the whole clip, or the start of a streamed one.
// Stops early, with an error, once `stop` is set. Any thread; throws nothing.
DecodedClip DecodeClip(AudioBytes bytes, const ClipOptions& options, StreamStart start,
                       const std::atomic<bool>& stop);
// The same with the bytes `read` returns.
DecodedClip DecodeClip(const AudioDevice::ClipBytesReader& read, const ClipOptions& options,
                       StreamStart start, const std::atomic<bool>& stop);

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
