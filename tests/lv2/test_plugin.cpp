// orvikeq.so through its descriptor, as a host drives it: values out of range and NaN, null
// ports, activation, and the same output as the core given the normalized values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "aliasing.h"
#include "lv2_bundle.h"
#include "nimbeleq.h"
#include "port_values.h"
#include "ports.h"
#include "signals.h"

namespace {

using orvik::kNumParams;
using orvik::lv2test::Bundle;
using orvik::lv2test::Lv2Instance;
namespace lv2 = orvik::lv2;

constexpr double kRate = 48000.0;
constexpr float kInf = std::numeric_limits<float>::infinity();

class Lv2Plugin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(bundle.descriptor(0), nullptr) << bundle.error();
        left = orvik::test::noise(6000, 11);
        right = orvik::test::noise(6000, 12);
    }
    const LV2_Descriptor& d() const { return *bundle.descriptor(0); }
    // Renders the clip at the given port values (the rest at their defaults).
    std::array<std::vector<float>, 2> renderAt(const std::vector<std::pair<int32_t, float>>& values,
                                               uint32_t block = 256) {
        Lv2Instance in(d(), kRate);
        EXPECT_TRUE(in.ok());
        for (const auto& [p, v] : values) in.controls[p] = v;
        in.activate();
        return in.render(left, right, block);
    }
    Bundle bundle;
    std::vector<float> left, right;
};

bool same(const std::array<std::vector<float>, 2>& a, const std::array<std::vector<float>, 2>& b) {
    return orvik::test::sameBits(a[0], b[0]) && orvik::test::sameBits(a[1], b[1]);
}

TEST_F(Lv2Plugin, OneDescriptorUnderThePluginUri) {
    EXPECT_STREQ(d().URI, lv2::kPluginUri);
    EXPECT_EQ(bundle.descriptor(1), nullptr);
    EXPECT_EQ(bundle.descriptor(0xffffffffu), nullptr);
    EXPECT_EQ(d().extension_data("http://lv2plug.in/ns/ext/state#interface"), nullptr);
}

// Only the entry point is exported: a host that loads this and the VST build (or two versions)
// into one process must not bind one's core functions to the other's.
TEST_F(Lv2Plugin, ExportsTheEntryPointOnly) {
    EXPECT_NE(bundle.symbol("lv2_descriptor"), nullptr);
    for (const char* name : {"_ZN5orvik10toPhysicalEif", "_ZN5orvik16bestRenderKernelEv", "_ZN5orvik8NimbelEQC1ENS_8HostLinkE",
                             "_ZN5orvik3lv212normalizedOfEifRf", "_ZN5orvik8kPresetsE"})
        EXPECT_EQ(bundle.symbol(name), nullptr) << name;
}

// The DSP part loads where there is no window system: only the UI binary links X11.
TEST_F(Lv2Plugin, NeedsNoWindowSystem) {
    const std::vector<std::string> needed = bundle.needed();
    EXPECT_NE(std::find_if(needed.begin(), needed.end(), [](const std::string& n) { return n.rfind("libc.so", 0) == 0; }),
              needed.end());
    for (const std::string& n : needed)
        for (const char* windowing : {"libX", "libxcb", "libgtk", "libgdk", "libGL", "libcairo", "libwayland"})
            EXPECT_NE(n.rfind(windowing, 0), 0u) << n;
}

// A rate the core refuses leaves the instance at 44.1 kHz, as the VST build's refused rates do.
TEST_F(Lv2Plugin, RefusedRatesRenderAt44100) {
    auto at = [&](double rate) {
        Lv2Instance in(d(), rate);
        EXPECT_TRUE(in.ok()) << rate;
        in.controls[orvik::kBassEnable] = 1.0f;
        in.activate();
        return in.render(left, right, 512);
    };
    const auto reference = at(44100.0);
    EXPECT_FALSE(same(at(48000.0), reference));
    for (const double rate : {0.0, -48000.0, std::nan(""), 1e12, 1e300, -1e300, static_cast<double>(kInf)}) {
        SCOPED_TRACE(rate);
        EXPECT_TRUE(same(at(rate), reference));
    }
}

