#pragma once
// The newest samples of one mixed channel, shared without a lock between the
// thread that renders (one writer) and the main thread (one reader).
//
// The writer claims the slots it is about to overwrite, writes them, then
// publishes them. The reader copies a window of published samples and then
// checks the claim: if the writer has claimed any slot of the window since,
// the copy may mix old and new samples and is taken again. The fences pair
// up so that a reader that saw a new sample also sees the claim made before it.
// The writer never waits; a reader that is overtaken again and again keeps
// its last copy (a spectrum frame off by a few samples, nothing worse).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::openal {

class SampleRing {
public:
    static constexpr std::size_t kSize = 32768;
    static constexpr std::size_t kChunk = 4096;  // most values written per claim
    static constexpr std::size_t kMaxRead = kSize - 2 * kChunk;
    static_assert((kSize & (kSize - 1)) == 0, "the ring wraps with a mask");

    // Writer: appends values[0], values[stride], ... (`count` of them).
    // Lock-free and allocation-free; one thread at a time.
    void Write(const float* values, std::size_t count, std::size_t stride) noexcept {
        std::uint64_t w = published.load(std::memory_order_relaxed);
        while (count > 0) {
            std::size_t n = count < kChunk ? count : kChunk;
            claimed.store(w + n, std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_release);
            for (std::size_t i = 0; i < n; ++i)
                slots[(w + i) & (kSize - 1)].store(values[i * stride], std::memory_order_relaxed);
            w += n;
            published.store(w, std::memory_order_release);
            values += n * stride;
            count -= n;
        }
    }

    // Reader: the newest out.size() (at most kMaxRead) values, oldest first,
    // zeros before the first one written. False when the writer kept
    // overtaking the copy; `out` then holds the last attempt.
    bool ReadNewest(std::span<float> out) const noexcept {
        const std::uint64_t size = out.size();
        for (int attempt = 0; attempt < 4; ++attempt) {
            const std::uint64_t end = published.load(std::memory_order_acquire);
            for (std::uint64_t i = 0; i < size; ++i) {
                // Before the first write the slots still hold their initial zeros.
                out[i] =
                    end + i < size
                        ? 0.0f
                        : slots[(end - size + i) & (kSize - 1)].load(std::memory_order_relaxed);
            }
            std::atomic_thread_fence(std::memory_order_acquire);
            const std::uint64_t claim = claimed.load(std::memory_order_relaxed);
            if (claim + size - end <= kSize) return true;  // no slot of the window reclaimed
        }
        return false;
    }

    // Total values written so far.
    std::uint64_t Written() const noexcept { return published.load(std::memory_order_acquire); }

private:
    std::array<std::atomic<float>, kSize> slots{};
    std::atomic<std::uint64_t> claimed{0};
    std::atomic<std::uint64_t> published{0};
};

}  // namespace platform::openal
