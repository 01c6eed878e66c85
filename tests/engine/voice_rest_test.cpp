// A voice playing steadily between ticks: a fade-out or a volume change made
// in the middle of its clip still reaches the output on time.

#include <gtest/gtest.h>

#include "tests/engine/audio_rig.h"

namespace {

using namespace enginetest;

class VoiceRest : public AudioRig {};

TEST_F(VoiceRest, FadesAndVolumeChangesReachARestingVoice) {
    struct Case {
        const char* name;
        std::function<void(Element&, ActiveSound&)> during;  // at 1.5 s, while it rests
        double quietFrom;                                    // seconds: silent from here on
    };
    const Case cases[] = {
        // Fade-out over the last second of the clip, set before it rests.
        {"its own fade-out", [](Element&, ActiveSound&) {}, 3.0},
        // A fade-out set while it rests.
        {"a fade-out set while resting", [](Element&, ActiveSound& v) { v.FadeOut(0.2f, 0.3f); },
         2.0},
        // The element's slider pulled to 0 while it rests.
        {"the element's volume",
         [](Element& e, ActiveSound&) {
             e.manualVolumeCurrent = e.manualVolumeTarget = 0;
             e.updateSampleVolumes();
         },
         1.6},
    };
    auto s = AddSample("tone", sineFile(3.0, platform::AudioFormat::Wave), "wav", false);
    ASSERT_TRUE(Preload(*s));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = AddElement(std::string("e") + c.name, {s});
        e->manualVolumeCurrent = e->manualVolumeTarget = 1;
        auto voice = StartVoice(*e);
        ASSERT_TRUE(voice);
        voice->SetFadeInOutTime(0, -1.0f);
        auto before = Run(1.5);
        c.during(*e, *voice);
        auto after = Run(1.6);
        EXPECT_GT(rms(before, 0, 1.0, 1.5), 0.1) << "it plays up to the change";
        double quiet = c.quietFrom - 1.5;
        EXPECT_LT(rms(after, 0, quiet + 0.15, quiet + 0.25), 0.02) << "silent by then";
        e->Halt();
    }
}

}  // namespace
