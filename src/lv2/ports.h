// The LV2 edition's port map and URIs, shared by the DSP binary, the UI binary and the
// generator of the bundle's descriptions.
#pragma once

#include <cstdint>

#include "params.h"

namespace orvik::lv2 {

// Ports 0..9 are the ten controls in parameter-table order; then the audio ports.
constexpr uint32_t kControlPortBase = 0;
constexpr uint32_t kAudioInL = kControlPortBase + kNumParams;
constexpr uint32_t kAudioInR = kAudioInL + 1;
constexpr uint32_t kAudioOutL = kAudioInR + 1;
constexpr uint32_t kAudioOutR = kAudioOutL + 1;
constexpr uint32_t kNumPorts = kAudioOutR + 1;

constexpr uint32_t controlPort(int32_t param) { return kControlPortBase + static_cast<uint32_t>(param); }
constexpr bool isControlPort(uint32_t port) { return port - kControlPortBase < static_cast<uint32_t>(kNumParams); }
constexpr int32_t paramOfPort(uint32_t port) { return static_cast<int32_t>(port - kControlPortBase); }

constexpr char kPluginUri[] = "urn:orvik:orvikeq";
constexpr char kUiUri[] = "urn:orvik:orvikeq#ui";
constexpr char kPresetUriPrefix[] = "urn:orvik:orvikeq:preset:";

constexpr char kBinary[] = "orvikeq.so";
constexpr char kUiBinary[] = "orvikeq_ui.so";

}  // namespace orvik::lv2
