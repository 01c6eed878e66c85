/*
 * Plays the cross-faded loops of a soundset folder into sound files, decodes those and the
 * folder's samples, and prints measured figures against their targets. AuditSeams loads the folder
 * and picks the elements; auditBed renders one alone through PlaySoundset and measures the level
 * around its hand-overs, while auditSample reads a sample file directly. Both work on the
 * interleaved floats that decode returns. One Marks object passes through these calls, writes the
 * figures and counts the misses, and its count becomes the result.
 */
#include "app/tools/seam_audit.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <unistd.h>

#include "app/tools/soundset_play.h"
#include "platform/clip.h"
#include "platform/files.h"
#include "platform/log.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

struct Pcm {
    int channels = 0, rate = 0;
    std::vector<float> data;
    std::string error;
    std::size_t frames() const { return channels ? data.size() / channels : 0; }
};

Pcm decode(const fs::path& file) {
    Pcm p;
    auto bytes = platform::ReadFileBytes(file);
    if (!bytes) {
        p.error = "cannot read " + file.string();
        return p;
    }
    auto decoder = platform::AudioDecoder::Open(
        std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)),
        platform::AudioFormatForExtension(file.extension().string()), file.string(), &p.error);
    if (!decoder) return p;
    p.channels = decoder->Info().channels;
    p.rate = decoder->Info().sampleRate;
    p.data.resize(static_cast<std::size_t>(decoder->Info().frames * p.channels));
    auto got = decoder->Read(p.data.data(), decoder->Info().frames);
    // Cut to what Read delivered: after a short read the unused tail would otherwise stay as zeros
    // and falsify the last frame, the mean and the level.
    p.data.resize(static_cast<std::size_t>(got * p.channels));
    return p;
}

// Amplitude to decibels: 1.0 gives 0 and 0.5 about -6.0. Zero gives -200 instead of minus
// infinity, so that differences of levels stay finite.
double toDb(double v) {
    return v > 0 ? 20 * std::log10(v) : -200;
}

// Level of all channels over [from, to) seconds, dB.
double levelDb(const Pcm& p, double from, double to) {
    // `from` can be negative, and a negative double must not be cast to an unsigned type. With 6 s
    // entries, a 4.5 s fade and sound from 0, the first hand-over starts at 1.5 s and its
    // reference window at -0.5 s.
    auto a = static_cast<std::size_t>(std::max(from, 0.0) * p.rate);
    auto b = std::min(static_cast<std::size_t>(to * p.rate), p.frames());
    double sum = 0;
    for (std::size_t f = a; f < b; ++f)
        for (int c = 0; c < p.channels; ++c)
            sum += double(p.data[f * p.channels + c]) * p.data[f * p.channels + c];
    return b > a ? toDb(std::sqrt(sum / double((b - a) * p.channels))) : -200;
}

// Time of the first sample above 1e-4 (-80 dBFS), or -1 for silence. The integer division turns a
// sample index into its frame: in stereo, index 88201 is frame 44100.
double firstSoundSecs(const Pcm& p) {
    for (std::size_t i = 0; i < p.data.size(); ++i)
        if (std::fabs(p.data[i]) > 1e-4f) return double(i / p.channels) / p.rate;
    return -1;
}

struct Marks {
    std::ostream& out;
    int missed = 0;
    // `text`, flagged with " !" when `over`.
    void figure(const std::string& text, bool over) {
        out << text << (over ? " !" : "");
        missed += over;
    }
};

std::string fixed(double v, int digits = 1) {
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(digits);
    s << v;
    return s.str();
}

// Renders a cross-faded element alone and measures its first two hand-overs.
void auditBed(const fs::path& folder, const Element& e, double entrySecs, double fadeSecs, Marks& m,
              const SeamTargets& t, int seed) {
    m.out << "  element \"" << platform::Printable(e.Slug) << "\" (" << fixed(entrySecs)
          << " s entries, cross-fade " << fixed(fadeSecs) << " s): hand-over dip ";
    // A bed too short to measure is printed as n/a without counting as a miss, unlike a render
    // that stays silent. An entry of unknown length (0 s) ends here too.
    if (entrySecs <= fadeSecs + 1) {
        m.out << "n/a (entries no longer than the cross-fade)\n";
        return;
    }
    fs::path wav = fs::temp_directory_path() /
                   ("quorvane-seam-" + std::to_string(::getpid()) + "-" + e.Slug + ".wav");
    PlayOptions o;
    o.path = folder;
    o.elements = {e.Slug};
    // Long enough for two hand-overs and 2 s to spare. With 30 s entries and a 5 s fade, entries
    // start 25 s apart, the second hand-over runs from 50 to 55 s, and the render lasts 57 s.
    o.runForSecs = 2 * (entrySecs - fadeSecs) + fadeSecs + 2;
    o.renderTo = wav;
    o.seed = seed;
    std::ostringstream quiet, complaints;
    int rc = PlaySoundset(o, quiet, complaints);
    Pcm mix = rc == 0 ? decode(wav) : Pcm{};
    std::error_code ec;
    fs::remove(wav, ec);
    double first = mix.channels ? firstSoundSecs(mix) : -1;
    if (first < 0) {
        m.figure(
            platform::Printable("n/a (it did not sound: " + complaints.str().substr(0, 80) + ")"),
            true);
        m.out << "\n";
        return;
    }
    for (int n = 1; n <= 2; ++n) {
        // Each entry starts one fade before its predecessor ends, so starts lie entrySecs -
        // fadeSecs apart, counted from the first audible sample.
        double fadeStart = first + n * (entrySecs - fadeSecs);
        double before = levelDb(mix, fadeStart - 2, fadeStart - 0.25), lowest = 1e9;
        // A 0.5 s window slides in 0.05 s steps from a quarter second before the fade to a quarter
        // second after it; the quietest one counts. It is held against the 1.75 s before, and a
        // rise in level gives a dip of 0.
        for (double s = fadeStart - 0.25; s + 0.5 <= fadeStart + fadeSecs + 0.25; s += 0.05)
            lowest = std::min(lowest, levelDb(mix, s, s + 0.5));
        double dip = std::max(0.0, before - lowest);
        m.out << (n > 1 ? ", " : "");
        m.figure(fixed(dip) + " dB", dip > t.handoverDipDb);
    }
    m.out << "\n";
}

