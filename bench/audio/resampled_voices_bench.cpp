// Voices playing 44.1 kHz content on the 48 kHz mixer, so every source
// resamples: our voice layer (which picks the band-limited sinc resampler)
// against OpenAL Soft alone playing the same 44.1 kHz buffer with that same
// resampler, and with its default linear one for reference. 3D, four shared
// reverb slots, volumes changing every 1024-frame block.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench/support/bare_openal_rig.h"
#include "bench/support/our_voice_rig.h"
#include "platform/audio.h"
#include "platform/clip.h"

namespace {

constexpr int kMixRate = 48000;
constexpr int kContentRate = 44100;

using bench::volumeFor;

void BM_OurVoices44k(benchmark::State& state) {
    bench::OurVoiceRig rig(kContentRate);
    rig.RenderLooping(state, static_cast<int>(state.range(0)));
}

// The resampler index OpenAL Soft lists under `name`, or its default.
ALint resamplerNamed(const char* name) {
    ALint n = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
    for (ALint i = 0; i < n; ++i)
        if (std::strcmp(alGetStringiSOFT(AL_RESAMPLER_NAME_SOFT, i), name) == 0) return i;
    return alGetInteger(AL_DEFAULT_RESAMPLER_SOFT);
}

void bareOpenAL44k(benchmark::State& state, const char* resampler) {
    const int count = static_cast<int>(state.range(0));
    bench::BareOpenALRig rig(count, kMixRate);
    std::vector<float> pcm = bench::tone(kContentRate, 2.0);
    std::vector<std::int16_t> pcm16(pcm.size());
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm16[i] = static_cast<std::int16_t>(pcm[i] * 32767);
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, pcm16.data(), static_cast<ALsizei>(pcm16.size() * 2),
                 kContentRate);
    ALint index = resamplerNamed(resampler);
    for (ALuint s : rig.sources) {
        alSourceStop(s);
        alSourcei(s, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(s, AL_SOURCE_RESAMPLER_SOFT, index);
        alSourcePlay(s);
    }
    bench::RenderBareLooping(state, rig);
    for (ALuint s : rig.sources)
        alSourcei(s, AL_BUFFER, 0);
    alDeleteBuffers(1, &buffer);
}

void BM_BareOpenAL44kSinc(benchmark::State& state) {
    bareOpenAL44k(state, "23rd order Sinc");
}
void BM_BareOpenAL44kLinear(benchmark::State& state) {
    bareOpenAL44k(state, "Linear");
}

BENCHMARK(BM_BareOpenAL44kLinear)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareOpenAL44kSinc)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OurVoices44k)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