// Ports the plug-in does not have are ignored.
TEST_F(Lv2Plugin, UnknownPortsAreIgnored) {
    Lv2Instance in(d(), kRate);
    in.controls[orvik::kHsGain] = 9.0f;
    in.activate();
    float junk[16] = {};
    for (const uint32_t port : {lv2::kNumPorts, lv2::kNumPorts + 1, 1000u, 0xffffffffu}) in.connect(port, junk);
    EXPECT_TRUE(same(in.render(left, right, 256), renderAt({{orvik::kHsGain, 9.0f}})));
    for (const float j : junk) EXPECT_EQ(j, 0.0f);
}

// A value beyond a port's range renders as the range's end does; a switch is on above zero.
TEST_F(Lv2Plugin, ValuesOutsideTheRangeAreLimited) {
    struct Case {
        int32_t param;
        float outside, limit;
    };
    const Case cases[] = {
        {orvik::kHpFreq, 1e9f, 20000.0f},       {orvik::kHpFreq, -5.0f, 20.0f},  {orvik::kHpFreq, 0.0f, 20.0f},
        {orvik::kHpFreq, kInf, 20000.0f},       {orvik::kHpFreq, -kInf, 20.0f},  {orvik::kHsFreq, 5.0f, 20.0f},
        {orvik::kHpQ, 1000.0f, 10.0f},          {orvik::kHsQ, 1e-30f, 0.1f},     {orvik::kHsGain, 100.0f, 24.0f},
        {orvik::kHsGain, -kInf, -24.0f},        {orvik::kBassGain, 21.0f, 20.0f}, {orvik::kOutGain, -1000.0f, -18.0f},
        {orvik::kOutGain, 18.5f, 18.0f},        {orvik::kBassEnable, 7.0f, 1.0f}, {orvik::kBassEnable, -3.0f, 0.0f},
        {orvik::kFixedEq, 0.25f, 1.0f},         {orvik::kDisableHighPeak, kInf, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(orvik::kParams[c.param].name) + " at " + std::to_string(c.outside));
        // Something switched on so that every stage's port matters.
        const std::vector<std::pair<int32_t, float>> base{{orvik::kBassEnable, 1.0f}, {orvik::kHsGain, 6.0f}};
        auto outside = base, limit = base;
        outside.emplace_back(c.param, c.outside);
        limit.emplace_back(c.param, c.limit);
        EXPECT_TRUE(same(renderAt(outside), renderAt(limit)));
        EXPECT_TRUE(orvik::test::allFinite(renderAt(outside)[0]));
    }
}

// NaN changes nothing: the value before it stays, and a later value applies again.
TEST_F(Lv2Plugin, NanLeavesThePortsValue) {
    for (int32_t p = 0; p < kNumParams; ++p) {
        SCOPED_TRACE(orvik::kParams[p].name);
        const float held = static_cast<float>(lv2::portMaximum(p));
        Lv2Instance in(d(), kRate);
        in.controls[p] = held;
        in.activate();
        std::vector<float> l1(left.begin(), left.begin() + 3000), r1(right.begin(), right.begin() + 3000);
        std::vector<float> l2(left.begin() + 3000, left.end()), r2(right.begin() + 3000, right.end());
        auto a = in.render(l1, r1, 512);
        in.controls[p] = std::nanf("");
        auto b = in.render(l2, r2, 512);
        a[0].insert(a[0].end(), b[0].begin(), b[0].end());
        a[1].insert(a[1].end(), b[1].begin(), b[1].end());
        EXPECT_TRUE(same(a, renderAt({{p, held}}, 512)));
    }
}

// The block size a host runs does not change the output.
TEST_F(Lv2Plugin, BlockSizesGiveTheSameBits) {
    const std::vector<std::pair<int32_t, float>> values{{orvik::kBassEnable, 1.0f}, {orvik::kHpFreq, 300.0f}};
    const auto whole = renderAt(values, 6000);
    for (const uint32_t block : {1u, 7u, 64u, 4096u}) {
        SCOPED_TRACE(block);
        EXPECT_TRUE(same(renderAt(values, block), whole));
    }
}

// After activate() the filters start from silence: the same output as a fresh instance.
TEST_F(Lv2Plugin, ActivateStartsFromSilence) {
    const std::vector<std::pair<int32_t, float>> values{{orvik::kBassEnable, 1.0f}, {orvik::kHsGain, 12.0f}};
    Lv2Instance used(d(), kRate);
    for (const auto& [p, v] : values) used.controls[p] = v;
    used.activate();
    const std::vector<float> loud(4000, 0.9f);
    used.render(loud, loud, 128);
    used.activate();
    EXPECT_TRUE(same(used.render(left, right, 256), renderAt(values)));
}

