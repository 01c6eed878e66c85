// libsndfile behind platform/clip.h: decoding from memory through
// sf_open_virtual, encoding into memory the same way.

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/clip.h"

namespace platform {

namespace {

// A read/write cursor over bytes in memory, as libsndfile's virtual I/O wants
// it. The callbacks are noexcept: nothing may unwind through libsndfile, so a
// failed write reports a short count and leaves the reason here.
struct MemoryFile {
    const std::vector<std::uint8_t>* readBytes = nullptr;
    std::vector<std::uint8_t>* writeBytes = nullptr;
    sf_count_t pos = 0;
    bool outOfMemory = false;  // a write came up short for want of memory

    sf_count_t size() const {
        return static_cast<sf_count_t>(writeBytes ? writeBytes->size() : readBytes->size());
    }
    const std::uint8_t* data() const { return writeBytes ? writeBytes->data() : readBytes->data(); }
};

sf_count_t memLength(void* user) noexcept {
    return static_cast<MemoryFile*>(user)->size();
}

sf_count_t memSeek(sf_count_t offset, int whence, void* user) noexcept {
    auto* f = static_cast<MemoryFile*>(user);
    sf_count_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size() : 0;
    sf_count_t target = base + offset;
    if (target < 0) return -1;
    f->pos = target;
    return f->pos;
}

sf_count_t memRead(void* out, sf_count_t count, void* user) noexcept {
    auto* f = static_cast<MemoryFile*>(user);
    sf_count_t n = std::clamp<sf_count_t>(f->size() - f->pos, 0, count);
    if (n > 0) std::memcpy(out, f->data() + f->pos, static_cast<size_t>(n));
    f->pos += n;
    return n;
}

sf_count_t memWrite(const void* in, sf_count_t count, void* user) noexcept {
    auto* f = static_cast<MemoryFile*>(user);
    if (!f->writeBytes || count <= 0) return 0;
    auto end = static_cast<size_t>(f->pos + count);
    try {
        if (f->writeBytes->size() < end) f->writeBytes->resize(end);
    } catch (...) {  // std::bad_alloc, std::length_error
        f->outOfMemory = true;
        return 0;
    }
    std::memcpy(f->writeBytes->data() + f->pos, in, static_cast<size_t>(count));
    f->pos += count;
    return count;
}

sf_count_t memTell(void* user) noexcept {
    return static_cast<MemoryFile*>(user)->pos;
}

SF_VIRTUAL_IO memoryIo() {
    return {memLength, memSeek, memRead, memWrite, memTell};
}

int toSndfileFormat(AudioFormat format) {
    switch (format) {
    case AudioFormat::OggVorbis:
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case AudioFormat::Mp3:
        return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    case AudioFormat::Wave:
        return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    case AudioFormat::Unknown:
        break;
    }
    return 0;
}

AudioFormat fromSndfileFormat(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_OGG:
        return AudioFormat::OggVorbis;
    case SF_FORMAT_MPEG:
        return AudioFormat::Mp3;
    case SF_FORMAT_WAV:
        return AudioFormat::Wave;
    default:
        return AudioFormat::Unknown;
    }
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

AudioFormat AudioFormatForExtension(std::string_view extension) {
    std::string ext = lower(extension);
    if (ext == "ogg" || ext == "quor") return AudioFormat::OggVorbis;
    if (ext == "mp3" || ext == "quor3") return AudioFormat::Mp3;
    if (ext == "wav" || ext == "quorv") return AudioFormat::Wave;
    return AudioFormat::Unknown;
}

std::string_view AudioFormatName(AudioFormat format) {
    switch (format) {
    case AudioFormat::OggVorbis:
        return "OGGVORBIS";
    case AudioFormat::Mp3:
        return "MPEG";
    case AudioFormat::Wave:
        return "WAV";
    case AudioFormat::Unknown:
        break;
    }
    return "UNKNOWN";
}

// Whether `b`, if it is an Ogg Vorbis or Opus stream, holds all of the
// codec's header packets (three for Vorbis, two for Opus). libsndfile 1.2
// leaks its Vorbis state (about 5.8 KB) when a stream ends inside them, so
// such a stream is refused before it gets there. Other data passes.
bool oggHeadersComplete(const std::vector<std::uint8_t>& b) {
    auto at = [&](std::size_t pos, const char* text) {
        std::size_t n = std::strlen(text);
        return pos + n <= b.size() && std::memcmp(b.data() + pos, text, n) == 0;
    };
    if (!at(0, "OggS")) return true;
    constexpr std::size_t kPageHeader = 27;  // up to and with the segment count
    int needed = 0, ended = 0;
    std::size_t page = 0;
    while (needed == 0 || ended < needed) {
        if (page + kPageHeader > b.size()) return false;
        if (!at(page, "OggS")) return true;  // not a stream we can follow: libsndfile decides
        std::size_t segments = b[page + 26], body = page + kPageHeader + segments;
        if (body > b.size()) return false;
        if (needed == 0) {
            if (at(body, "\x01vorbis"))
                needed = 3;
            else if (at(body, "OpusHead"))
                needed = 2;
            else
                return true;
        }
        std::size_t length = 0;
        for (std::size_t i = 0; i < segments; ++i) {
            std::uint8_t lacing = b[page + kPageHeader + i];
            length += lacing;
            if (lacing < 255) ++ended;  // a lacing value under 255 ends a packet
        }
        if (body + length > b.size()) return false;
        page = body + length;
    }
    return true;
}

struct AudioDecoder::Impl {
    AudioBytes bytes;
    MemoryFile file;
    SF_VIRTUAL_IO io = memoryIo();
    SNDFILE* sf = nullptr;
    ~Impl() {
        if (sf) sf_close(sf);
    }

