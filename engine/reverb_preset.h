#pragma once
// A named set of I3DL2 reverb parameters: levels in millibels, times in
// seconds, the reference frequency in hertz, diffusion and density in per
// cent. The near/far pair maps a voice's distance to its reverb level.

#include <string>

class ReverbPreset {
public:
    virtual ~ReverbPreset() = default;

    std::string Name;
    float DryLevel = 0;
    float Room = -1000;
    float RoomHf = -1000;
    float RoomLf = 0;
    float HfReference = 5000;
    float DecayTime = 5;
    float DecayHfRatio = 0.83f;
    float ReflectionsLevel = -10000;
    float ReflectionsDelay = 0;
    float ReverbDelay = 0.025f;
    float Diffusion = 100;
    float Density = 100;
    float NearReverbLevel = -500;
    float FarReverbLevel = 2000;
    float NearReverbDistance = 1;
    float FarReverbDistance = 10;
};
