// orvikEQ's factory presets as program files: a table generated at build time from the
// plug-in's own preset table, so the host carries them without linking the plug-in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fxp.h"

namespace orvik::host {

struct FactoryPreset {
    const char* name;
    int32_t fxId;
    int32_t fxVersion;
    int32_t numParams;
    const float* values;
};

extern const FactoryPreset kFactoryPresets[];
extern const size_t kNumFactoryPresets;

// The preset called `name` (case-insensitive), or null.
const FactoryPreset* findFactoryPreset(const char* name);
Program toProgram(const FactoryPreset& preset);

}  // namespace orvik::host
