// Creating and closing instances leaves nothing behind but the effect records.
#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.h"
#include "host.h"
#include "probe.h"
#include "support.h"

namespace orvik::robust {
namespace {

class Lifecycle : public WithProbe {};

// A host's whole conversation with one instance, from creation to effClose. It allocates
// nothing itself, so that every block the probe sees is the plug-in's.
void oneLife(int i) {
    static float left[256], right[256];
    for (int k = 0; k < 256; ++k) left[k] = right[k] = static_cast<float>((k * 37 + i) % 17) / 8.0f - 1.0f;
    Instance inst(i % 2 ? 48000.0f : 96000.0f);
    char text[8];
    for (int32_t p = 0; p < kNumParams; ++p) {
        inst.set(p, static_cast<float>((p + i) % 5) / 4.0f);
        inst.dispatch(vst2::effGetParamName, p, 0, text);
        inst.dispatch(vst2::effGetParamLabel, p, 0, text);
        inst.dispatch(vst2::effGetParamDisplay, p, 0, text);
    }
    vst2::ERect* rect = nullptr;
    inst.dispatch(vst2::effEditGetRect, 0, 0, &rect);
    inst.dispatch(vst2::effSetBlockSize, 0, 256);
    float* io[2] = {left, right};
    inst.process(io, io, 256);
    inst.effect()->process(inst.effect(), io, io, 64);
}

// The plug-in never releases an effect record: the record must stay valid after effClose
// because a host may still call it. Each cycle therefore keeps exactly one block of
// sizeof(AEffect) = 192 bytes; every other block of the cycle (the instance above all)
// is freed. The records are kept reachable (host.h), so leak checkers see no loss.
TEST_F(Lifecycle, ThousandCyclesKeepOnlyTheEffectRecords) {
    constexpr int kCycles = 1000;
    for (int i = 0; i < 3; ++i) oneLife(i);  // first-use work of the runtimes
    probe::begin(true);
    for (int i = 0; i < kCycles; ++i) oneLife(i);
    const probe::Counts c = probe::end();
    bool overflow = false;
    const std::vector<size_t> live = probe::liveSizes(&overflow);
    ASSERT_FALSE(overflow);
    // The probe saw the plug-in allocate its record and its instance in every cycle.
    ASSERT_GE(c.allocations, 2u * kCycles) << probe::method();
    EXPECT_EQ(live.size(), static_cast<size_t>(kCycles));
    EXPECT_EQ(std::count(live.begin(), live.end(), sizeof(vst2::AEffect)), static_cast<long>(live.size()));
}

}  // namespace
}  // namespace orvik::robust