void auditSample(const SoundSample& s, const fs::path& folder, Marks& m, const SeamTargets& t) {
    fs::path file = s.FilePath();
    m.out << "  sample \"" << platform::Printable(s.Title) << "\" ("
          << platform::Printable(file.lexically_relative(folder).string()) << "): ";
    Pcm p = decode(file);
    // Must stay ahead of the figures below, which divide by the frame count and read the first and
    // last frame.
    if (p.frames() == 0) {
        m.figure(platform::Printable("cannot decode" + (p.error.empty() ? "" : ": " + p.error)),
                 true);
        m.out << "\n";
        return;
    }
    double jump = 0, peak = 0;
    std::vector<double> mean(p.channels), power(p.channels);
    // The step heard when the end meets the start, taken from the worst channel: a last sample of
    // 0.04 against a first of -0.03 is a jump of 0.07, over the default 0.05.
    for (int c = 0; c < p.channels; ++c)
        jump = std::max(jump, double(std::fabs(p.data[(p.frames() - 1) * p.channels + c] -
                                               p.data[static_cast<std::size_t>(c)])));
    for (std::size_t i = 0; i < p.data.size(); ++i) {
        int c = static_cast<int>(i % p.channels);
        mean[c] += p.data[i], power[c] += double(p.data[i]) * p.data[i];
        peak = std::max(peak, double(std::fabs(p.data[i])));
    }
    double dc = 0;
    for (int c = 0; c < p.channels; ++c)
        dc = std::max(dc, std::fabs(mean[c] / double(p.frames())));
    m.figure("seam jump " + fixed(jump, 3), jump > t.seamJump);
    m.figure(", DC " + fixed(toDb(dc)) + " dBFS", toDb(dc) > t.dcDbfs);
    m.figure(", peak " + fixed(toDb(peak)) + " dBFS", toDb(peak) > t.peakDbfs);
    if (p.channels == 2) {
        // The powers are sums of squares, hence the factor 10: twice the power on the right reads
        // 3.0 dB. The tiny addends keep a silent channel from dividing by zero, and two silent
        // ones read 0.
        double balance = 10 * std::log10((power[1] + 1e-20) / (power[0] + 1e-20));
        m.figure(", R-L " + fixed(balance) + " dB", std::fabs(balance) > t.balanceDb);
    }
    m.out << "\n";
}

// The length of one entry of `e` in seconds: its sample's duration, or the
// decoded file's length when the document gives none.
double entrySecs(const PlaylistEntry& entry) {
    if (!entry.Sample) return 0;
    if (entry.Sample->Duration > 0) return entry.Sample->Duration / 1000.0;
    Pcm p = decode(entry.Sample->FilePath());
    return p.rate > 0 ? double(p.frames()) / p.rate : 0;
}

}  // namespace

int AuditSeams(const fs::path& folder, std::ostream& out, std::ostream& err, const SeamTargets& t,
               int seed) {
    engine::FolderSoundset set = engine::LoadSoundsetFolder(folder);
    if (!set.chapter) {
        err << "quorvane soundset inspect: " << platform::Printable(set.error) << "\n";
        return -1;
    }
    out << "Audio (seed " << seed << "; targets: hand-over dip <= " << fixed(t.handoverDipDb)
        << " dB, seam jump <= " << fixed(t.seamJump, 3) << ", DC <= " << fixed(t.dcDbfs)
        << " dBFS, peak <= " << fixed(t.peakDbfs) << " dBFS, |R-L| <= " << fixed(t.balanceDb)
        << " dB; ! marks a miss)\n";
    Marks m{out};
    std::vector<std::shared_ptr<Element>> beds;
    for (auto& e : set.chapter->NonOneshotElements()) {
        auto* at = dynamic_cast<AutoTriggerElement*>(e.get());
        if (!at || e->Playlist.empty()) continue;
        // Only a fixed, negative wait counts as a bed: the wait is then the overlap of
        // neighbouring entries, so -5 for both limits is a 5 s cross-fade.
        if (at->MinTriggerWait != at->MaxTriggerWait || at->MinTriggerWait >= 0) continue;
        beds.push_back(e);
    }
    // The first entry's length stands for the whole playlist. The static_cast relies on the
    // dynamic_cast that let the element into `beds`.
    for (auto& e : beds)
        auditBed(folder, *e, entrySecs(*e->Playlist.front()),
                 -static_cast<AutoTriggerElement&>(*e).MinTriggerWait, m, t, seed);
    for (auto& s : set.chapter->Samples)
        auditSample(*s, folder, m, t);
    out << "Audio figures over target: " << m.missed << "\n";
    return m.missed;
}

}  // namespace tools
