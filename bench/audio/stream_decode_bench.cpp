// Streaming a 60 s stereo Ogg Vorbis clip through our clip code (a streamed
// voice rendered to the end on a mono mixer). The argument is the mixer's
// rate: at the clip's own 44100 Hz nothing is converted; at 11025 Hz the
// stream converts its rate as it decodes and the mix is a quarter as long.
//
// Baselines: libsndfile alone decoding the same bytes from memory to floats
// (BM_BareLibsndfile), and, like for like, the bare libraries doing all that
// our path does: libsndfile decoding, libsoxr converting at the same quality
// where the rates differ, 16-bit conversion, and OpenAL Soft playing the
// blocks from a queue of buffers on a loopback device at the same rate
// (BM_BareLibraries). Our path adds its limiter and spectrum ring.

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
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

void BM_BareLibsndfile(benchmark::State& state) {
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

// The same stream made by the bare libraries, as our stream makes it:
// eighth-second blocks, five queued at a time, rendered in 1920-frame pieces.
void BM_BareLibraries(benchmark::State& state) {
    const int mixRate = static_cast<int>(state.range(0));
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT,
                      ALC_MONO_SOFT,
                      ALC_FORMAT_TYPE_SOFT,
                      ALC_FLOAT_SOFT,
                      ALC_FREQUENCY,
                      mixRate,
                      ALC_HRTF_SOFT,
                      ALC_FALSE,
                      0};
    ALCcontext* context = alcCreateContext(device, attrs);
    alcMakeContextCurrent(context);
    const int blockFrames = std::max(mixRate / 8, 1024);
    std::vector<float> decoded(static_cast<std::size_t>(blockFrames) * 2 * 2), block(decoded);
    std::vector<std::int16_t> pcm16(decoded.size());
    std::vector<float> out(1920);
    music();  // encode outside the timed loop
    for (auto _ : state) {
        Memory m{music().get()};
        SF_INFO info{};
        SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &m);
        soxr_t soxr = nullptr;
        if (info.samplerate != mixRate) {
            soxr_io_spec_t ioSpec = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
            soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
            soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
            soxr = soxr_create(info.samplerate, mixRate, 2, nullptr, &ioSpec, &quality, &runtime);
        }
        ALuint source = 0, buffers[5];
        alGenSources(1, &source);
        alGenBuffers(5, buffers);
        std::vector<ALuint> free(buffers, buffers + 5);
        bool ended = false;
        std::size_t decodedAt = 0, decodedLeft = 0;  // decoded frames not yet taken by libsoxr
        // Reads one block of the stream at the mixer's rate into `block`.
        auto next = [&]() -> int {
            if (!soxr) return static_cast<int>(sf_readf_float(sf, block.data(), blockFrames));
            std::size_t made = 0;
            while (made < static_cast<std::size_t>(blockFrames)) {
                if (decodedLeft == 0 && !ended) {
                    sf_count_t got = sf_readf_float(sf, decoded.data(), blockFrames);
                    ended = got <= 0;
                    decodedAt = 0;
                    decodedLeft = ended ? 0 : static_cast<std::size_t>(got);
                }
                const bool draining = ended && decodedLeft == 0;
                std::size_t taken = 0, done = 0;
                soxr_process(soxr, draining ? nullptr : decoded.data() + decodedAt * 2, decodedLeft,
                             &taken, block.data() + made * 2, blockFrames - made, &done);
                decodedAt += taken;
                decodedLeft -= taken;
                made += done;
                if (draining && done == 0) break;
            }
            return static_cast<int>(made);
        };
        bool playing = false, drained = false;
        for (;;) {
            ALint processed = 0;
            alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
            for (; processed > 0; --processed) {
                ALuint b = 0;
                alSourceUnqueueBuffers(source, 1, &b);
                free.push_back(b);
            }
            while (!drained && !free.empty()) {
                int frames = next();
                if (frames <= 0) {
                    drained = true;
                    break;
                }
                for (int i = 0; i < frames * 2; ++i)
                    pcm16[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(
                        std::clamp(block[static_cast<std::size_t>(i)], -1.0f, 1.0f) * 32767.0f);
                alBufferData(free.back(), AL_FORMAT_STEREO16, pcm16.data(), frames * 4, mixRate);
                alSourceQueueBuffers(source, 1, &free.back());
                free.pop_back();
            }
            if (!playing) alSourcePlay(source), playing = true;
            ALint stateNow = AL_STOPPED;
            alGetSourcei(source, AL_SOURCE_STATE, &stateNow);
            if (stateNow != AL_PLAYING && drained) break;
            alcRenderSamplesSOFT(device, out.data(), static_cast<ALCsizei>(out.size()));
            benchmark::DoNotOptimize(out.data());
        }
        alSourcei(source, AL_BUFFER, 0);
        alDeleteSources(1, &source);
        alDeleteBuffers(5, buffers);
        if (soxr) soxr_delete(soxr);
        sf_close(sf);
    }
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(music()->size()));
}

BENCHMARK(BM_BareLibsndfile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLibraries)->Arg(44100)->Arg(11025)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurStreamedClip)->Arg(44100)->Arg(11025)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
