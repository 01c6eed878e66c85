// The spectrum's sample ring: what a reader gets back, alone and while a
// writer thread keeps overwriting the ring.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/openal/sample_ring.h"

namespace {

using platform::openal::SampleRing;

std::vector<float> counting(std::size_t from, std::size_t count, std::size_t stride = 1) {
    std::vector<float> values(count * stride, -1.0f);
    for (std::size_t i = 0; i < count; ++i)
        values[i * stride] = static_cast<float>(from + i);
    return values;
}

TEST(SampleRingTest, ReadsTheNewestValuesOldestFirst) {
    struct Case {
        const char* name;
        std::size_t written, stride, read;
    };
    const Case cases[] = {
        {"nothing written yet", 0, 1, 8},
        {"fewer written than read: zeros first", 5, 1, 8},
        {"one channel of interleaved frames", 100, 3, 16},
        {"in more than one claim", 3 * SampleRing::kChunk + 7, 2, 1000},
        {"after the ring wrapped", 2 * SampleRing::kSize + 123, 1, SampleRing::kMaxRead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ring = std::make_unique<SampleRing>();
        auto values = counting(1, c.written, c.stride);
        ring->Write(values.data(), c.written, c.stride);
        std::vector<float> out(c.read, -1.0f);
        ASSERT_TRUE(ring->ReadNewest(out));
        for (std::size_t i = 0; i < c.read; ++i) {
            // Value v sits at position v - 1; the window ends at `written`.
            double expected = static_cast<double>(c.written) - static_cast<double>(c.read) + i + 1;
            ASSERT_EQ(out[i], expected > 0 ? expected : 0.0) << "at " << i;
        }
    }
}

// The writer never waits; every copy the reader accepts is one unbroken run
// of the sequence, however the two threads interleave.
TEST(SampleRingTest, AcceptedReadsAreNeverTornByAConcurrentWriter) {
    auto ring = std::make_unique<SampleRing>();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::vector<float> block(SampleRing::kChunk + 500);
        std::size_t next = 1, size = 1;
        while (!done.load(std::memory_order_relaxed)) {
            // Counts stay exact in a float up to 2^24; start over below that.
            if (next > (1u << 23)) next = 1;
            size = (size * 7 + 97) % block.size() + 1;  // varying sizes, some past one claim
            for (std::size_t i = 0; i < size; ++i)
                block[i] = static_cast<float>(next + i);
            ring->Write(block.data(), size, 1);
            next += size;
        }
    });
    std::vector<float> out(SampleRing::kMaxRead);  // the widest window tears most easily
    int accepted = 0;
    for (int read = 0; read < 3000; ++read) {
        if (!ring->ReadNewest(out)) continue;
        ++accepted;
        for (std::size_t i = 1; i < out.size(); ++i) {
            // The sequence restarts at 1 now and then; zeros only before the first write.
            bool restart = out[i] == 1.0f || out[i - 1] == 0.0f;
            if (!restart && out[i] != out[i - 1] + 1.0f) {
                done = true;
                writer.join();
                FAIL() << "torn copy at " << i << ": " << out[i - 1] << " then " << out[i];
            }
        }
    }
    done = true;
    writer.join();
    EXPECT_GT(accepted, 0);
}

}  // namespace
