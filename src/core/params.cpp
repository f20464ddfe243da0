#include "params.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace orvik {

namespace {
using E = ParamStore;
constexpr std::atomic<bool> ParamStore::*kNotSwitch = nullptr;
constexpr std::atomic<double> ParamStore::*kSwitch = nullptr;
}  // namespace

constexpr ParamInfo kParams[kNumParams] = {
    {"HP Freq", "Hz", Curve::Exponential, 20.0, 1000.0, Display::Frequency, 0.2f, &E::hpFreq, kNotSwitch, kCtlHpFreq},
    {"HP Q", "", Curve::Exponential, 0.1, 100.0, Display::Fixed2, 0.35f, &E::hpQ, kNotSwitch, kCtlHpQ},
    {"HS Freq", "Hz", Curve::Exponential, 20.0, 1000.0, Display::Frequency, 0.7f, &E::hsFreq, kNotSwitch, kCtlHsFreq},
    {"HS Q", "", Curve::Exponential, 0.1, 100.0, Display::Fixed2, 0.35f, &E::hsQ, kNotSwitch, kCtlHsQ},
    {"HS Gain", "dB", Curve::Linear, 48.0, -24.0, Display::SignedDb, 0.5f, &E::hsGainDb, kNotSwitch, kCtlHsGain},
    {"Bass En", "", Curve::Switch, 0.0, 0.0, Display::OnOff, 0.0f, kSwitch, &E::bassEnabled, kNoControl},
    {"Bass Gn", "dB", Curve::Linear, 40.0, -20.0, Display::SignedDb, 0.5f, &E::bassGainDb, kNotSwitch, kCtlBassGain},
    {"Dis Hi", "", Curve::Switch, 0.0, 0.0, Display::OnOff, 0.0f, kSwitch, &E::disableHighPeak, kNoControl},
    {"FixedEq", "", Curve::Switch, 0.0, 0.0, Display::OnOff, 0.0f, kSwitch, &E::fixedEq, kNoControl},
    {"Out Gn", "dB", Curve::Linear, 36.0, -18.0, Display::SignedDb, 0.5f, &E::outGainDb, kNotSwitch, kCtlOutGain},
};

namespace {

// A switch has its switch field and the on/off texts; every other parameter a value field.
constexpr bool fieldsMatchCurves() {
    for (const ParamInfo& p : kParams) {
        const bool sw = p.curve == Curve::Switch;
        if (sw != (p.display == Display::OnOff) || sw != (p.on != nullptr) || sw == (p.value != nullptr)) return false;
    }
    return true;
}
static_assert(fieldsMatchCurves());

constexpr std::array<int32_t, kNumControls> controlParams() {
    std::array<int32_t, kNumControls> map{};
    for (int32_t& m : map) m = -1;
    for (int32_t i = 0; i < kNumParams; ++i)
        if (kParams[i].control != kNoControl) map[static_cast<size_t>(kParams[i].control)] = i;
    return map;
}

constexpr bool everyControlDrags() {
    int32_t dragged = 0;
    for (const ParamInfo& p : kParams) dragged += p.control != kNoControl ? 1 : 0;
    for (int32_t m : controlParams())
        if (m < 0) return false;
    return dragged == kNumControls;  // and none twice
}
static_assert(everyControlDrags(), "each editor control drags exactly one parameter");

}  // namespace

constexpr std::array<int32_t, kNumControls> kControlParam = controlParams();

std::atomic<double>* ParamStore::physicalField(int32_t index) {
    return validParam(index) && kParams[index].value != nullptr ? &(this->*kParams[index].value) : nullptr;
}

const std::atomic<double>* ParamStore::physicalField(int32_t index) const {
    return const_cast<ParamStore*>(this)->physicalField(index);
}

std::atomic<bool>* ParamStore::switchField(int32_t index) {
    return validParam(index) && kParams[index].on != nullptr ? &(this->*kParams[index].on) : nullptr;
}

const std::atomic<bool>* ParamStore::switchField(int32_t index) const {
    return const_cast<ParamStore*>(this)->switchField(index);
}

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
