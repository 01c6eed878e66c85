// ALSA's library prints its own errors to standard error ("ALSA lib pcm.c:…
// Unknown PCM default") whenever SDL or OpenAL Soft probe it on a machine
// without a sound card. Its error handler is process-wide, so it is set once
// here, on the same library SDL and OpenAL Soft open later: the lines go to
// the log like the program's own. The library is opened by name so that the
// program does not need ALSA to start.
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/log.h"
#include "platform/sdl/audio_output.h"

namespace platform::sdl {

namespace {

using ErrorHandler = void (*)(const char* file, int line, const char* function, int err,
                              const char* fmt, ...);
using SetErrorHandler = int (*)(ErrorHandler);

void logAlsaMessage(const char* file, int line, const char* function, int err, const char* fmt,
                    ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt ? fmt : "", args);
    va_end(args);
    std::string entry = "ALSA: ";
    entry += text;
    if (err) entry += " (error " + std::to_string(err) + ")";
    if (file && function) {
        entry += " [";
        entry += file;
        entry += ':' + std::to_string(line) + ' ';
        entry += function;
        entry += ']';
    }
    Log(entry);
}

}  // namespace

void RouteAlsaMessagesToLog() {
    static const bool routed = [] {
        void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
        if (!alsa) return false;
        auto set = reinterpret_cast<SetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
        // The library stays open for the life of the process: the handler
        // lives in it.
        return set && set(&logAlsaMessage) == 0;
    }();
    (void)routed;
}

}  // namespace platform::sdl
