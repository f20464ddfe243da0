// Shared pieces of the robustness tests: run size, parameter sets, test signals.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "nimbeleq.h"
#include "signals.h"

namespace orvik::robust {

// The long tables run natively and under Wine; under the sanitizers a smaller table keeps the
// suite short. ORVIK_STRESS=full or ORVIK_STRESS=quick overrides the choice.
inline bool quickRun() {
    if (const char* e = std::getenv("ORVIK_STRESS"); e != nullptr && *e != 0) return std::strcmp(e, "full") != 0;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

struct ParamSet {
    std::string name;
    float values[kNumParams];
};

// Each stage at the end of its own ranges where its peak gain is largest: the lowest
// corner frequencies with the highest Q, the largest gains, every switchable stage on.
inline ParamSet worstCorner() { return {"worst corner", {0, 1, 0, 1, 1, 1, 1, 1, 1, 1}}; }

// The setting with the largest peak gain of the whole cascade, found by a pattern search
// from many starting points over the six continuous parameters: the high-pass resonance
// (Q 10) at 59.87 Hz on top of the +20 dB bass peak at 60 Hz, the shelf's resonance
// (Q 10, +24 dB) at 30.0 Hz, the output at +18 dB. Its peak gain is about 151900
// (103.6 dB) at every rate; the next best local maxima stay near 16000.
inline ParamSet worstFound() { return {"worst found", {0.158737f, 1, 0.058693f, 1, 1, 1, 1, 1, 1, 1}}; }

// The factory presets, the two worst settings and `randomSets` sets drawn uniformly from 0..1.
inline std::vector<ParamSet> paramSets(int randomSets, uint32_t seed = 20240611u) {
    std::vector<ParamSet> sets;
    for (int32_t p = 0; p < kNumPresets; ++p) {
        ParamSet s{std::string("preset ") + kPresets[p].name, {}};
        std::memcpy(s.values, kPresets[p].values, sizeof s.values);
        sets.push_back(s);
    }
    sets.push_back(worstCorner());
    sets.push_back(worstFound());
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int r = 0; r < randomSets; ++r) {
        ParamSet s{"random " + std::to_string(r), {}};
        for (float& v : s.values) v = u(rng);
        sets.push_back(s);
    }
    return sets;
}

using test::whiteNoise;

// A full-scale sine at `ratio` of the sample rate.
inline std::vector<float> sineAt(double ratio, size_t n) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * ratio * static_cast<double>(i)));
    return v;
}

using test::allFinite;
using test::peak;

}  // namespace orvik::robust
