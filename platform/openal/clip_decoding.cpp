/*
 * Turns encoded audio into interleaved 16-bit PCM, for a whole clip at once or for a stream in
 * portions. A PcmReader pulls floats from a decoder, mixes them to the played channels and, when
 * the rates differ, sends them through a resampler; its callers convert the result to 16 bits.
 * DecodeClip follows that path to a DecodedClip, or copies 16-bit files that need no conversion,
 * and turns exceptions into error text. TopUp and DecodeSome follow it in steps while voices play.
 * Decoding runs without a lock held: the mutexes cover the exchange of results and progress, and
 * atomic flags end work early.
 */
#include "platform/openal/clip_decoding.h"

#include <algorithm>
#include <exception>

#include "platform/log.h"
#include "platform/openal/pcm.h"

namespace platform::openal {

namespace {

// Whole decodes look at their stop flag once per chunk, so this bounds how long a shutdown waits:
// at 48 kHz, 16384 frames are about a third of a second of audio.
constexpr std::int64_t kDecodeChunkFrames = 16384;
// What a reader decodes at a time ahead of its resampler: small, since every
// streamed voice has one.
constexpr std::int64_t kResampleChunkFrames = 4096;

std::string noAudio(const std::string& name, const std::string& why) {
    return "could not decode " + name + ": " + (why.empty() ? "no audio data" : why);
}

}  // namespace

// The resampler is made only when the two rates differ, and the other methods pick their path by
// whether it exists. On failure the decoder is destroyed along with the half-built reader.
std::unique_ptr<PcmReader> PcmReader::Open(std::unique_ptr<AudioDecoder> decoder, int channels,
                                           int rate, const std::string& name, std::string& error) {
    std::unique_ptr<PcmReader> r(new PcmReader);
    r->fileRate = decoder->Info().sampleRate;
    r->rate = rate > 0 ? rate : r->fileRate;
    r->channels = channels;
    r->frames = ResampledFrames(decoder->Info().frames, r->fileRate, r->rate);
    if (r->rate != r->fileRate) {
        std::string why;
        r->resampler = Resampler::Create(channels, r->fileRate, r->rate, &why);
        if (!r->resampler) {
            error = "could not decode " + name + ": cannot convert " + std::to_string(r->fileRate) +
                    " Hz to " + std::to_string(r->rate) + " Hz: " + why;
            return nullptr;
        }
    }
    r->decoder = std::move(decoder);
    return r;
}

std::int64_t PcmReader::readMapped(float* out, std::int64_t count) {
    const int fileChannels = decoder->Info().channels;
    if (fileChannels == channels) return decoder->Read(out, count);
    // Sized in the file's channels, not the played ones: 4096 frames of a six-channel file need
    // 24576 floats before they are mixed down.
    decoded.resize(static_cast<std::size_t>(count * fileChannels));
    std::int64_t got = decoder->Read(decoded.data(), count);
    if (got > 0) mixFrames(decoded.data(), fileChannels, channels, got, out);
    return std::max<std::int64_t>(got, 0);
}

std::int64_t PcmReader::Read(float* out, std::int64_t count, bool loop) {
    if (resampler) return readResampled(out, count, loop);
    std::int64_t done = 0;
    bool wrapped = false;
    while (done < count) {
        std::int64_t got = readMapped(out + done * channels, count - done);
        if (got > 0) {
            done += got;
            // Any audio clears the flag, so a clip shorter than the request may wrap several times
            // in one call: 300 frames looped into 1000 are read as 300, 300, 300 and 100.
            wrapped = false;
            continue;
        }
        // A second empty read right after wrapping means an empty clip.
        if (!loop || wrapped || !decoder->Seek(0)) break;
        wrapped = true;
    }
    return done;
}

// Starts a new pass for readResampled, which runs only when there is a resampler. The seek comes
// first, so a failure leaves the state of the current pass untouched.
bool PcmReader::rewind() {
    if (!decoder->Seek(0)) return false;
    resampler->Reset();
    mappedLeft = 0;
    passFrames = 0;
    inputEnded = false;
    return true;
}

// Each turn refills the input if it is used up, lets the resampler produce what fits, and counts
// the output in passFrames. That count, not the end of the file, closes a pass when the clip's
// length is known.
std::int64_t PcmReader::readResampled(float* out, std::int64_t count, bool loop) {
    std::int64_t done = 0;
    while (done < count) {
        if (frames > 0 && passFrames >= frames) {  // this pass is whole
            if (!loop || !rewind()) break;
            continue;
        }
        std::int64_t room = count - done;
        // Output stops exactly at the clip's length. With 48000 frames, 47900 delivered and 1024
        // wanted, room is 100; the next turn rewinds if looping and fills the other 924 from the
        // start.
        if (frames > 0) room = std::min(room, frames - passFrames);
        // New input is read only once the old chunk is used up, since the read overwrites `mapped`
        // from its beginning.
        if (mappedLeft == 0 && !inputEnded) {
            mapped.resize(static_cast<std::size_t>(kResampleChunkFrames * channels));
            mappedAt = 0;
            mappedLeft = static_cast<std::size_t>(readMapped(mapped.data(), kResampleChunkFrames));
            inputEnded = mappedLeft == 0;
        }
        // With the file at its end and no input left, a null input asks the resampler for the
        // frames it still holds.
        const bool draining = inputEnded && mappedLeft == 0;
        std::size_t taken = 0;
        const float* in = draining ? nullptr : mapped.data() + mappedAt * channels;
        auto made = static_cast<std::int64_t>(resampler->Process(
            in, mappedLeft, taken, out + done * channels, static_cast<std::size_t>(room)));
        mappedAt += taken;
        mappedLeft -= taken;
        done += made;
        passFrames += made;
        // Producing nothing is no sign of the end while input remains: the resampler may take
        // frames before it can give any back.
        if (made > 0 || !draining) continue;
        // The filter is empty: the pass is padded to the clip's length.
        if (frames > 0) {
            // Limited by both the pass and the caller's buffer. With 30 frames missing and space
            // for 1000, 30 silent ones are written and the check at the top of the loop then
            // closes the pass.
            std::int64_t pad = std::min(frames - passFrames, count - done);
            std::fill_n(out + done * channels, pad * channels, 0.0f);
            done += pad;
            passFrames += pad;
            continue;
        }
        // A file that did not give its length ends where its audio does.
        if (!loop || passFrames == 0 || !rewind()) break;
    }
    return done;
}

bool PcmReader::Seek(std::int64_t frame) {
    if (!resampler) return decoder->Seek(frame);
    // Converts to the file's rate, rounded to the nearest frame: frame 1000 at 48000 Hz in a 44100
    // Hz file is 918.75, and (44100000 + 24000) / 48000 gives 919.
    const std::int64_t fileFrame = (frame * fileRate + rate / 2) / rate;
    if (!decoder->Seek(fileFrame)) return false;
    resampler->Reset();
    mappedLeft = 0;
    // The pass counts as delivered up to here, so it still ends at the clip's length: after a seek
    // to 47000 of 48000 frames, 1000 remain.
    passFrames = frame;
    inputEnded = false;
    return true;
}

namespace {

// Decodes the whole of `reader` into interleaved 16-bit PCM. Returns false
// with `error` set when nothing decodes or `stop` was set; a decode that
// stops early otherwise keeps what it got and logs it.
bool decodeAll(PcmReader& reader, const std::string& name, std::vector<std::int16_t>& pcm,
               std::string& error, const std::atomic<bool>& stop) {
    const int channels = reader.Channels();
    std::vector<float> chunk(static_cast<std::size_t>(kDecodeChunkFrames * channels));
    pcm.reserve(static_cast<std::size_t>(std::max<std::int64_t>(reader.Frames(), 0) * channels));
    std::int64_t total = 0;
    while (!stop.load(std::memory_order_relaxed)) {
        std::int64_t got = reader.Read(chunk.data(), kDecodeChunkFrames, false);
        if (got <= 0) break;
        pcm.resize(static_cast<std::size_t>((total + got) * channels));
        // The reader has already mixed the channels, so the same count goes in and out and only
        // the sample format changes.
        convertFrames(chunk.data(), channels, channels, got, pcm.data() + total * channels);
        total += got;
    }
    // Tested before the total, so that a decode cut off by `stop` is reported as an error and not
    // handed on as a shorter clip.
    if (stop.load()) {
        error = "could not decode " + name + ": the audio output closed";
        return false;
    }
    if (total == 0) {
        error = noAudio(name, reader.Error());
        return false;
    }
    if (!reader.Error().empty())
        Log("Audio: " + name + ": decoding stopped early: " + reader.Error());
    return true;
}

// 16-bit sources at the mixer's rate, played with their own channels, are
// copied as they are.
bool decodeAllPcm16(AudioDecoder& decoder, const std::string& name, std::vector<std::int16_t>& pcm,
                    std::string& error, const std::atomic<bool>& stop) {
    const PcmInfo& info = decoder.Info();
    pcm.reserve(static_cast<std::size_t>(std::max<std::int64_t>(info.frames, 0) * info.channels));
    std::int64_t total = 0;
    while (!stop.load(std::memory_order_relaxed)) {
        // Up to the length the header gives (no regrowth), then a chunk at a time.
        std::int64_t want = info.frames > total ? std::min(info.frames - total, kDecodeChunkFrames)
                                                : kDecodeChunkFrames;
        pcm.resize(static_cast<std::size_t>((total + want) * info.channels));
        std::int64_t got = decoder.ReadPcm16(pcm.data() + total * info.channels, want);
        if (got <= 0) break;
        total += got;
    }
    // The last resize made room for frames that may not have come. The caller works out the clip's
    // length from this size, so the surplus has to go.
    pcm.resize(static_cast<std::size_t>(total * info.channels));
    if (stop.load()) {
        error = "could not decode " + name + ": the audio output closed";
        return false;
    }
    if (total == 0) {
        error = noAudio(name, decoder.Error());
        return false;
    }
    if (!decoder.Error().empty())
        Log("Audio: " + name + ": decoding stopped early: " + decoder.Error());
    return true;
}

// Decodes the first kStreamBlocks blocks of `reader` as the voice's stream would.
std::unique_ptr<StreamHead> decodeHead(std::unique_ptr<PcmReader> reader,
                                       const std::atomic<bool>& stop) {
    auto head = std::make_unique<StreamHead>();
    const int channels = reader->Channels();
    // At 48000 Hz a block is 6000 frames, so the head is 30000, read as 16384 and then 13616 when
    // the reads come back full.
    const std::int64_t want = std::int64_t(kStreamBlocks) * StreamBlockFrames(reader->Rate());
    std::vector<float> chunk(static_cast<std::size_t>(kDecodeChunkFrames * channels));
    head->pcm.resize(static_cast<std::size_t>(want * channels));
    while (head->frames < want && !stop.load(std::memory_order_relaxed)) {
        std::int64_t got =
            reader->Read(chunk.data(), std::min(want - head->frames, kDecodeChunkFrames), false);
        if (got <= 0) {
            // Set only by a read that gives nothing. A clip exactly as long as the head leaves it
            // false, and the next read from the reader finds the end.
            head->atEnd = true;
            break;
        }
        convertFrames(chunk.data(), channels, channels, got,
                      head->pcm.data() + head->frames * channels);
        head->frames += got;
    }
    head->pcm.resize(static_cast<std::size_t>(head->frames * channels));
    head->reader = std::move(reader);
    return head;
}

DecodedClip decode(AudioBytes bytes, const ClipOptions& options, int rate, StreamStart start,
                   const std::atomic<bool>& stop) {
    DecodedClip clip;
    auto decoder = AudioDecoder::Open(bytes, options.format, options.name, &clip.error);
    if (!decoder) return clip;
    const PcmInfo info = decoder->Info();
    clip.name = options.name;
    clip.format = decoder->Format();
    clip.channels = playedChannels(info.channels, options.spatial);
    clip.sampleRate = rate > 0 ? rate : info.sampleRate;
    // Worked out from the header's length. Whole clips replace it below with the count of frames
    // really decoded; streamed ones keep it.
    clip.frames = ResampledFrames(info.frames, info.sampleRate, clip.sampleRate);
    clip.spatial = options.spatial;
    clip.streamed = options.stream;
    clip.keepDecodedBytes = options.keepDecodedBytes;
    if (options.stream && start == StreamStart::Probe) {
        // Decode one block now so that a file whose audio data is broken fails here.
        std::vector<float> probe(static_cast<std::size_t>(1024 * info.channels));
        // Reads straight from the decoder, in the file's own channels and rate, because the
        // samples are thrown away. The decoder ends with this call and the clip keeps just the
        // encoded bytes.
        if (decoder->Read(probe.data(), 1024) <= 0) {
            clip.error = noAudio(options.name, decoder->Error());
            return clip;
        }
        clip.bytes = std::move(bytes);
        return clip;
    }
    if (!options.stream && clip.sampleRate == info.sampleRate && decoder->IsPcm16() &&
        info.channels == clip.channels) {
        if (!decodeAllPcm16(*decoder, options.name, clip.pcm, clip.error, stop)) clip.pcm = {};
        // The decoded data sets the length: 60000 values in stereo are 30000 frames. After a
        // failure the PCM is empty and this gives 0.
        clip.frames = static_cast<std::int64_t>(clip.pcm.size()) / clip.channels;
        return clip;
    }
    auto reader = PcmReader::Open(std::move(decoder), clip.channels, clip.sampleRate, options.name,
                                  clip.error);
    if (!reader) return clip;
    if (options.stream) {
        clip.head = decodeHead(std::move(reader), stop);
        if (clip.head->frames == 0) {
            // The reader belongs to the head by now, so its error is read before the head is
            // dropped.
            clip.error = noAudio(options.name, clip.head->reader->Error());
            clip.head.reset();
            return clip;
        }
        clip.bytes = std::move(bytes);
        return clip;
    }
    if (!decodeAll(*reader, options.name, clip.pcm, clip.error, stop)) {
        clip.pcm = {};
        return clip;
    }
    clip.frames = static_cast<std::int64_t>(clip.pcm.size()) / clip.channels;
    return clip;
}

}  // namespace

DecodedClip DecodeClip(AudioBytes bytes, const ClipOptions& options, int rate, StreamStart start,
                       const std::atomic<bool>& stop) {
    try {
        return decode(std::move(bytes), options, rate, start, stop);
    } catch (const std::exception& e) {  // e.g. no memory for a very long clip
        // A fresh clip carries the error, so nothing half decoded reaches the caller.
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
                       int rate, StreamStart start, const std::atomic<bool>& stop) {
    // Declared outside the try block because `read` writes its own reason into it, which is then
    // passed on as it stands. An empty `read` or null bytes without a reason get the general
    // message at the end.
    DecodedClip failed;
    try {
        AudioBytes bytes = read ? read(failed.error) : nullptr;
        if (bytes) return DecodeClip(std::move(bytes), options, rate, start, stop);
    } catch (const std::exception& e) {
        failed.error = e.what();
    } catch (...) {
        failed.error.clear();
    }
    if (failed.error.empty()) failed.error = "could not read " + options.name;
    return failed;
}

void StreamFeed::TopUp() {
    const int channels = reader->Channels();
    try {
        for (;;) {
            {
                std::scoped_lock lock(mutex);
                if (cancelled.load() || atEnd || static_cast<int>(ready.size()) >= want) break;
            }
            scratch.resize(static_cast<std::size_t>(blockFrames * channels));
            // Decoded without the lock, so the voice can go on taking ready blocks meanwhile.
            // `busy` is what keeps a second thread off the reader and `scratch`.
            const std::int64_t got = reader->Read(scratch.data(), blockFrames, loop);
            Block block;
            block.frames = static_cast<int>(got);
            block.pcm.resize(static_cast<std::size_t>(got * channels));
            convertFrames(scratch.data(), channels, channels, got, block.pcm.data());
            std::scoped_lock lock(mutex);
            // The count runs on when a looping reader wraps: starting from 0, the ninth block of
            // 6000 frames gets 48000 even if the clip is 48000 frames long.
            block.clipStart = nextFrame;
            nextFrame += got;
            if (got > 0) ready.push_back(std::move(block));
            if (got < blockFrames) atEnd = true;  // Read fills a block unless the clip is over
        }
    } catch (...) {  // no memory for a block: the voice plays what it has
        // Unwinding has already released any lock taken inside the loop, so locking again here
        // cannot deadlock.
        std::scoped_lock lock(mutex);
        atEnd = true;
    }
    std::scoped_lock lock(mutex);
    // Cleared last, on every way out, once this thread has finished with the reader.
    busy = false;
}

// `channels` is read from the member `reader`, which is declared, and so initialised, before it.
// The samples start out uninitialised: only those below `frames` may be read.
SharedPcm::SharedPcm(std::unique_ptr<PcmReader> from, std::int64_t totalFrames)
    : reader(std::move(from)), channels(reader->Channels()), total(totalFrames),
      pcm(new std::int16_t[static_cast<std::size_t>(totalFrames * channels)]) {}

// Moves `frames` but not the reader, so the reader must already stand just past what is appended.
// It must not overlap a DecodeSome, which keeps its own position and would overwrite the count.
void SharedPcm::Append(const std::int16_t* from, std::int64_t count, bool last) {
    std::scoped_lock lock(mutex);
    // Keeps the copy inside the allocation: with a total of 48000 and 30000 already there, 30000
    // more are cut to 18000.
    count = std::min(count, total - frames);
    std::copy_n(from, count * channels, pcm.get() + frames * channels);
    frames += count;
    done = done || last || frames >= total;
}

bool SharedPcm::DecodeSome(std::int64_t count) {
    bool finished = false;
    try {
        std::int64_t at = 0;
        {
            std::scoped_lock lock(mutex);
            at = frames;
            finished = done;
        }
        // With 30000 frames done, a count of 96000 and a total of 200000, the goal is 126000: five
        // chunks of 16384 and one of 14080.
        const std::int64_t goal = std::min(total, at + count);
        while (!finished && at < goal) {
            if (cancelled.load(std::memory_order_relaxed)) {
                finished = true;
                break;
            }
            const std::int64_t want = std::min(goal - at, kDecodeChunkFrames);
            scratch.resize(static_cast<std::size_t>(want * channels));
            const std::int64_t got = reader->Read(scratch.data(), want, false);
            if (got > 0)
                convertFrames(scratch.data(), channels, channels, got, pcm.get() + at * channels);
            at += got;
            std::scoped_lock lock(mutex);
            // Samples are written above the old `frames` without the lock, and the count rises
            // only afterwards, so a voice that stays below it never meets a half-written frame.
            frames = at;  // published a chunk at a time, for the voices close behind
            finished = got < want || at >= total;
        }
        // Covers a call that begins with everything decoded, where the loop does not run.
        finished = finished || at >= total;
    } catch (...) {  // what was decoded stays; the clip ends there
        finished = true;
    }
    std::scoped_lock lock(mutex);
    // Cancelling and exceptions end here too, so `done` can be set with fewer than `total` frames.
    if (finished) {
        done = true;
        busy = false;
    }
    return !finished;
}

// Both values are read under one lock: when `finished` is true, the returned count is the final
// one.
std::int64_t SharedPcm::Progress(bool& finished) {
    std::scoped_lock lock(mutex);
    finished = done;
    return frames;
}

ClipDecodeWorkers::ClipDecodeWorkers(int count) {
    // At least one thread, or submitted work would wait forever.
    for (int i = 0; i < std::max(count, 1); ++i)
        threads.emplace_back([this] { run(); });
}

ClipDecodeWorkers::~ClipDecodeWorkers() {
    {
        std::scoped_lock lock(mutex);
        // Set under the mutex, so a worker between testing its condition and falling asleep cannot
        // miss the wake-up. Decodes under way see the same flag as their `stop`.
        stopping = true;
        queue.clear();
        tasks.clear();
    }
    wake.notify_all();
    // Joined without the lock, which each worker needs once more before it can leave run().
    for (auto& t : threads)
        t.join();
}

std::uint64_t ClipDecodeWorkers::Submit(AudioDevice::ClipBytesReader read, ClipOptions options,
                                        int rate) {
    std::uint64_t ticket = 0;
    {
        std::scoped_lock lock(mutex);
        // Numbered under the same lock as the push, so tickets rise in queue order.
        ticket = nextTicket++;
        queue.push_back({ticket, std::move(read), std::move(options), rate});
    }
    wake.notify_one();
    return ticket;
}

// Results come in the order they finished: with two workers, ticket 2 may be listed before ticket
// 1. The caller matches them by ticket.
std::vector<std::pair<std::uint64_t, DecodedClip>> ClipDecodeWorkers::TakeFinished() {
    std::scoped_lock lock(mutex);
    return std::exchange(finished, {});
}

void ClipDecodeWorkers::Post(std::function<void()> task) {
    {
        std::scoped_lock lock(mutex);
        tasks.push_back(std::move(task));
    }
    wake.notify_one();
}

// The lock is held except while a task or decode runs. Tasks are looked at first on every turn, so
// a steady supply of them holds back the clip queue.
void ClipDecodeWorkers::run() {
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !queue.empty() || !tasks.empty(); });
        if (stopping) return;
        if (!tasks.empty()) {
            std::function<void()> task = std::move(tasks.front());
            tasks.pop_front();
            lock.unlock();
            // An exception leaving the task would escape the thread function and end the process.
            task();
            task = nullptr;  // what it holds goes before the lock is taken
            lock.lock();
            continue;
        }
        Job job = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        // A streamed clip made here is decoded ahead, so that its first voice
        // starts without decoding on the main thread.
        DecodedClip clip = DecodeClip(job.read, job.options, job.rate, StreamStart::Head, stopping);
        // Released before locking, as with a task, so that destroying whatever it captured cannot
        // hold up the other threads.
        job.read = nullptr;
        lock.lock();
        finished.emplace_back(job.ticket, std::move(clip));
    }
}

}  // namespace platform::openal
