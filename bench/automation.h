// The automation rows the timers share (bench_binary.cpp, bench_compare.cpp): five stages with
// one parameter written before every block, as a host that follows an automation lane does: a
// value of a short ramp (each write a new value), or a switch flipped. The peer's nearest
// parameter of the same kind is written the same way (LSP's names).
#pragma once

#include <cstdint>

#include "params.h"

namespace orvik::bench {

struct Write {
    const char* name;
    int32_t param;     // orvikEQ's parameter, or -1: nothing written
    float lo, hi;      // the ramp; a switch alternates between them
    bool flips;
    const char* peerName;
};
inline constexpr Write kWrites[] = {
    {"still", -1, 0.0f, 0.0f, false, nullptr},
    {"freq", kHpFreq, 0.15f, 0.25f, false, "f_0"},
    {"q", kHsQ, 0.30f, 0.40f, false, "q_1"},
    {"gain", kHsGain, 0.40f, 0.60f, false, "g_1"},
    {"out", kOutGain, 0.40f, 0.49f, false, "g_out"},
    {"switch", kBassEnable, 0.0f, 1.0f, true, "ft_2"},
};
inline constexpr int32_t kAutoBlocks[] = {1, 32, 64, 512};

// Every automation instance runs at this output gain (-1.8 dB), as the output gain's writes do,
// so that each row and the still block take the same kernel (a gain of exactly 1 has its own).
inline constexpr float kAutoOutGain = 0.45f;

// The value written before call `step`: 64 steps up the ramp and back, or the switch flipped.
inline float rampValue(float lo, float hi, bool flips, uint32_t step) {
    if (flips) return (step & 1u) != 0 ? lo : hi;
    const uint32_t k = step & 127u;
    return lo + (hi - lo) * static_cast<float>(k < 64 ? k : 128 - k) / 64.0f;
}

}  // namespace orvik::bench
