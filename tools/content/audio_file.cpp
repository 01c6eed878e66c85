#include "tools/content/audio_file.h"

#include <sndfile.h>

#include <algorithm>

namespace content {

std::string writeOggVorbis(const std::filesystem::path& path, const Signal& s, double quality) {
    SF_INFO info{};
    info.samplerate = kSampleRate;
    info.channels = s.channels;
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return "could not create " + path.string() + ": " + sf_strerror(nullptr);
    sf_command(f, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    // In blocks: the encoder shifts what it has not analysed yet down its
    // buffer after every block it takes, so one write of a whole take costs
    // time in the square of its length.
    constexpr sf_count_t kBlockFrames = 8192;
    std::string err;
    for (sf_count_t at = 0; at < s.frames() && err.empty(); at += kBlockFrames) {
        sf_count_t want = std::min<sf_count_t>(kBlockFrames, s.frames() - at);
        const float* from = s.data.data() + static_cast<size_t>(at) * s.channels;
        if (sf_writef_float(f, from, want) != want)
            err = "could not write " + path.string() + ": " + sf_strerror(f);
    }
    if (sf_close(f) != 0 && err.empty()) err = "could not finish " + path.string();
    return err;
}

}  // namespace content
