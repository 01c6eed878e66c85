/*
 * Streams interleaved float samples into a WAVE file whose length is unknown until the end.
 * Opening writes a header for zero frames, which reserves its bytes. Each write then appends
 * converted samples and advances the frame count, and finishing seeks back to write the same-sized
 * header with the real sizes before renaming the partial file. The open flag ties these steps
 * together: writes and finishing are refused without it, and the destructor deletes the partial
 * file while it is still set.
 */
#include "app/tools/wav_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>
#include <vector>

namespace tools {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;

void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// A uniform draw in [0, 1) from a small xorshift generator.
float uniform(std::uint32_t& state) {
    // Zero would map to itself forever, so the state must start nonzero; these shifts never turn a
    // nonzero state into zero.
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    // Dropping 8 bits leaves 24, which a float holds exactly, so the largest result is
    // 16777215/16777216 and never rounds up to 1.
    return static_cast<float>(state >> 8) / 16777216.0f;
}

}  // namespace

WavWriter::~WavWriter() {
    if (!open) return;
    file.close();
    std::error_code ec;
    std::filesystem::remove(partPath, ec);
}

std::string WavWriter::writeHeader() {
    const bool isFloat = sample == Sample::Float32;
    const std::uint16_t bytesPerSample = isFloat ? 4 : 2;
    const std::uint64_t dataBytes =
        static_cast<std::uint64_t>(frames) * static_cast<std::uint64_t>(channels) * bytesPerSample;
    // The 64 bytes held back keep the RIFF size below, data plus at most 50, from wrapping in 32
    // bits.
    if (dataBytes > 0xffffffffull - 64) return "longer than a WAVE file can hold";
    std::string h;
    h += "RIFF";
    // A float file carries a "fact" chunk (the frame count), as the format asks.
    put32(h, static_cast<std::uint32_t>(dataBytes + (isFloat ? 50 : 36)));
    h += "WAVE";
    h += "fmt ";
    put32(h, isFloat ? 18 : 16);
    put16(h, isFloat ? kFormatFloat : kFormatPcm);
    put16(h, static_cast<std::uint16_t>(channels));
    put32(h, static_cast<std::uint32_t>(sampleRate));
    put32(h, static_cast<std::uint32_t>(sampleRate * channels * bytesPerSample));
    put16(h, static_cast<std::uint16_t>(channels * bytesPerSample));
    put16(h, static_cast<std::uint16_t>(8 * bytesPerSample));
    if (isFloat) {
        put16(h, 0);  // no extension
        h += "fact";
        put32(h, 4);
        put32(h, static_cast<std::uint32_t>(frames));
    }
    h += "data";
    put32(h, static_cast<std::uint32_t>(dataBytes));
    // The header's length depends only on the sample kind, so rewriting it never touches the
    // samples. After the first call the position is where they begin.
    file.seekp(0);
    file.write(h.data(), static_cast<std::streamsize>(h.size()));
    return file ? "" : std::strerror(errno);
}

std::string WavWriter::Open(const std::filesystem::path& p, int channelCount, int rate,
                            Sample kind) {
    path = p;
    partPath = p;
    partPath += ".part";
    channels = channelCount;
    sampleRate = rate;
    sample = kind;
    frames = 0;
    file.open(partPath, std::ios::binary | std::ios::trunc);
    if (!file) return std::strerror(errno);
    // Set before the header is written, so that if that fails the destructor still removes the
    // partial file.
    open = true;
    return writeHeader();
}

bool WavWriter::Write(std::span<const float> samples) {
    if (!open || !file) return false;
    if (sample == Sample::Float32) {
        file.write(reinterpret_cast<const char*>(samples.data()),
                   static_cast<std::streamsize>(samples.size_bytes()));
    } else {
        std::vector<std::int16_t> pcm(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // Triangular dither of one step peak to peak, then rounding.
            float dither = uniform(ditherState) - uniform(ditherState);
            // Full scale plus dither can round past the 16-bit range: 1.0 with dither 0.6 gives
            // 32768, which the clamp brings back to 32767 before the cast.
            float v = std::round(samples[i] * 32767.0f + dither);
            pcm[i] = static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
        }
        file.write(reinterpret_cast<const char*>(pcm.data()),
                   static_cast<std::streamsize>(pcm.size() * sizeof(std::int16_t)));
    }
    // Integer division, so callers must pass whole frames: 5 samples in stereo would count as 2
    // frames.
    frames += static_cast<std::int64_t>(samples.size()) / std::max(channels, 1);
    return static_cast<bool>(file);
}

std::string WavWriter::Finish() {
    if (!open) return "not open";
    std::string problem = file ? writeHeader() : std::string(std::strerror(errno));
    // Closing flushes what is still buffered, so a late write error shows up only here. It must
    // come before the rename, or an incomplete file could take the final name.
    file.close();
    if (problem.empty() && file.fail()) problem = std::strerror(errno);
    std::error_code ec;
    if (problem.empty()) {
        std::filesystem::rename(partPath, path, ec);
        if (ec) problem = ec.message();
    }
    if (!problem.empty()) std::filesystem::remove(partPath, ec);
    open = false;
    return problem;
}

}  // namespace tools
