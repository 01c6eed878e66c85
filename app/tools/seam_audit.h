#pragma once
// "quorvane soundset inspect PATH --audio": renders each looping bed of a
// soundset folder on its own across two hand-overs and reads each sample's
// loop seam, so that a soundset maker hears of a bed that pumps or a loop
// that clicks before the players do.

#include <filesystem>
#include <ostream>

namespace tools {

// What the audit holds each figure to; a figure beyond its mark is flagged.
struct SeamTargets {
    double handoverDipDb = 1.5;  // 0.5 s level across a hand-over, below the level before
    double seamJump = 0.05;      // |last sample - first sample| of a looping sample
    double dcDbfs = -60;         // mean of a channel
    double peakDbfs = -1;
    double balanceDb = 1;  // |right - left| RMS of a stereo sample
};

// The seed of the audit's renders unless one is asked for: the same soundset
// gets the same figures, and the same verdict, on every run.
inline constexpr int kDefaultAuditSeed = 1;

// Prints the audit of the soundset folder `folder` to `out`; returns how many
// figures missed their target, or -1 (with one line on `err`) when the folder
// cannot be read or rendered. Every bed is rendered with the random draws
// seeded by `seed` (waits, gains, positions, orders).
int AuditSeams(const std::filesystem::path& folder, std::ostream& out, std::ostream& err,
               const SeamTargets& targets = {}, int seed = kDefaultAuditSeed);

}  // namespace tools
