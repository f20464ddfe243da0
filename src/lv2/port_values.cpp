#include "port_values.h"

#include <cmath>

namespace orvik::lv2 {

double physicalOf(int32_t param, float x) {
    if (kParams[param].curve == Curve::Switch) return toSwitch(x) ? 1.0 : 0.0;
    return toPhysical(param, x);
}

namespace {

// The curve's inverse in double precision, unlimited.
double inverse(const ParamInfo& p, double v) {
    if (p.curve == Curve::Linear) return (v - p.b) / p.a;
    // At or below zero the logarithm has no value: the bottom of the range.
    if (!(v > 0.0)) return -INFINITY;
    return std::log(v / p.a) / std::log(p.b);
}

}  // namespace

bool normalizedOf(int32_t param, float physical, float& x) {
    if (!validParam(param) || std::isnan(physical)) return false;
    const ParamInfo& p = kParams[param];
    if (p.curve == Curve::Switch) {
        x = physical > 0.0f ? 1.0f : 0.0f;
        return true;
    }
    // The ends as a float port holds them (0.1 is 0.100000001 there) are the ends.
    if (physical <= static_cast<float>(portMinimum(param))) {
        x = 0.0f;
        return true;
    }
    if (physical >= static_cast<float>(portMaximum(param))) {
        x = 1.0f;
        return true;
    }
    const double v = physical;
    const double guess = inverse(p, v);
    if (!(guess > 0.0)) {
        x = 0.0f;
        return true;
    }
    if (!(guess < 1.0)) {
        x = 1.0f;
        return true;
    }
    // The rounded inverse may sit one float off the value whose curve gave `v`: of it and its
    // neighbours, the one whose physical value is nearest.
    const float f = static_cast<float>(guess);
    float best = f;
    double bestErr = std::fabs(toPhysical(param, f) - v);
    for (const float n : {std::nextafter(f, 0.0f), std::nextafter(f, 1.0f)}) {
        const double err = std::fabs(toPhysical(param, n) - v);
        if (err < bestErr) {
            best = n;
            bestErr = err;
        }
    }
    x = limitNorm(best);
    return true;
}

void portSymbol(int32_t param, char* buf, int size) {
    const char* name = kParams[param].name;
    int n = 0;
    for (; name[n] != '\0' && n + 1 < size; ++n) {
        const char c = name[n];
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        buf[n] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : alnum ? c : '_';
    }
    if (size > 0) buf[n] = '\0';
}

}  // namespace orvik::lv2