// A null audio port skips its channel; the other renders as before. A null control port keeps
// the value it had.
TEST_F(Lv2Plugin, NullPorts) {
    const auto full = renderAt({{orvik::kHsGain, 9.0f}});
    struct Case {
        uint32_t nullPort;
        int kept;  // the channel still rendered
    };
    for (const Case c : {Case{lv2::kAudioInL, 1}, Case{lv2::kAudioOutL, 1}, Case{lv2::kAudioInR, 0},
                         Case{lv2::kAudioOutR, 0}}) {
        SCOPED_TRACE(c.nullPort);
        Lv2Instance in(d(), kRate);
        in.controls[orvik::kHsGain] = 9.0f;
        in.activate();
        std::array<std::vector<float>, 2> out{std::vector<float>(left.size(), 2.0f),
                                              std::vector<float>(left.size(), 2.0f)};
        in.connect(lv2::kAudioInL, left.data());
        in.connect(lv2::kAudioInR, right.data());
        in.connect(lv2::kAudioOutL, out[0].data());
        in.connect(lv2::kAudioOutR, out[1].data());
        in.connect(c.nullPort, nullptr);
        in.run(static_cast<uint32_t>(left.size()));
        EXPECT_TRUE(orvik::test::sameBits(out[c.kept], full[c.kept]));
    }
}

// The audio ports connected over each other in every pattern (the description does not declare
// lv2:inPlaceBroken, so a host may share buffers any way): each run renders as from buffers of
// its own, the right channel where the outputs share memory.
TEST_F(Lv2Plugin, AliasedAudioPortsRenderAsSeparateBuffers) {
    const int32_t sizes[] = {1, 15, 16, 17, 512, 4096, 3 * orvik::test::kCopiedFrames + 5};
    const auto through = [](Lv2Instance& p) {
        return [&p](float** in, float** out, int32_t n) {
            p.connect(lv2::kAudioInL, in[0]);
            p.connect(lv2::kAudioInR, in[1]);
            p.connect(lv2::kAudioOutL, out[0]);
            p.connect(lv2::kAudioOutR, out[1]);
            p.run(static_cast<uint32_t>(n));
        };
    };
    uint32_t seed = 1;
    for (const orvik::test::AliasLayout& layout : orvik::test::aliasLayouts())
        for (const int32_t frames : sizes) {
            if (frames > orvik::test::kCopiedFrames && !layout.anyLength) continue;
            SCOPED_TRACE(testing::Message() << layout.what << ", " << frames << " frames");
            Lv2Instance aliased(d(), kRate), separate(d(), kRate);
            for (Lv2Instance* p : {&aliased, &separate}) {
                p->controls[orvik::kHsGain] = 9.0f;
                p->controls[orvik::kBassEnable] = 1.0f;
                p->controls[orvik::kFixedEq] = 1.0f;
                p->controls[orvik::kOutGain] = -3.0f;
                p->activate();
            }
            seed += 4;
            EXPECT_EQ(orvik::test::rendersAsSeparate(layout, frames, 3, through(aliased), through(separate), seed), "");
        }
}

// A port changed between runs applies from the next run on, as a host's write between two
// blocks does in the core; each change, however many runs apart.
TEST_F(Lv2Plugin, ChangedPortsApplyFromTheNextRun) {
    struct Step {
        int32_t param;
        float physical;
    };
    const Step steps[] = {{orvik::kHsGain, 12.0f}, {orvik::kBassEnable, 1.0f}, {orvik::kHsGain, -6.0f},
                          {orvik::kHsGain, -6.0f}, {orvik::kHpFreq, 500.0f},   {orvik::kBassEnable, 0.0f},
                          {orvik::kOutGain, -3.0f}, {orvik::kHsGain, 12.0f}};
    constexpr int32_t kBlock = 500;
    Lv2Instance in(d(), kRate);
    in.activate();
    orvik::NimbelEQ core;
    core.setSampleRate(static_cast<float>(kRate));
    std::array<std::vector<float>, 2> viaLv2{std::vector<float>(), std::vector<float>()};
    std::array<std::vector<float>, 2> viaCore{std::vector<float>(left.size()), std::vector<float>(left.size())};
    int32_t at = 0;
    for (const Step& s : steps) {
        in.controls[s.param] = s.physical;
        float x = 0.0f;
        ASSERT_TRUE(lv2::normalizedOf(s.param, s.physical, x));
        core.writeParam(s.param, x);
        const std::vector<float> l(left.begin() + at, left.begin() + at + kBlock);
        const std::vector<float> r(right.begin() + at, right.begin() + at + kBlock);
        auto out = in.render(l, r, kBlock);
        for (int c = 0; c < 2; ++c) viaLv2[c].insert(viaLv2[c].end(), out[c].begin(), out[c].end());
        float* ins[2] = {left.data() + at, right.data() + at};
        float* outs[2] = {viaCore[0].data() + at, viaCore[1].data() + at};
        core.process(ins, outs, 2, kBlock);
        at += kBlock;
    }
    viaCore[0].resize(static_cast<size_t>(at));
    viaCore[1].resize(static_cast<size_t>(at));
    EXPECT_TRUE(same(viaLv2, viaCore));
}

