#pragma once
// A WAVE file written as it is rendered: 32-bit float (the mix as it is) or
// 16-bit PCM with triangular dither. The samples go to FILE.part, which is
// renamed to FILE once finished, so an interrupted render never leaves a
// half file under the name asked for. Main thread only.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

namespace tools {

class WavWriter {
public:
    enum class Sample { Float32, Pcm16Dithered };

    WavWriter() = default;
    ~WavWriter();  // an unfinished file is removed
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // "" on success, else why the file cannot be written.
    std::string Open(const std::filesystem::path& path, int channels, int sampleRate,
                     Sample sample);
    // Appends interleaved frames; false once a write failed (see Finish).
    bool Write(std::span<const float> samples);
    // Completes the header and moves the file into place; "" on success.
    std::string Finish();

    std::int64_t Frames() const { return frames; }

private:
    std::string writeHeader();

    std::filesystem::path path, partPath;
    std::ofstream file;
    int channels = 0, sampleRate = 0;
    Sample sample = Sample::Float32;
    std::int64_t frames = 0;
    std::uint32_t ditherState = 0x9e3779b9u;  // fixed: the same render gives the same bytes
    bool open = false;
};

}  // namespace tools
