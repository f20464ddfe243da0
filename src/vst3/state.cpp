#include <cstring>

#include "edition.h"

namespace orvik::vst3ed {

bool writeState(vst3::IBStream* stream, const State& s) {
    if (stream == nullptr) return false;
    unsigned char buf[kStateSize];
    common::encodeState(s, buf);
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
    return common::decodeState(buf, have, s);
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
