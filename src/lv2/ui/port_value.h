// A control port's physical value and the normalized value the editor works with.
#pragma once

#include <cmath>
#include <cstdint>

#include "params.h"

namespace orvik::lv2 {

// The normalized value whose physical value is `physical`, limited to the parameter's range:
// the inverse of the parameter's curve, then the nearest of the neighbouring floats under the
// forward curve, so that a value the forward curve gave maps back to the value it came from.
// NaN answers NaN (the write rule ignores it).
inline float normalizedOf(int32_t index, float physical) {
    if (std::isnan(physical)) return physical;
    const ParamInfo& p = kParams[index];
    const double v = static_cast<double>(physical);
    double x = 0.0;
    switch (p.curve) {
        case Curve::Exponential:
            // At or below zero the logarithm is not defined: the bottom of the range.
            x = v > 0.0 ? std::log(v / p.a) / std::log(p.b) : 0.0;
            break;
        case Curve::Linear:
            x = (v - p.b) / p.a;
            break;
        case Curve::Switch:
            return v >= 0.5 ? 1.0f : 0.0f;
    }
    if (!(x > 0.0)) return 0.0f;
    if (!(x < 1.0)) return 1.0f;
    const float guess = static_cast<float>(x);
    float best = guess;
    double bestError = std::fabs(static_cast<double>(static_cast<float>(toPhysical(index, guess))) - v);
    for (const float c : {std::nextafter(guess, 0.0f), std::nextafter(guess, 1.0f)}) {
        const double e = std::fabs(static_cast<double>(static_cast<float>(toPhysical(index, c))) - v);
        if (e < bestError) {
            best = c;
            bestError = e;
        }
    }
    return limitNorm(best);
}

// The port value of a limited normalized value: the physical value the write rule stores.
inline float physicalOf(int32_t index, float normalized) {
    return static_cast<float>(toPhysical(index, limitNorm(normalized)));
}

}  // namespace orvik::lv2
