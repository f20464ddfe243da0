#include "port_values.h"

#include <cmath>

namespace orvik::lv2 {

double physicalOf(int32_t param, float x) {
    if (kParams[param].curve == Curve::Switch) return toSwitch(x) ? 1.0 : 0.0;
    return toPhysical(param, x);
}

namespace {

// The curve's inverse in double precision, inside the range (where the logarithm's argument
// is positive).
double inverse(const ParamInfo& p, double v) {
    if (p.curve == Curve::Linear) return (v - p.b) / p.a;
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
    // Between the ends the rounded inverse is the stored float wherever a float port can
    // tell that float from its neighbours.
    x = limitNorm(static_cast<float>(inverse(p, physical)));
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
