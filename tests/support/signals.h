// Test signals and measures shared by the suites that render through the plug-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvik::test {

// A sine of `hz` at the sample rate `rate`, computed in double and scaled in float.
std::vector<float> sine(double hz, double rate, size_t frames, float amplitude = 0.5f);
// Uniform noise in -0.5 .. 0.5 from a linear congruential generator: the same on every
// machine and standard library.
std::vector<float> noise(size_t frames, uint32_t seed);
// Full-scale uniform noise in -1 .. 1 (std::mt19937).
std::vector<float> whiteNoise(size_t frames, uint32_t seed);

double rms(const float* x, size_t n, size_t stride = 1);
double peak(const std::vector<float>& v);
bool allFinite(const std::vector<float>& v);
// The same samples, bit for bit (zeros' signs and NaN payloads included).
bool sameBits(const std::vector<float>& a, const std::vector<float>& b);

}  // namespace orvik::test
