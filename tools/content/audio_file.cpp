/*
 * Encodes a whole signal into an Ogg Vorbis file in a single write and returns any failure as
 * text.
 */
#include "tools/content/audio_file.h"

#include <sndfile.h>

namespace content {

std::string writeOggVorbis(const std::filesystem::path& path, const Signal& s, double quality) {
    SF_INFO info{};
    info.samplerate = kSampleRate;
    info.channels = s.channels;
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return "could not create " + path.string() + ": " + sf_strerror(nullptr);
    // Must come before the first samples are written, since the encoder is set up with this
    // quality.
    sf_command(f, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    sf_count_t want = s.frames();
    sf_count_t wrote = sf_writef_float(f, s.data.data(), want);
    std::string err;
    if (wrote != want) err = "could not write " + path.string() + ": " + sf_strerror(f);
    // The file is closed after a failed write too, and the earlier message is kept.
    if (sf_close(f) != 0 && err.empty()) err = "could not finish " + path.string();
    return err;
}

}  // namespace content
