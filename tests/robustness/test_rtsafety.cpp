// The audio path allocates nothing: rendering (including the redesigns that parameter and
// sample-rate changes cause at the start of a block), parameter writes and reads, and the
// text requests a host makes while it plays. On Windows the calls into the system are
// counted too, and rendering and parameter access make none.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "fixture.h"
#include "host.h"
#include "probe.h"
#include "support.h"

namespace orvik::robust {
namespace {

class RealTime : public WithProbe {};

// Longer than the copies the plug-in takes of inputs that outputs overlap (4096 frames).
constexpr int32_t kMaxBlock = 3 * 4096 + 5;
float g_left[kMaxBlock], g_right[kMaxBlock], g_outL[kMaxBlock], g_outR[kMaxBlock];

void renderBlocks(const Instance& inst, bool replacing) {
    static const int32_t sizes[] = {1, 2, 7, 64, 512, 4096, kMaxBlock};
    for (int32_t n : sizes) {
        float* in[2] = {g_left, g_right};
        float* out[2] = {g_outL, g_outR};
        if (replacing)
            inst.process(in, out, n);
        else
            inst.effect()->process(inst.effect(), in, out, n);
        inst.process(in, in, n);  // in place
        // Rendered from copies of the inputs: each output on the other channel's input, and one
        // over the other channel's input a float on.
        float* crossed[2] = {g_right, g_left};
        inst.process(in, crossed, n);
        float* shifted[2] = {g_outR + 1, g_outL};
        float* from[2] = {g_outL, g_outR};
        inst.process(from, shifted, n - 1);
    }
}

const float kValues[] = {0.0f, 1.0f, 0.5f, 0.37f, -1.0f, 2.0f, NAN, INFINITY, -INFINITY, 1e30f};

struct Case {
    const char* name;
    bool systemFree;  // also required to call nothing of the system (Windows)
    std::function<void(const Instance&)> run;
};

TEST_F(RealTime, AudioPathAllocatesNothing) {
    for (int32_t i = 0; i < kMaxBlock; ++i) g_left[i] = g_right[i] = std::sin(0.01f * static_cast<float>(i));
    const Case cases[] = {
        {"rendering through processReplacing", true, [](const Instance& e) { renderBlocks(e, true); }},
        {"rendering through the deprecated process slot", true, [](const Instance& e) { renderBlocks(e, false); }},
        {"a redesign after each parameter write", true,
         [](const Instance& e) {
             for (int32_t p = 0; p < kNumParams; ++p)
                 for (float v : {0.0f, 1.0f, 0.6f}) {
                     e.set(p, v);
                     renderBlocks(e, true);
                 }
         }},
        {"a redesign after each sample-rate change", true,
         [](const Instance& e) {
             for (float r : {8000.0f, 44100.0f, 384000.0f, 0.5f, 1e9f}) {
                 e.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, r);
                 renderBlocks(e, true);
             }
         }},
        {"rendering bypassed, and the first blocks after the bypass", true,
         [](const Instance& e) {
             for (intptr_t on : {1, 0, 1, 0}) {
                 e.dispatch(vst2::effSetBypass, 0, on);
                 renderBlocks(e, true);
             }
         }},
        {"setParameter with any value and index", true,
         [](const Instance& e) {
             for (int32_t p = -1; p <= kNumParams; ++p)
                 for (float v : kValues) e.set(p, v);
         }},
        {"getParameter", true,
         [](const Instance& e) {
             volatile float sink = 0.0f;
             for (int32_t p = -1; p <= kNumParams; ++p) sink = sink + e.get(p);
         }},
        {"parameter names, labels and display texts", false,
         [](const Instance& e) {
             char text[8];
             for (int32_t p = -1; p <= kNumParams; ++p)
                 for (float v : {0.0f, 0.49f, 0.5f, 1.0f}) {
                     if (p >= 0 && p < kNumParams) e.set(p, v);
                     e.dispatch(vst2::effGetParamName, p, 0, text);
                     e.dispatch(vst2::effGetParamLabel, p, 0, text);
                     e.dispatch(vst2::effGetParamDisplay, p, 0, text);
                 }
         }},
    };
    Instance inst(44100.0f);
    for (const Case& c : cases) {
        probe::begin();
        c.run(inst);
        const probe::Counts n = probe::end();
        EXPECT_EQ(n.allocations, 0u) << c.name;
        EXPECT_EQ(n.frees, 0u) << c.name;
        if (c.systemFree) {
            EXPECT_EQ(n.systemCalls, 0u) << c.name << ":\n" << n.callNames;
        }
        if (!n.callNames.empty()) std::printf("%s calls:\n%s", c.name, n.callNames.c_str());
    }

    // A closed record clears the outputs, and that allocates nothing either.
    inst.close();
    Instance closing(44100.0f);
    closing.dispatch(vst2::effClose);
    probe::begin();
    renderBlocks(closing, true);
    closing.effect()->getParameter(closing.effect(), 0);
    const probe::Counts n = probe::end();
    EXPECT_EQ(n.allocations + n.frees, 0u) << "rendering a closed record";
    EXPECT_EQ(n.systemCalls, 0u) << n.callNames;
}

// The probe is not blind: creating and closing an instance allocates and frees.
TEST_F(RealTime, ProbeSeesThePluginAllocate) {
    probe::begin();
    { Instance inst(44100.0f); }
    const probe::Counts n = probe::end();
    EXPECT_GE(n.allocations, 2u) << probe::method();
    EXPECT_GE(n.frees, 1u) << probe::method();
}

}  // namespace
}  // namespace orvik::robust
