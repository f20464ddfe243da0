// The plug-in's identity towards hosts and in program files.
#pragma once

#include <cstdint>

#include "orvik_version.h"

namespace orvik {

// A four-character code as the interface packs it: the first character in the highest byte.
constexpr int32_t packFourCC(const char (&code)[5]) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(code[i]);
    return static_cast<int32_t>(v);
}

constexpr int32_t kUniqueId = packFourCC("NbEq");
// The project's version as the interface reports it: 1.2.3 is 1203.
static_assert(ORVIK_VERSION_MINOR < 10 && ORVIK_VERSION_PATCH < 100, "a minor version of one digit, a patch of two");
constexpr int32_t kVersion = ORVIK_VERSION_MAJOR * 1000 + ORVIK_VERSION_MINOR * 100 + ORVIK_VERSION_PATCH;
constexpr char kVersionText[] = ORVIK_VERSION_TEXT;
constexpr char kEffectName[] = "orvikEQ";
constexpr char kVendorName[] = "Orvik Core";
constexpr char kProductName[] = "orvikEQ";

}  // namespace orvik
