#include "state_form.h"

#include <cstring>

#include "presets.h"

namespace orvik::common {

namespace {

constexpr char kMagic[4] = {'O', 'r', 'v', 'Q'};

void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t get32(const unsigned char* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

}  // namespace

void encodeState(const SavedState& s, unsigned char (&buf)[kStateSize]) {
    std::memcpy(buf, kMagic, 4);
    put32(buf + 4, kStateVersion);
    for (int32_t i = 0; i < kNumParams; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &s.values[i], 4);
        put32(buf + 8 + 4 * i, bits);
    }
    put32(buf + 8 + 4 * kNumParams, static_cast<uint32_t>(s.program));
}

bool decodeState(const unsigned char* buf, size_t size, SavedState& s) {
    if (buf == nullptr || size != kStateSize || std::memcmp(buf, kMagic, 4) != 0 || get32(buf + 4) != kStateVersion)
        return false;
    SavedState r{};
    for (int32_t i = 0; i < kNumParams; ++i) {
        const uint32_t bits = get32(buf + 8 + 4 * i);
        std::memcpy(&r.values[i], &bits, 4);
        if (!(r.values[i] >= 0.0f && r.values[i] <= 1.0f)) return false;
    }
    r.program = static_cast<int32_t>(get32(buf + 8 + 4 * kNumParams));
    if (!validPreset(r.program)) return false;
    s = r;
    return true;
}

}  // namespace orvik::common
