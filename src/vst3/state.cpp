#include <cmath>
#include <cstring>

#include "edition.h"

namespace orvik::vst3ed {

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

bool writeState(vst3::IBStream* stream, const State& s) {
    if (stream == nullptr) return false;
    unsigned char buf[kStateSize];
    std::memcpy(buf, kMagic, 4);
    put32(buf + 4, kStateVersion);
    for (int32_t i = 0; i < kNumParams; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &s.values[i], 4);
        put32(buf + 8 + 4 * i, bits);
    }
    put32(buf + 8 + 4 * kNumParams, static_cast<uint32_t>(s.program));
    int32_t written = 0;
    return stream->write(buf, static_cast<int32_t>(kStateSize), &written) == vst3::kResultOk &&
           written == static_cast<int32_t>(kStateSize);
}

bool readState(vst3::IBStream* stream, State& s) {
    if (stream == nullptr) return false;
    // One byte more than the form has: a longer stream is not this form.
    unsigned char buf[kStateSize + 1];
    size_t have = 0;
    while (have < sizeof buf) {
        int32_t got = 0;
        const int32_t want = static_cast<int32_t>(sizeof buf - have);
        if (stream->read(buf + have, want, &got) != vst3::kResultOk || got <= 0 || got > want) break;
        have += static_cast<size_t>(got);
    }
    if (have != kStateSize || std::memcmp(buf, kMagic, 4) != 0 || get32(buf + 4) != kStateVersion) return false;
    State r{};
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

void toString16(vst3::char16* dst, size_t capacity, const char* text) {
    size_t i = 0;
    for (; i + 1 < capacity && text[i] != 0; ++i) dst[i] = static_cast<unsigned char>(text[i]);
    dst[i] = 0;
}

bool fromString16(char* dst, size_t capacity, const vst3::char16* text) {
    for (size_t i = 0; i < capacity; ++i) {
        if (text[i] > 0x7F) return false;
        dst[i] = static_cast<char>(text[i]);
        if (text[i] == 0) return true;
    }
    return false;
}

void copyAscii(char* dst, size_t capacity, const char* text) {
    const size_t n = std::strlen(text);
    const size_t keep = n < capacity ? n : capacity - 1;
    std::memcpy(dst, text, keep);
    std::memset(dst + keep, 0, capacity - keep);
}

}  // namespace orvik::vst3ed
