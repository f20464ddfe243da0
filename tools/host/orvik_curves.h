// orvikEQ's parameter curves, generated at build time from the plug-in's own parameter table,
// so that the host turns physical values into normalized ones without linking the plug-in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvik::host {

struct ParamCurve {
    enum class Kind : uint8_t {
        Exponential,  // a * pow(b, x)
        Linear,       // a * x + b
        Switch,       // on from 0.5 up
    };
    const char* name;
    const char* unit;  // as written after a number: "Hz", "dB", "q" (a Q); empty for a switch
    Kind kind;
    double a, b;
};

extern const ParamCurve kOrvikCurves[];
extern const size_t kNumOrvikCurves;
extern const int32_t kOrvikId;  // the unique id the plug-in announces

}  // namespace orvik::host
