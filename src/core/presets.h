// The nine factory presets, by ten normalized values each.
#pragma once

#include <cstdint>

#include "params.h"

namespace orvik {

constexpr int32_t kNumPresets = 9;

struct Preset {
    const char* name;
    float values[kNumParams];
};

extern const Preset kPresets[kNumPresets];

constexpr bool validPreset(int32_t index) {
    return static_cast<uint32_t>(index) < static_cast<uint32_t>(kNumPresets);
}

}  // namespace orvik
