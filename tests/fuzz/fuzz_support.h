#pragma once
// What every fuzz target shares: one scratch folder per process, removed
// when the process ends, and the log kept off standard error (the fuzzer's
// own output stays readable; a finding prints its stack anyway).

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/log.h"

namespace fuzzsupport {

class Scratch {
public:
    Scratch() {
        platform::SetLogToStderr(false);
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvane-fuzz.XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        dir = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::filesystem::path& Path() const { return dir; }

private:
    std::filesystem::path dir;
};

// The process's scratch folder (made on first use).
inline const std::filesystem::path& ScratchDir() {
    static Scratch scratch;
    return scratch.Path();
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Splits `input` at the first occurrence of `cut`: the part before and the rest
// (all of it before, and nothing after, when `cut` does not occur).
inline std::pair<std::string_view, std::string_view> SplitAt(std::string_view input,
                                                             std::string_view cut) {
    std::size_t at = input.find(cut);
    if (at == std::string_view::npos) return {input, {}};
    return {input.substr(0, at), input.substr(at + cut.size())};
}

// A finding the sanitizers cannot see: the property named by `what` broke.
[[noreturn]] inline void Broken(const char* what) {
    platform::SetLogToStderr(true);
    platform::Log(std::string("fuzz: property broken: ") + what);
    std::abort();
}

// Two texts that must be equal: on a difference, shows where they part.
inline void ExpectSame(const char* what, std::string_view a, std::string_view b) {
    if (a == b) return;
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    std::size_t from = at < 80 ? 0 : at - 80;
    platform::SetLogToStderr(true);
    platform::Log("fuzz: texts part at byte " + std::to_string(at) +
                  ":\n  first: " + std::string(a.substr(from, 200)) +
                  "\n  then:  " + std::string(b.substr(from, 200)));
    Broken(what);
}

}  // namespace fuzzsupport
