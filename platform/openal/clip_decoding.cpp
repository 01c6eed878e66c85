/*
 * Turns encoded audio into a DecodedClip, either on the caller's thread or on a pool of workers.
 * Both DecodeClip overloads lead to decode, which opens a decoder and then decodes the whole clip,
 * the head of a stream, or one probe block of a stream. The workers take jobs from a queue, decode
 * with the mutex released, and leave results in `finished` until TakeFinished collects them. The
 * mutex guards the queue, the results and the ticket counter, while `stopping` both ends the
 * workers and serves as the stop flag their decodes poll.
 */
#include "platform/openal/clip_decoding.h"

#include <algorithm>
#include <exception>

#include "platform/log.h"
#include "platform/openal/pcm.h"

namespace platform::openal {

namespace {

// Also sets how often `stop` is looked at: 16384 frames are about a third of a second of audio at
// 48 kHz.
constexpr std::int64_t kDecodeChunkFrames = 16384;

// Decodes the whole of `decoder` into interleaved 16-bit PCM of `channels`.
// Returns false with `error` set when nothing decodes or `stop` was set; a
// decode that stops early otherwise keeps what it got and logs it.
bool decodeAll(AudioDecoder& decoder, int channels, const std::string& name,
               std::vector<std::int16_t>& pcm, std::string& error, const std::atomic<bool>& stop) {
    const PcmInfo& info = decoder.Info();
    // 16-bit sources played with their own channels are copied as they are;
    // everything else is read as floats and converted.
    const bool direct = decoder.IsPcm16() && info.channels == channels;
    std::vector<float> chunk(direct ? 0
                                    : static_cast<std::size_t>(kDecodeChunkFrames * info.channels));
    // A negative length counts as 0, since the cast to an unsigned size would turn it into an
    // enormous reserve.
    pcm.reserve(static_cast<std::size_t>(std::max<std::int64_t>(info.frames, 0) * channels));
    std::int64_t total = 0;
    while (!stop.load(std::memory_order_relaxed)) {
        // Up to the length the header gives (no regrowth), then a chunk at a time.
        std::int64_t want = info.frames > total ? std::min(info.frames - total, kDecodeChunkFrames)
                                                : kDecodeChunkFrames;
        // With full reads, a header length of 40000 gives requests of 16384, 16384 and 7232
        // frames, then one more of 16384 that ends the loop when it returns nothing.
        pcm.resize(static_cast<std::size_t>((total + want) * channels));
        // Taken after the resize, which may have moved the samples.
        std::int16_t* target = pcm.data() + total * channels;
        std::int64_t got =
            direct ? decoder.ReadPcm16(target, want) : decoder.Read(chunk.data(), want);
        if (got <= 0) break;
        if (!direct) convertFrames(chunk.data(), info.channels, channels, got, target);
        total += got;
    }
    // Cuts off the room made for frames the last read did not deliver.
    pcm.resize(static_cast<std::size_t>(total * channels));
    // A stop is an error even when frames were decoded, so a cut-off clip never passes for a whole
    // one.
    if (stop.load()) {
        error = "could not decode " + name + ": the audio output closed";
        return false;
    }
    if (total == 0) {
        error = "could not decode " + name + ": " +
                (decoder.Error().empty() ? "no audio data" : decoder.Error());
        return false;
    }
    if (!decoder.Error().empty())
        Log("Audio: " + name + ": decoding stopped early: " + decoder.Error());
    return true;
}

// Decodes the first kStreamBlocks blocks of `decoder` as the voice's stream
// would, in the clip's played `channels`.
std::unique_ptr<StreamHead> decodeHead(std::unique_ptr<AudioDecoder> decoder, int channels,
                                       int sampleRate, const std::atomic<bool>& stop) {
    auto head = std::make_unique<StreamHead>();
    const int inChannels = decoder->Info().channels;
    // At 48000 Hz a block is 6000 frames, so the head wants 30000; at 8000 Hz the 1024-frame
    // minimum applies and it wants 5120.
    const std::int64_t want = std::int64_t(kStreamBlocks) * StreamBlockFrames(sampleRate);
    std::vector<float> chunk(static_cast<std::size_t>(kDecodeChunkFrames * inChannels));
    head->pcm.resize(static_cast<std::size_t>(want * channels));
    while (head->frames < want && !stop.load(std::memory_order_relaxed)) {
        std::int64_t got =
            decoder->Read(chunk.data(), std::min(want - head->frames, kDecodeChunkFrames));
        // A failed read counts as the end too; a stop leaves atEnd false.
        if (got <= 0) {
            head->atEnd = true;
            break;
        }
        convertFrames(chunk.data(), inChannels, channels, got,
                      head->pcm.data() + head->frames * channels);
        head->frames += got;
    }
    head->pcm.resize(static_cast<std::size_t>(head->frames * channels));
    head->decoder = std::move(decoder);
    return head;
}

DecodedClip decode(AudioBytes bytes, const ClipOptions& options, StreamStart start,
                   const std::atomic<bool>& stop) {
    DecodedClip clip;
    auto decoder = AudioDecoder::Open(bytes, options.format, options.name, &clip.error);
    if (!decoder) return clip;
    clip.name = options.name;
    clip.format = decoder->Format();
    clip.channels = playedChannels(decoder->Info().channels, options.spatial);
    clip.sampleRate = decoder->Info().sampleRate;
    clip.frames = decoder->Info().frames;
    clip.spatial = options.spatial;
    clip.streamed = options.stream;
    if (options.stream && start == StreamStart::Head) {
        // decodeHead takes the decoder over, so the fields above are read from it first, and its
        // error is reached through the head from here on.
        clip.head = decodeHead(std::move(decoder), clip.channels, clip.sampleRate, stop);
        if (clip.head->frames == 0) {
            clip.error = "could not decode " + options.name + ": " +
                         (clip.head->decoder->Error().empty() ? "no audio data"
                                                              : clip.head->decoder->Error());
            clip.head.reset();
            return clip;
        }
        clip.bytes = std::move(bytes);
        return clip;
    }
    // The decoder and the probed frames are dropped on return; the clip keeps only its encoded
    // bytes and the figures from the header.
    if (options.stream) {
        // Decode one block now so that a file whose audio data is broken fails here.
        std::vector<float> probe(static_cast<std::size_t>(1024 * decoder->Info().channels));
        if (decoder->Read(probe.data(), 1024) <= 0) {
            clip.error = "could not decode " + options.name + ": " +
                         (decoder->Error().empty() ? "no audio data" : decoder->Error());
            return clip;
        }
        clip.bytes = std::move(bytes);
        return clip;
    }
    if (!decodeAll(*decoder, clip.channels, options.name, clip.pcm, clip.error, stop)) {
        // A failed clip carries no partial samples.
        clip.pcm = {};
        return clip;
    }
    // The decoded length replaces the header's: 88200 samples in stereo are 44100 frames.
    clip.frames = static_cast<std::int64_t>(clip.pcm.size()) / clip.channels;
    return clip;
}

}  // namespace

// An exception leaving a worker's thread function would end the program, so it becomes an error in
// a fresh clip instead.
DecodedClip DecodeClip(AudioBytes bytes, const ClipOptions& options, StreamStart start,
                       const std::atomic<bool>& stop) {
    try {
        return decode(std::move(bytes), options, start, stop);
    } catch (const std::exception& e) {  // e.g. no memory for a very long clip
        DecodedClip failed;
        failed.error = "could not decode " + options.name + ": " + e.what();
        return failed;
    } catch (...) {
        DecodedClip failed;
        failed.error = "could not decode " + options.name;
        return failed;
    }
}

DecodedClip DecodeClip(const AudioDevice::ClipBytesReader& read, const ClipOptions& options,
                       StreamStart start, const std::atomic<bool>& stop) {
    DecodedClip failed;
    try {
        // The reader may put its own reason in failed.error; a null reader, or null bytes without
        // a reason, gets the general message below.
        AudioBytes bytes = read ? read(failed.error) : nullptr;
        if (bytes) return DecodeClip(std::move(bytes), options, start, stop);
    } catch (const std::exception& e) {
        failed.error = e.what();
    } catch (...) {
        // Drops whatever the reader had written before it threw, so the general message is used.
        failed.error.clear();
    }
    if (failed.error.empty()) failed.error = "could not read " + options.name;
    return failed;
}

// A count of 0 or less still gives one thread, or submitted jobs would never run.
ClipDecodeWorkers::ClipDecodeWorkers(int count) {
    for (int i = 0; i < std::max(count, 1); ++i)
        threads.emplace_back([this] { run(); });
}

ClipDecodeWorkers::~ClipDecodeWorkers() {
    {
        std::scoped_lock lock(mutex);
        // Set under the mutex so that a worker between testing its condition and going to sleep
        // cannot miss the wake-up.
        stopping = true;
        queue.clear();
    }
    wake.notify_all();
    // Joined with the mutex free, because a worker needs it to leave its wait or to store its last
    // result.
    for (auto& t : threads)
        t.join();
}

std::uint64_t ClipDecodeWorkers::Submit(AudioDevice::ClipBytesReader read, ClipOptions options) {
    std::uint64_t ticket = 0;
    {
        std::scoped_lock lock(mutex);
        // Ticket and queue entry are made under one lock, so the queue stays in ticket order.
        ticket = nextTicket++;
        queue.push_back({ticket, std::move(read), std::move(options)});
    }
    wake.notify_one();
    return ticket;
}

// Results come in the order they finished, which with several workers can differ from ticket
// order.
std::vector<std::pair<std::uint64_t, DecodedClip>> ClipDecodeWorkers::TakeFinished() {
    std::scoped_lock lock(mutex);
    return std::exchange(finished, {});
}

void ClipDecodeWorkers::run() {
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !queue.empty(); });
        // Tested before the queue, so no new job starts once the workers are stopping.
        if (stopping) return;
        Job job = std::move(queue.front());
        queue.pop_front();
        // Decoding runs unlocked, so Submit, TakeFinished and the other workers do not wait for
        // it.
        lock.unlock();
        // A streamed clip made here is decoded ahead, so that its first voice
        // starts without decoding on the main thread.
        DecodedClip clip = DecodeClip(job.read, job.options, StreamStart::Head, stopping);
        job.read = nullptr;  // what it holds goes before the lock is taken
        lock.lock();
        finished.emplace_back(job.ticket, std::move(clip));
    }
}

}  // namespace platform::openal
