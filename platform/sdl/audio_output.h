#pragma once
// The system audio output through SDL: an SDL audio device whose callback
// calls the mixer's render function.

#include <memory>

#include "platform/audio.h"

namespace platform::sdl {

// Opens SDL's audio output for `request`, paused until Start(). When the
// chosen driver cannot open its default device, logs the reason and uses
// SDL's dummy driver; null only when even that fails, or (logged, no
// fallback) when the request names a device that cannot open. An
// AudioOutputFactory.
std::unique_ptr<AudioOutput> OpenAudioOutput(const AudioOutputRequest& request);

// Sends the messages ALSA's library prints to standard error (a machine
// without a sound card, a driver probing) to the log instead. Once per
// process; nothing happens where ALSA is not installed.
void RouteAlsaMessagesToLog();

// The output devices SDL's driver lists now (its stand-in name for a
// driver's only device left out: that is the default). An
// AudioOutputDeviceLister.
AudioOutputDevices ListAudioOutputDevices();

}  // namespace platform::sdl
