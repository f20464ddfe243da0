#include "params.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace orvik {

const ParamInfo kParams[kNumParams] = {
    {"HP Freq", "Hz", Curve::Exponential, 20.0, 1000.0, Display::Frequency, 0.2f},
    {"HP Q", "", Curve::Exponential, 0.1, 100.0, Display::Fixed2, 0.35f},
    {"HS Freq", "Hz", Curve::Exponential, 20.0, 1000.0, Display::Frequency, 0.7f},
    {"HS Q", "", Curve::Exponential, 0.1, 100.0, Display::Fixed2, 0.35f},
    {"HS Gain", "dB", Curve::Linear, 48.0, -24.0, Display::SignedDb, 0.5f},
    {"Bass En", "", Curve::Switch, 0.0, 0.0, Display::OnOff, 0.0f},
    {"Bass Gn", "dB", Curve::Linear, 40.0, -20.0, Display::SignedDb, 0.5f},
    {"Dis Hi", "", Curve::Switch, 0.0, 0.0, Display::OnOff, 0.0f},
    {"FixedEq", "", Curve::Switch, 0.0, 0.0, Display::OnOff, 0.0f},
    {"Out Gn", "dB", Curve::Linear, 36.0, -18.0, Display::SignedDb, 0.5f},
};

double toPhysical(int32_t index, float x) {
    const ParamInfo& p = kParams[index];
    const double xd = static_cast<double>(x);
    switch (p.curve) {
        case Curve::Exponential:
            return std::pow(p.b, xd) * p.a;
        case Curve::Linear:
            return xd * p.a + p.b;
        case Curve::Switch:
            break;
    }
    return toSwitch(x) ? 1.0 : 0.0;
}

void formatFrequency(char* buf, size_t size, double hz, bool spacedKilo) {
    if (hz >= 1000.0)
        std::snprintf(buf, size, spacedKilo ? "%.1f k" : "%.1fk", hz / 1000.0);
    else
        std::snprintf(buf, size, "%.0f", hz);
}

void copyParamText(char* dst8, const char* text) {
    const size_t n = std::strlen(text);
    const size_t keep = n < 7 ? n : 7;
    std::memcpy(dst8, text, keep);
    std::memset(dst8 + keep, 0, 8 - keep);
}

}  // namespace orvik
