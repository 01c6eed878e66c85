#pragma once
// Decoding clips away from the main thread: what a clip is before the mixer
// has its buffer, the reader that turns a file into the PCM the mixer plays
// (its channels, at the mixer's rate), the decode-ahead feed of a streamed
// voice, and the worker threads that run them.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio.h"
#include "platform/clip.h"
#include "platform/resampler.h"

namespace platform::openal {

// A stream's decode-ahead queue: five eighth-second blocks. Topped up once a
// frame, it holds at least half a second after every top-up, which rides out
// main-thread frames far longer than 24 fps ones; the queue, a block or two
// decoded ahead and the block read back for LastOutputValues are all the
// decoded audio a stream keeps.
inline constexpr std::size_t kStreamBlocks = 5;
inline constexpr int kBlocksPerSecond = 8;
inline constexpr int kMinBlockFrames = 1024;  // at least one LastOutputValues window
inline int StreamBlockFrames(int sampleRate) {
    return std::max(sampleRate / kBlocksPerSecond, kMinBlockFrames);
}

// A decoder's audio as a clip plays it: in the clip's played channels and at
// the mixer's rate (converted on the way when the file has another). Each
// pass through the clip is exactly Frames() long, so a looping voice and a
// whole clip played in a loop hear the same samples. One thread at a time.
class PcmReader {
public:
    // Null, with the reason in `error`, when the rate cannot be converted.
    static std::unique_ptr<PcmReader> Open(std::unique_ptr<AudioDecoder> decoder, int channels,
                                           int rate, const std::string& name, std::string& error);
    int Channels() const { return channels; }
    int Rate() const { return rate; }
    // The clip's length at Rate() (0: the file does not say).
    std::int64_t Frames() const { return frames; }
    bool Resamples() const { return resampler != nullptr; }
    // Reads up to `count` frames into `out` (count * Channels() floats); a
    // looping reader goes on from the start at the end. Returns the frames
    // read: 0 at the end.
    std::int64_t Read(float* out, std::int64_t count, bool loop);
    // Moves to clip frame `frame` (at Rate()). False, with Error() set, when
    // the file cannot seek.
    bool Seek(std::int64_t frame);
    const std::string& Error() const { return decoder->Error(); }

private:
    PcmReader() = default;
    // Decoded frames in the played channels at the file's rate, straight into `out`.
    std::int64_t readMapped(float* out, std::int64_t count);
    std::int64_t readResampled(float* out, std::int64_t count, bool loop);
    bool rewind();

    std::unique_ptr<AudioDecoder> decoder;
    std::unique_ptr<Resampler> resampler;
    int channels = 0, rate = 0, fileRate = 0;
    std::int64_t frames = 0;
    std::vector<float> decoded;   // a chunk in the file's channels
    std::vector<float> mapped;    // a chunk in the played channels, for the resampler
    std::size_t mappedAt = 0;     // first frame of `mapped` not yet taken
    std::size_t mappedLeft = 0;   // frames of `mapped` not yet taken
    std::int64_t passFrames = 0;  // frames delivered in this pass through the clip
    bool inputEnded = false;      // the file is read to its end in this pass
};

// The start of a streamed clip decoded ahead, for the first voice that plays
// it from its start: a whole queue of blocks, and the reader just past them.
struct StreamHead {
    std::unique_ptr<PcmReader> reader;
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
    int channels = 0, sampleRate = 0;  // as played: the mixer's rate
    std::int64_t frames = 0;
    bool streamed = false, spatial = false;
    std::int64_t keepDecodedBytes = 0;  // streamed clips: ClipOptions::keepDecodedBytes
    AudioBytes bytes;                   // streamed clips: the encoded file
    std::vector<std::int16_t> pcm;      // whole clips: interleaved, `channels` wide
    std::unique_ptr<StreamHead> head;   // streamed clips decoded ahead, or null
};

// How far a decode goes into a streamed clip: one block to prove that its
// audio decodes, or its StreamHead.
enum class StreamStart { Probe, Head };

// Opens `bytes` and decodes the whole clip, or the start of a streamed one,
// at `rate` hertz (0: the file's own). Stops early, with an error, once
// `stop` is set. Any thread; throws nothing.
DecodedClip DecodeClip(AudioBytes bytes, const ClipOptions& options, int rate, StreamStart start,
                       const std::atomic<bool>& stop);
// The same with the bytes `read` returns.
DecodedClip DecodeClip(const AudioDevice::ClipBytesReader& read, const ClipOptions& options,
                       int rate, StreamStart start, const std::atomic<bool>& stop);

// The decoding side of one streamed voice: blocks of 16-bit PCM decoded
// ahead by whichever thread tops it up (a worker for the system output, the
// rendering thread for the memory output), taken by the voice on the main
// thread. Shared by the voice and a worker's task; `mutex` guards what the
// two exchange, and only the thread inside TopUp touches the reader.
struct StreamFeed {
    struct Block {
        std::vector<std::int16_t> pcm;
        std::int64_t clipStart = 0;  // clip frame of its first value
        int frames = 0;
    };
    std::unique_ptr<PcmReader> reader;
    bool loop = false;
    int blockFrames = 0;
    std::vector<float> scratch;  // the reader's floats for one block

