// The plug-in's identity towards hosts and in program files.
#pragma once

#include <cstdint>

namespace orvik {

// A four-character code as the interface packs it: the first character in the highest byte.
constexpr int32_t packFourCC(const char (&code)[5]) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(code[i]);
    return static_cast<int32_t>(v);
}

constexpr int32_t kUniqueId = packFourCC("NbEq");
constexpr int32_t kVersion = 1000;
constexpr char kEffectName[] = "orvikEQ";
constexpr char kVendorName[] = "Orvik Core";
constexpr char kProductName[] = "orvikEQ";

}  // namespace orvik