    // Opens with detection first; a hinted MP3 without a tag or sync that the
    // detector recognises is tried again as MPEG explicitly.
    bool open(AudioFormat hint, SF_INFO& sfInfo) {
        sfInfo = {};
        file.pos = 0;
        sf = sf_open_virtual(&io, SFM_READ, &sfInfo, &file);
        if (!sf && hint == AudioFormat::Mp3) {
            sfInfo = {};
            sfInfo.format = toSndfileFormat(hint);
            file.pos = 0;
            sf = sf_open_virtual(&io, SFM_READ, &sfInfo, &file);
        }
        return sf != nullptr;
    }
};

AudioDecoder::AudioDecoder(std::unique_ptr<Impl> i) : impl(std::move(i)) {}
AudioDecoder::~AudioDecoder() = default;

std::unique_ptr<AudioDecoder> AudioDecoder::Open(AudioBytes bytes, AudioFormat hint,
                                                 const std::string& name, std::string* error) {
    auto impl = std::make_unique<Impl>();
    static const std::vector<std::uint8_t> kEmpty;
    impl->bytes = std::move(bytes);
    impl->file.readBytes = impl->bytes ? impl->bytes.get() : &kEmpty;
    SF_INFO sfInfo{};
    std::string reason;
    if (!oggHeadersComplete(*impl->file.readBytes)) {
        reason = "Ogg stream ends inside its headers";
    } else if (!impl->open(hint, sfInfo)) {
        reason = sf_strerror(nullptr);
    } else if (sfInfo.channels <= 0 || sfInfo.samplerate <= 0) {
        reason = "no audio channels";
    }
    if (!reason.empty()) {
        if (error) *error = "could not decode " + name + ": " + reason;
        return nullptr;
    }
    std::unique_ptr<AudioDecoder> decoder(new AudioDecoder(std::move(impl)));
    decoder->info = {sfInfo.channels, sfInfo.samplerate, std::max<sf_count_t>(sfInfo.frames, 0)};
    decoder->format = fromSndfileFormat(sfInfo.format);
    decoder->pcm16 = (sfInfo.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
    // Float data read back as float keeps its level; integer data is scaled to -1..1.
    sf_command(decoder->impl->sf, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    return decoder;
}

std::int64_t AudioDecoder::Read(float* out, std::int64_t frames) {
    sf_count_t got = sf_readf_float(impl->sf, out, frames);
    if (got < 0) got = 0;
    if (got < frames && sf_error(impl->sf) != SF_ERR_NO_ERROR) error = sf_strerror(impl->sf);
    return got;
}

std::int64_t AudioDecoder::ReadPcm16(std::int16_t* out, std::int64_t frames) {
    sf_count_t got = sf_readf_short(impl->sf, out, frames);
    if (got < 0) got = 0;
    if (got < frames && sf_error(impl->sf) != SF_ERR_NO_ERROR) error = sf_strerror(impl->sf);
    return got;
}

bool AudioDecoder::Seek(std::int64_t frame) {
    if (sf_seek(impl->sf, frame, SEEK_SET) < 0) {
        error = sf_strerror(impl->sf);
        return false;
    }
    return true;
}

EncodedAudio EncodeAudio(std::span<const float> interleaved, int channels, int sampleRate,
                         AudioFormat format, double quality) {
    EncodedAudio result;
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = sampleRate;
    info.format = toSndfileFormat(format);
    if (info.format == 0 || channels <= 0 || !sf_format_check(&info)) {
        result.error = "cannot encode " + std::string(AudioFormatName(format)) + " with " +
                       std::to_string(channels) + " channels at " + std::to_string(sampleRate) +
                       " Hz";
        return result;
    }
    MemoryFile file;
    file.writeBytes = &result.bytes;
    SF_VIRTUAL_IO io = memoryIo();
    SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (!sf) {
        result.error = sf_strerror(nullptr);
        return result;
    }
    if (format == AudioFormat::Wave) {
        sf_command(sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);  // saturate, never wrap
    } else {
        double level = std::clamp(quality, 0.0, 1.0);
        sf_command(sf, SFC_SET_VBR_ENCODING_QUALITY, &level, sizeof level);
    }
    // In blocks: the Vorbis encoder takes stack space in proportion to one write.
    constexpr sf_count_t kBlockFrames = 4096;
    const sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / channels;
    for (sf_count_t done = 0; done < frames && result.error.empty(); done += kBlockFrames) {
        sf_count_t n = std::min(kBlockFrames, frames - done);
        if (sf_writef_float(sf, interleaved.data() + done * channels, n) != n)
            result.error = file.outOfMemory ? "out of memory" : sf_strerror(sf);
    }
    sf_close(sf);
    if (!result.error.empty()) result.bytes.clear();
    return result;
}

}  // namespace platform
