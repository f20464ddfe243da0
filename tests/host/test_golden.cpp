// A fixed clip through every factory preset gives the recorded output, sample for sample:
// any change of the design, the render schedules or the parameter model shows here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "presets.h"
#include "support.h"

namespace orvik::hosttest {
namespace {

// FNV-1a over the samples' bits.
uint64_t digest(const std::vector<float>& samples) {
    uint64_t h = 1469598103934665603ull;
    for (float s : samples) {
        uint32_t bits;
        std::memcpy(&bits, &s, sizeof bits);
        for (int i = 0; i < 4; ++i) {
            h ^= (bits >> (8 * i)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
    return h;
}

struct Recorded {
    const char* preset;
    uint64_t plain;  // the preset as it is
    uint64_t allOn;  // with every switch on, in blocks of 37 frames
};
const Recorded kRecorded[] = {
    {"Default", 0x3b7fc445c6c44744ull, 0xafa94bfc5b9fc88dull},
    {"Acoustic", 0x57219bb1f6ecf961ull, 0x208810455eedc425ull},
    {"Bass Boost", 0x280e018230afb84full, 0x87a745341f39d3c3ull},
    {"Vocal Cut", 0x4c93400a293c87c5ull, 0xc82713fc30311e35ull},
    {"Bright", 0xf2992a2d49bf631eull, 0x3db06781903d163eull},
    {"Dark", 0xe451d574f36baa47ull, 0xa18b184abafbd771ull},
    {"Radio", 0xa982ef72e832efe5ull, 0x0eaf884ba8729fafull},
    {"Smiley", 0xd5192677fd33b63eull, 0xb558f8609669e395ull},
    {"Secret", 0xde9627baf6e5a382ull, 0x024a7b375d707778ull},
};
static_assert(std::size(kRecorded) == kNumPresets);

TEST(Golden, EveryPresetRendersTheRecordedClip) {
    TempDir dir;
    const std::string clip = dir / "clip.wav";
    const HostRun synth = runHost({"synth", clip, "--seconds", "2", "--seed", "7", "--format", "float"});
    ASSERT_EQ(synth.status, 0) << synth.err;
    for (int32_t p = 0; p < kNumPresets; ++p) {
        const Recorded& r = kRecorded[p];
        ASSERT_STREQ(kPresets[p].name, r.preset);
        const std::string plain = dir / "plain.wav", all = dir / "all.wav";
        HostRun run = runHost({"render", clip, plain, "-q", "--preset", r.preset});
        ASSERT_EQ(run.status, 0) << run.err;
        run = runHost({"render", clip, all, "-q", "--preset", r.preset, "--block", "37", "--set", "Bass En=1", "--set",
                       "Dis Hi=1", "--set", "FixedEq=1"});
        ASSERT_EQ(run.status, 0) << run.err;
        const uint64_t got[2] = {digest(readAudio(plain).frames), digest(readAudio(all).frames)};
        EXPECT_EQ(got[0], r.plain) << r.preset;
        EXPECT_EQ(got[1], r.allOn) << r.preset << " with every stage";
    }
}

}  // namespace
}  // namespace orvik::hosttest