    std::mutex mutex;
    std::deque<Block> ready;     // decoded, not yet taken
    std::int64_t nextFrame = 0;  // clip frame of the next block decoded
    int want = 0;                // blocks to hold ready
    bool busy = false;           // a top-up is queued or running
    bool atEnd = false;          // the reader has delivered its last block
    std::atomic<bool> cancelled{false};

    // Decodes blocks until `want` are ready, the clip ends or the feed is
    // cancelled. One thread at a time (`busy`); throws nothing.
    void TopUp();
};

// The whole of a streamed clip decoded once for every voice that plays it
// (clips that fit ClipOptions::keepDecodedBytes): one thread decodes ahead
// of the voices, which take their blocks straight from what is decoded.
// `mutex` guards the progress; decoded frames never change or move.
struct SharedPcm {
    SharedPcm(std::unique_ptr<PcmReader> reader, std::int64_t totalFrames);
    std::unique_ptr<PcmReader> reader;  // only the thread inside DecodeSome touches it
    const int channels;
    const std::int64_t total;  // the clip's frames
    // The clip's room, allocated once: pages are touched as they are decoded.
    std::unique_ptr<std::int16_t[]> pcm;
    std::vector<float> scratch;  // the decoding thread's

    std::mutex mutex;
    std::int64_t frames = 0;  // decoded so far
    bool done = false;        // nothing more will be decoded
    bool busy = false;        // a decode is queued or running
    std::atomic<bool> cancelled{false};

    // Appends `count` frames of 16-bit PCM decoded elsewhere (a clip's
    // start); `last`: the clip ends there.
    void Append(const std::int16_t* from, std::int64_t count, bool last);
    // Decodes up to `count` more frames; true while there is more to decode
    // (and `busy` stays set), false once done. One thread at a time; throws nothing.
    bool DecodeSome(std::int64_t count);
    // Frames decoded so far, and whether that is all there will be.
    std::int64_t Progress(bool& finished);
};

// What a decode task of a SharedPcm does at a time on a worker: two seconds,
// so that other voices' top-ups get their turn.
inline constexpr double kSharedDecodeSecs = 2;

// Worker threads decoding clips in the order they were asked for, and
// running tasks (stream top-ups) ahead of them. The main thread submits and
// collects; the workers never touch OpenAL.
class ClipDecodeWorkers {
public:
    explicit ClipDecodeWorkers(int threads);
    // Stops the workers (a decode under way ends at its next chunk) and
    // drops whatever was not collected or run.
    ~ClipDecodeWorkers();
    ClipDecodeWorkers(const ClipDecodeWorkers&) = delete;
    ClipDecodeWorkers& operator=(const ClipDecodeWorkers&) = delete;

    // Queues a decode of the bytes `read` returns at `rate` hertz; returns
    // its ticket (never 0).
    std::uint64_t Submit(AudioDevice::ClipBytesReader read, ClipOptions options, int rate);
    // The decodes finished since the last call, with their tickets.
    std::vector<std::pair<std::uint64_t, DecodedClip>> TakeFinished();
    // Runs `task` on a worker before any clip decode still waiting; it must
    // not throw.
    void Post(std::function<void()> task);

private:
    struct Job {
        std::uint64_t ticket;
        AudioDevice::ClipBytesReader read;
        ClipOptions options;
        int rate;
    };
    void run();

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    std::deque<Job> queue;
    std::vector<std::pair<std::uint64_t, DecodedClip>> finished;
    std::uint64_t nextTicket = 1;
    std::atomic<bool> stopping{false};
    std::vector<std::thread> threads;  // last: they start once the rest exists
};

}  // namespace platform::openal
