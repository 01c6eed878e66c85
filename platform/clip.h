#pragma once
// Decoding and encoding of compressed audio held in memory: Ogg Vorbis, MP3
// and WAVE, with format detection for anything else. Any thread may use its
// own decoder; a decoder itself is not shared between threads.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class AudioFormat { Unknown, OggVorbis, Mp3, Wave };

using AudioBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// The format a file name suffix stands for (lower or upper case, no dot):
// "ogg"/"quor" Ogg Vorbis, "mp3"/"quor3" MP3, "wav"/"quorv" WAVE, else Unknown.
AudioFormat AudioFormatForExtension(std::string_view extension);
// "OGGVORBIS", "MPEG", "WAV" or "UNKNOWN" (the names the logs use).
std::string_view AudioFormatName(AudioFormat format);

struct PcmInfo {
    int channels = 0;
    int sampleRate = 0;
    std::int64_t frames = 0;  // length in sample frames (one value per channel)
};

// Streams PCM out of encoded bytes, which it shares (they stay alive while it does).
class AudioDecoder {
public:
    // Opens `bytes`. The format is detected from the content; `hint` is what the
    // caller expects (used when detection alone cannot tell, e.g. bare MPEG
    // frames). `name` appears in error texts. Returns null with `error` set to
    // "could not decode NAME: " + the decoder's own message.
    static std::unique_ptr<AudioDecoder> Open(AudioBytes bytes, AudioFormat hint,
                                              const std::string& name, std::string* error);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    const PcmInfo& Info() const { return info; }
    AudioFormat Format() const { return format; }
    // Reads up to `frames` frames of interleaved floats (-1..1) into `out`
    // (room for frames * channels). Returns the frames read: 0 at the end.
    std::int64_t Read(float* out, std::int64_t frames);
    // Whether the source holds 16-bit integer samples, which ReadPcm16 copies exactly.
    bool IsPcm16() const { return pcm16; }
    // Reads up to `frames` frames of interleaved 16-bit samples into `out`
    // (room for frames * channels). Returns the frames read: 0 at the end.
    std::int64_t ReadPcm16(std::int16_t* out, std::int64_t frames);
    // Moves to `frame` (0..frames). Returns false, with Error() set, when it cannot.
    bool Seek(std::int64_t frame);
    const std::string& Error() const { return error; }

private:
    struct Impl;
    explicit AudioDecoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl;
    PcmInfo info;
    AudioFormat format = AudioFormat::Unknown;
    bool pcm16 = false;
    std::string error;
};

struct EncodedAudio {
    std::vector<std::uint8_t> bytes;
    std::string error;  // empty on success
};

// Encodes interleaved floats as Ogg Vorbis, MP3 or 16-bit WAVE. `quality` 0..1
// (compressed formats only; higher is better and larger).
EncodedAudio EncodeAudio(std::span<const float> interleaved, int channels, int sampleRate,
                         AudioFormat format, double quality = 0.4);

}  // namespace platform