TEST_F(Lv2Plugin, NullControlPortKeepsItsValue) {
    Lv2Instance in(d(), kRate);
    in.controls[orvik::kHsGain] = 9.0f;
    in.activate();
    std::vector<float> l1(left.begin(), left.begin() + 3000), r1(right.begin(), right.begin() + 3000);
    std::vector<float> l2(left.begin() + 3000, left.end()), r2(right.begin() + 3000, right.end());
    auto a = in.render(l1, r1, 3000);
    in.connect(lv2::controlPort(orvik::kHsGain), nullptr);
    auto b = in.render(l2, r2, 3000);
    a[0].insert(a[0].end(), b[0].begin(), b[0].end());
    a[1].insert(a[1].end(), b[1].begin(), b[1].end());
    EXPECT_TRUE(same(a, renderAt({{orvik::kHsGain, 9.0f}}, 3000)));
}

// Each factory preset's physical values, as a host reads them from the presets' file (the
// shortest decimal that reads back as the double, then a float port), give exactly the
// table's normalized values back; so do the construction values and, on a grid of settings,
// every stored float that a float port can tell apart from its neighbours.
TEST(Lv2Values, PhysicalValuesMapBackToTheStoredFloats) {
    auto viaText = [](int32_t p, float x) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", lv2::physicalOf(p, x));
        return static_cast<float>(std::strtod(text, nullptr));
    };
    auto check = [&](int32_t p, float x, const std::string& what) {
        float back = -1.0f;
        ASSERT_TRUE(lv2::normalizedOf(p, viaText(p, x), back)) << what;
        EXPECT_EQ(back, x) << what << ", " << orvik::kParams[p].name << ": " << x;
    };
    for (const orvik::Preset& preset : orvik::kPresets)
        for (int32_t p = 0; p < kNumParams; ++p) check(p, preset.values[p], preset.name);
    for (int32_t p = 0; p < kNumParams; ++p) check(p, orvik::kParams[p].initial, "construction");
    for (int32_t p = 0; p < kNumParams; ++p) {
        if (orvik::kParams[p].curve == orvik::Curve::Switch) continue;
        for (int k = 0; k <= 1000; ++k) {
            const float x = static_cast<float>(k) / 1000.0f;
            const float v = viaText(p, x);
            const bool distinct = (x == 0.0f || viaText(p, std::nextafter(x, 0.0f)) != v) &&
                                  (x == 1.0f || viaText(p, std::nextafter(x, 1.0f)) != v);
            if (distinct) check(p, x, "grid");
        }
    }
}

// The ports at a preset's physical values render as the core does given its normalized values.
TEST_F(Lv2Plugin, PresetsRenderAsTheCoreWithTheirNormalizedValues) {
    for (int32_t i = 0; i < orvik::kNumPresets; ++i) {
        const orvik::Preset& preset = orvik::kPresets[i];
        SCOPED_TRACE(preset.name);
        std::vector<std::pair<int32_t, float>> ports;
        for (int32_t p = 0; p < kNumParams; ++p) ports.emplace_back(p, static_cast<float>(lv2::physicalOf(p, preset.values[p])));
        orvik::NimbelEQ core;
        core.setSampleRate(static_cast<float>(kRate));
        core.loadPreset(i);
        std::array<std::vector<float>, 2> expected{std::vector<float>(left.size()), std::vector<float>(left.size())};
        float* ins[2] = {left.data(), right.data()};
        float* outs[2] = {expected[0].data(), expected[1].data()};
        core.process(ins, outs, 2, static_cast<int32_t>(left.size()));
        EXPECT_TRUE(same(renderAt(ports, 6000), expected));
    }
}

}  // namespace
