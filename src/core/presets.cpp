#include "presets.h"

namespace orvik {

const Preset kPresets[kNumPresets] = {
    {"Default", {0.0f, 0.35f, 1.0f, 0.35f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.5f}},
    {"Acoustic", {0.3f, 0.3f, 0.6f, 0.4f, 0.6f, 0.0f, 0.5f, 0.0f, 0.0f, 0.5f}},
    {"Bass Boost", {0.2f, 0.35f, 0.7f, 0.35f, 0.5f, 1.0f, 0.7f, 0.0f, 0.0f, 0.5f}},
    {"Vocal Cut", {0.2f, 0.35f, 0.7f, 0.35f, 0.5f, 0.0f, 0.5f, 0.0f, 1.0f, 0.5f}},
    {"Bright", {0.2f, 0.35f, 0.8f, 0.35f, 0.7f, 0.0f, 0.5f, 0.0f, 0.0f, 0.5f}},
    {"Dark", {0.2f, 0.35f, 0.5f, 0.35f, 0.3f, 0.0f, 0.5f, 0.0f, 0.0f, 0.5f}},
    {"Radio", {0.5f, 0.5f, 0.7f, 0.35f, 0.5f, 0.0f, 0.5f, 1.0f, 0.0f, 0.5f}},
    {"Smiley", {0.2f, 0.35f, 0.8f, 0.35f, 0.6f, 1.0f, 0.6f, 0.0f, 0.0f, 0.5f}},
    {"Secret", {0.191f, 0.35f, 0.699f, 0.35f, 0.533f, 0.0f, 0.5f, 0.0f, 0.0f, 0.403f}},
};

}  // namespace orvik
