// Integer output: every float gives the integer sample of the plain formula (scale by
// 2^(bits-1) in double, round to nearest even, NaN to 0, clip), in process over all 2^32 bit
// patterns and through orvik-host for the values where a fault would show.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

#include "samples.h"
#include "support.h"

namespace orvik::hosttest {
namespace {

[[gnu::always_inline]] inline int32_t reference(float x, int bits) {
    const double full = std::ldexp(1.0, bits - 1);
    double q = std::nearbyint(static_cast<double>(x) * full);
    if (std::isnan(q)) q = 0.0;
    q = std::clamp(q, -full, full - 1.0);
    return static_cast<int32_t>(static_cast<int64_t>(q) * (int64_t{1} << (32 - bits)));
}

struct Scan {
    uint64_t mismatches = 0, first = ~uint64_t{0};
};

// Patterns from..to (exclusive) in steps of `stride`; the bits are a constant, so the
// reference's scale is folded.
template <int kBits>
[[gnu::always_inline]] inline Scan scan(uint64_t from, uint64_t to, uint64_t stride) {
    const host::Quantiser q(kBits);
    Scan s;
    constexpr size_t kRun = 1024;
    float x[kRun];
    int32_t got[kRun];
    for (uint64_t p = from; p < to;) {
        size_t n = 0;
        for (; n < kRun && p < to; ++n, p += stride) x[n] = std::bit_cast<float>(static_cast<uint32_t>(p));
        host::quantise(q, x, got, n);  // the host's pass over a run of samples
        for (size_t i = 0; i < n; ++i) {
            const int32_t want = reference(x[i], kBits);
            if (got[i] != want || q(x[i]) != want) {
                ++s.mismatches;
                s.first = std::min<uint64_t>(s.first, std::bit_cast<uint32_t>(x[i]));
            }
        }
    }
    return s;
}

Scan scanPlain(int bits, uint64_t from, uint64_t to, uint64_t stride) {
    return bits == 8 ? scan<8>(from, to, stride) : bits == 16 ? scan<16>(from, to, stride)
           : bits == 24 ? scan<24>(from, to, stride) : scan<32>(from, to, stride);
}

// The same, with the maths library's rounding call made one instruction: many times faster.
__attribute__((target("sse4.1"))) Scan scanSse41(int bits, uint64_t from, uint64_t to, uint64_t stride) {
    return bits == 8 ? scan<8>(from, to, stride) : bits == 16 ? scan<16>(from, to, stride)
           : bits == 24 ? scan<24>(from, to, stride) : scan<32>(from, to, stride);
}

TEST(Quantise, EveryFloatGivesThePlainFormulasSample) {
#if defined(__OPTIMIZE__)
    constexpr uint64_t kStride = 1;  // all 2^32 patterns
#else
    constexpr uint64_t kStride = 251;  // an unoptimised (sanitizer) build samples them
#endif
    for (int bits : {8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        std::mutex mutex;
        uint64_t mismatches = 0, firstBad = ~uint64_t{0};
        const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                const uint64_t span = (uint64_t{1} << 32) / threads + 1;
                const uint64_t from = t * span, to = std::min(uint64_t{1} << 32, from + span);
                const uint64_t start = (from + kStride - 1) / kStride * kStride;
                const Scan r = __builtin_cpu_supports("sse4.1") ? scanSse41(bits, start, to, kStride)
                                                                : scanPlain(bits, start, to, kStride);
                const std::lock_guard lock(mutex);
                mismatches += r.mismatches;
                firstBad = std::min(firstBad, r.first);
            });
        }
        for (std::thread& t : pool) t.join();
        EXPECT_EQ(mismatches, 0u) << "first at bit pattern 0x" << std::hex << firstBad << " ("
                                  << std::bit_cast<float>(static_cast<uint32_t>(firstBad)) << ")";
    }
}

// The values at the edges of each encoding, written by a render through a stand-in that
// passes samples through unchanged.
TEST(Quantise, RenderedEdgeValuesAreTheFormulasSamples) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kMax = std::numeric_limits<float>::max();
    std::vector<float> edges = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(),
                                -std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
                                1.0f, -1.0f, std::nextafter(1.0f, 0.0f), std::nextafter(-1.0f, 0.0f),
                                std::nextafter(1.0f, 2.0f), std::nextafter(-1.0f, -2.0f), 2.0f, -3.5f, 1e30f,
                                -1e30f, kMax, -kMax, kInf, -kInf, std::numeric_limits<float>::quiet_NaN(),
                                -std::numeric_limits<float>::quiet_NaN()};
    // Halfway between two steps of each encoding (ties go to the even step), and next to it.
    for (int bits : {16, 24, 32}) {
        for (double k : {0.0, 1.0, 2.0, 3.0, 1000.0, -1.0, -2.0, -7.0}) {
            const auto tie = static_cast<float>(std::ldexp(k + 0.5, 1 - bits));
            edges.insert(edges.end(), {tie, std::nextafter(tie, kInf), std::nextafter(tie, -kInf)});
        }
        const auto top = static_cast<float>(std::ldexp(std::ldexp(1.0, bits - 1) - 0.5, 1 - bits));
        edges.insert(edges.end(), {top, std::nextafter(top, 0.0f), -top});
    }
    if (edges.size() % 2 != 0) edges.push_back(0.25f);
    TempDir dir;
    const std::string in = dir / "edges.wav";
    writeAudio(in, Audio{48000, 2, edges}, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const struct {
        const char* format;
        int bits;
    } cases[] = {{"pcm16", 16}, {"pcm24", 24}, {"pcm32", 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string out = dir / (std::string(c.format) + ".wav");
        const HostRun r = runHost({"render", in, out, "--format", c.format, "-q", "--plugin", ORVIK_FIXTURE_GAIN,
                                   "--set", "Gain=0.5"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<int32_t> got = readPcm(out, c.bits);
        ASSERT_EQ(got.size(), edges.size());
        for (size_t i = 0; i < edges.size(); ++i) {
            EXPECT_EQ(got[i], reference(edges[i], c.bits) >> (32 - c.bits)) << "sample " << i << " = " << edges[i];
        }
    }
}

}  // namespace
}  // namespace orvik::hosttest
