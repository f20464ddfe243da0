// A stand-in for the DSP binary: audio passes through, and each control input is mirrored on a
// control output after the audio ports, which the host reports as it reports any output. Its
// ports are the edition's own (ports.h), as the test's description of it is.
#include <lv2/core/lv2.h>

#include <cstdint>
#include <cstdlib>

#include "ports.h"

namespace {

namespace lv2 = orvik::lv2;

constexpr uint32_t kControls = static_cast<uint32_t>(orvik::kNumParams);
constexpr uint32_t kMirror = lv2::kNumPorts;  // the mirrors follow the edition's ports
constexpr uint32_t kPorts = kMirror + kControls;

struct Stub {
    float* port[kPorts];
};

LV2_Handle instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const*) {
    return std::calloc(1, sizeof(Stub));
}
void connect(LV2_Handle h, uint32_t i, void* data) {
    if (i < kPorts) static_cast<Stub*>(h)->port[i] = static_cast<float*>(data);
}
void run(LV2_Handle h, uint32_t n) {
    Stub* s = static_cast<Stub*>(h);
    for (uint32_t c = 0; c < kControls; ++c) {
        const uint32_t in = lv2::controlPort(static_cast<int32_t>(c));
        if (s->port[in] && s->port[kMirror + c]) *s->port[kMirror + c] = *s->port[in];
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (s->port[lv2::kAudioInL] && s->port[lv2::kAudioOutL]) s->port[lv2::kAudioOutL][i] = s->port[lv2::kAudioInL][i];
        if (s->port[lv2::kAudioInR] && s->port[lv2::kAudioOutR]) s->port[lv2::kAudioOutR][i] = s->port[lv2::kAudioInR][i];
    }
}
void cleanup(LV2_Handle h) { std::free(h); }

const LV2_Descriptor kDescriptor = {lv2::kPluginUri, instantiate, connect, nullptr, run, nullptr, cleanup, nullptr};

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t i) { return i == 0 ? &kDescriptor : nullptr; }
