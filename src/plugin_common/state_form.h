// The editions' saved state (VST 3 component state, CLAP state): "OrvQ", format version 1,
// the ten normalized values and the current preset, all little-endian; 52 bytes exactly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "params.h"

namespace orvik::common {

struct SavedState {
    float values[kNumParams];
    int32_t program;
};
constexpr int32_t kStateVersion = 1;
constexpr size_t kStateSize = 4 + 4 + 4 * kNumParams + 4;

void encodeState(const SavedState& s, unsigned char (&out)[kStateSize]);
// False (and `s` untouched) for a size other than kStateSize, another format or version, a
// value outside 0..1 or NaN, or a preset out of range.
bool decodeState(const unsigned char* bytes, size_t size, SavedState& s);

}  // namespace orvik::common
