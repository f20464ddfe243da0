// The built plug-in, loaded through VSTPluginMain as a host loads it, against the plain
// schedule of the core: whatever kernel the binary picks on this machine, a host session
// must give the same bits.
#include <gtest/gtest.h>

#include <vector>

#include "host_link.h"
#include "nimbeleq.h"
#include "plugin_library.h"
#include "recording_host.h"
#include "session.h"
#include "test_main.h"

namespace orvik {
namespace {

class PluginRenderer : public bitexact::Renderer {
public:
    explicit PluginRenderer(vst2::MainProc entry) : effect(entry(&test::RecordingHost::callback)) {
        dispatch(vst2::effOpen);
        dispatch(vst2::effMainsChanged, 1);
    }
    ~PluginRenderer() override {
        dispatch(vst2::effMainsChanged, 0);
        dispatch(vst2::effClose);
        loader::holdClosedRecord(effect);
    }
    PluginRenderer(const PluginRenderer&) = delete;
    PluginRenderer& operator=(const PluginRenderer&) = delete;

    void setParam(int32_t index, float value) override { effect->setParameter(effect, index, value); }
    void setSampleRate(float hz) override { effect->dispatcher(effect, vst2::effSetSampleRate, 0, 0, nullptr, hz); }
    void process(float** in, float** out, int32_t frames) override { effect->processReplacing(effect, in, out, frames); }

    vst2::AEffect* effect;

private:
    void dispatch(int32_t opcode, intptr_t value = 0) { effect->dispatcher(effect, opcode, 0, value, nullptr, 0.0f); }
};

class CoreRenderer : public bitexact::Renderer {
public:
    CoreRenderer() {
        record.numInputs = 2;
        eq.engine.setKernel(RenderKernel::Plain);
    }
    void setParam(int32_t index, float value) override { eq.hostSetParam(index, value); }
    void setSampleRate(float hz) override { eq.setSampleRate(hz); }
    void process(float** in, float** out, int32_t frames) override {
        plugin::processBlock(eq, record, in, out, frames);
    }

    vst2::AEffect record{};
    NimbelEQ eq;
};

TEST(Plugin, MatchesThePlainScheduleThroughTheEntryPoint) {
    if (bitexact::pluginPath() == nullptr) GTEST_SKIP() << "no plug-in binary named on the command line";
    const loader::PluginLibrary lib(bitexact::pluginPath());
    ASSERT_TRUE(lib.loaded()) << lib.error();
    const vst2::MainProc entry = lib.entry("VSTPluginMain");
    ASSERT_NE(entry, nullptr);
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        PluginRenderer plugin(entry);
        ASSERT_NE(plugin.effect, nullptr);
        ASSERT_EQ(plugin.effect->numInputs, 2);
        CoreRenderer ref;
        bitexact::SessionDice dice(seed, false);
        for (int32_t i = 0; i < 200; ++i) {
            const std::string controls = dice.changeControls({&plugin, &ref});
            const bitexact::Block b = dice.nextBlock();
            const bitexact::Arena ours = bitexact::play(plugin, b);
            const bitexact::Arena expected = bitexact::play(ref, b);
            ASSERT_TRUE(bitexact::sameArena(ours, expected))
                << "seed " << seed << ", block " << i << " (" << bitexact::describe(b) << "), after" << controls;
        }
    }
}

}  // namespace
}  // namespace orvik
