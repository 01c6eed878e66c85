// Real-time information (amplitudes, waits, volumes) reported for the dynamic
// soundset. Filled in with the real-time reports; until then they are empty.

#include "engine/chapter.h"

std::map<std::string, float> Chapter::GetUpdatedRTI(const std::map<std::string, float>&,
                                                    const std::string&) {
    return {};
}

platform::Hashtable Chapter::GetRTI() { return {}; }

void Chapter::UpdateAmplitudes() {}
