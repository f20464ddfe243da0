/* A stand-in for the DSP binary: audio passes through, and each control input is mirrored on a
   control output after the audio ports, which the host reports as it reports any output. */
#include <lv2/core/lv2.h>
#include <stdlib.h>

enum { kControls = 10, kInL = 10, kInR = 11, kOutL = 12, kOutR = 13, kMirror = 14, kPorts = kMirror + kControls };
typedef struct {
    float* port[kPorts];
} Stub;

static LV2_Handle instantiate(const LV2_Descriptor* d, double rate, const char* bundle, const LV2_Feature* const* f) {
    (void)d, (void)rate, (void)bundle, (void)f;
    return calloc(1, sizeof(Stub));
}
static void connect(LV2_Handle h, uint32_t i, void* data) {
    if (i < kPorts) ((Stub*)h)->port[i] = (float*)data;
}
static void run(LV2_Handle h, uint32_t n) {
    Stub* s = (Stub*)h;
    for (uint32_t c = 0; c < kControls; ++c)
        if (s->port[c] && s->port[kMirror + c]) *s->port[kMirror + c] = *s->port[c];
    for (uint32_t i = 0; i < n; ++i) {
        if (s->port[kInL] && s->port[kOutL]) s->port[kOutL][i] = s->port[kInL][i];
        if (s->port[kInR] && s->port[kOutR]) s->port[kOutR][i] = s->port[kInR][i];
    }
}
static void cleanup(LV2_Handle h) { free(h); }

static const LV2_Descriptor kDescriptor = {"urn:orvik:orvikeq", instantiate, connect, NULL, run, NULL, cleanup, NULL};

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t i) { return i == 0 ? &kDescriptor : NULL; }
