/*
 * Builds sine and noise buffers for rendering and measures what comes back. The functions share no
 * state and each noise call starts afresh from its seed, so equal arguments give equal samples
 * within one build.
 */
#include "signals.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

namespace orvik::test {

std::vector<float> sine(double hz, double rate, size_t frames, float amplitude) {
    std::vector<float> b(frames);
    for (size_t i = 0; i < frames; ++i)
        b[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    return b;
}

std::vector<float> noise(size_t frames, uint32_t seed) {
    std::vector<float> b(frames);
    uint32_t s = seed;
    for (float& x : b) {
        s = s * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly: s >> 8 runs from 0 to 16777215, so x runs from -0.5
        // to just under 0.5 without rounding.
        x = static_cast<float>(static_cast<int32_t>(s >> 8) - (1 << 23)) / static_cast<float>(1 << 24);
    }
    return b;
}

std::vector<float> whiteNoise(size_t frames, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> v(frames);
    for (float& s : v) s = u(rng);
    return v;
}

// Reads x[0], x[stride] and so on, so n counts the samples taken, not the buffer's length; n must
// be above 0, as the mean divides by it.
double rms(const float* x, size_t n, size_t stride) {
    double s = 0.0;
    for (size_t i = 0; i < n; ++i) s += double{x[i * stride]} * x[i * stride];
    return std::sqrt(s / static_cast<double>(n));
}

// fmax drops a NaN operand, so a NaN sample does not show here; allFinite finds it.
double peak(const std::vector<float>& v) {
    double m = 0.0;
    for (float s : v) m = std::fmax(m, std::fabs(static_cast<double>(s)));
    return m;
}

bool allFinite(const std::vector<float>& v) {
    for (float s : v)
        if (!std::isfinite(s)) return false;
    return true;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace orvik::test
