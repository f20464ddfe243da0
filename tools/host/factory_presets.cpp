/*
 * Finds a preset by a linear search that ignores case, and copies a table entry into a Program
 * that owns its name and values.
 */
#include "factory_presets.h"

#include <strings.h>

namespace orvik::host {

const FactoryPreset* findFactoryPreset(const char* name) {
    for (size_t i = 0; i < kNumFactoryPresets; ++i) {
        if (strcasecmp(kFactoryPresets[i].name, name) == 0) return &kFactoryPresets[i];
    }
    return nullptr;
}

Program toProgram(const FactoryPreset& preset) {
    return Program{preset.name, preset.fxId, preset.fxVersion,
                   {preset.values, preset.values + preset.numParams}};
}

}  // namespace orvik::host
