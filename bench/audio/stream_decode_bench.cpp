// Streaming a 60 s stereo Ogg Vorbis clip through our clip code (a streamed
// voice rendered to the end on a mono mixer), against libsndfile alone
// decoding the same bytes from memory to floats. The argument is the mixer's
// rate: at the clip's own 44100 Hz the mix adds its own cost; at 11025 Hz the
// mix is a quarter of that and the decoding path dominates.

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "platform/audio.h"
#include "platform/clip.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSecs = 60;

const platform::AudioBytes& music() {
    static platform::AudioBytes bytes = [] {
        std::vector<float> pcm(static_cast<std::size_t>(kRate) * kSecs * 2);
        for (std::size_t f = 0; f < pcm.size() / 2; ++f) {
            double t = static_cast<double>(f) / kRate;
            pcm[2 * f] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 220 * t));
            pcm[2 * f + 1] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 277 * t));
        }
        auto enc = platform::EncodeAudio(pcm, 2, kRate, platform::AudioFormat::OggVorbis);
        return std::make_shared<const std::vector<std::uint8_t>>(std::move(enc.bytes));
    }();
    return bytes;
}

void BM_OurStreamedClip(benchmark::State& state) {
    music();  // encode outside the timed loop
    platform::AudioDeviceOptions options;
    options.output = platform::OutputKind::Memory;
    options.speakerMode = platform::SpeakerMode::Mono;
    options.sampleRate = static_cast<int>(state.range(0));
    auto device = platform::AudioDevice::Open(options);
    auto clip =
        device->CreateClip(music(), {platform::AudioFormat::OggVorbis, false, true, "m"}).clip;
    std::vector<float> out(4096);
    for (auto _ : state) {
        auto voice = device->CreateVoice();
        voice->SetClip(clip);
        voice->Play();
        while (voice->IsPlaying())
            device->Render(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(music()->size()));
}

struct Memory {
    const std::vector<std::uint8_t>* bytes;
    sf_count_t pos = 0;
};

void BM_BareLibsndfile(benchmark::State& state) {
    SF_VIRTUAL_IO io{
        [](void* u) { return static_cast<sf_count_t>(static_cast<Memory*>(u)->bytes->size()); },
        [](sf_count_t off, int whence, void* u) {
            auto* m = static_cast<Memory*>(u);
            sf_count_t base = whence == SEEK_CUR   ? m->pos
                              : whence == SEEK_END ? static_cast<sf_count_t>(m->bytes->size())
                                                   : 0;
            return m->pos = base + off;
        },
        [](void* out, sf_count_t n, void* u) {
            auto* m = static_cast<Memory*>(u);
            sf_count_t left = static_cast<sf_count_t>(m->bytes->size()) - m->pos;
            n = std::max<sf_count_t>(0, std::min(n, left));
            std::memcpy(out, m->bytes->data() + m->pos, static_cast<std::size_t>(n));
            m->pos += n;
            return n;
        },
        nullptr, [](void* u) { return static_cast<Memory*>(u)->pos; }};
    std::vector<float> block(11025 * 2);
    music();  // encode outside the timed loop
    for (auto _ : state) {
        Memory m{music().get()};
        SF_INFO info{};
        SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &m);
        while (sf_readf_float(sf, block.data(), 11025) > 0)
            benchmark::DoNotOptimize(block.data());
        sf_close(sf);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(music()->size()));
}

BENCHMARK(BM_BareLibsndfile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurStreamedClip)->Arg(44100)->Arg(11025)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
