#include "port_values.h"

#include <cmath>

namespace orvik::lv2 {

double physicalOf(int32_t param, float x) {
    if (kParams[param].curve == Curve::Switch) return toSwitch(x) ? 1.0 : 0.0;
    return toPhysical(param, x);
}

namespace {

// Each parameter's port range and its curve's logarithm of the base, worked out when the library
// is loaded: a port changed before every run would otherwise take two powers and a logarithm
// more each time. The same functions of the same values, so the same bits.
struct Curves {
    double minimum[kNumParams], maximum[kNumParams], logBase[kNumParams];
};
const Curves kCurves = [] {
    Curves c{};
    for (int32_t p = 0; p < kNumParams; ++p) {
        c.minimum[p] = portMinimum(p);
        c.maximum[p] = portMaximum(p);
        c.logBase[p] = kParams[p].curve == Curve::Exponential ? std::log(kParams[p].b) : 0.0;
    }
    return c;
}();

// The curve's inverse in double precision, inside the range (where the logarithm's argument
// is positive).
double inverse(int32_t param, double v) {
    const ParamInfo& p = kParams[param];
    if (p.curve == Curve::Linear) return (v - p.b) / p.a;
    return std::log(v / p.a) / kCurves.logBase[param];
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
    if (physical <= static_cast<float>(kCurves.minimum[param])) {
        x = 0.0f;
        return true;
    }
    if (physical >= static_cast<float>(kCurves.maximum[param])) {
        x = 1.0f;
        return true;
    }
    // Between the ends the rounded inverse is the stored float wherever a float port can
    // tell that float from its neighbours.
    x = limitNorm(static_cast<float>(inverse(param, physical)));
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
