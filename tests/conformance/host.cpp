#include "host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace conformance {

bool pluginHasEditor() { return std::getenv("ORVIK_NO_EDITOR") == nullptr; }

void HostTest::TearDown() {
    for (const HostCall& c : Host::calls()) {
        EXPECT_EQ(c.opcode, vst2::audioMasterVersion) << "unexpected host call, index " << c.index << " opt " << c.opt;
        EXPECT_EQ(c.effect, nullptr);
        EXPECT_EQ(c.index, 0);
        EXPECT_EQ(c.value, 0);
        EXPECT_EQ(c.ptr, nullptr);
        EXPECT_EQ(c.opt, 0.0f);
    }
}

Instance::Instance(vst2::MainProc entry) : test::Instance(entry) {
    if (effect() == nullptr) ADD_FAILURE() << "the entry point refused to create an instance";
}

std::vector<float> Instance::values() const {
    std::vector<float> v;
    for (int32_t i = 0; i < effect()->numParams; ++i) v.push_back(get(i));
    return v;
}

std::vector<std::string> Instance::displays() const {
    std::vector<std::string> t;
    for (int32_t i = 0; i < effect()->numParams; ++i) t.push_back(display(i));
    return t;
}

namespace {
std::string dump(const Probe& probe, size_t n) {
    std::string s;
    char hex[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(hex, sizeof hex, " %02x", probe.bytes[i]);
        s += hex;
    }
    return s;
}

testing::AssertionResult expectBytes(const Probe& probe, const std::array<unsigned char, Probe::kSize>& want) {
    for (size_t i = 0; i < Probe::kSize; ++i) {
        if (probe.bytes[i] != want[i]) {
            return testing::AssertionFailure() << "byte " << i << " is " << int(probe.bytes[i]) << ", expected "
                                               << int(want[i]) << "; buffer:" << dump(probe, std::min<size_t>(
                                                                                           Probe::kSize, i + 16));
        }
    }
    return testing::AssertionSuccess();
}
}  // namespace

testing::AssertionResult holdsText(const Probe& probe, std::string_view text, size_t span) {
    std::array<unsigned char, Probe::kSize> want;
    want.fill(Probe::kSentinel);
    std::fill_n(want.begin(), span, 0);
    std::copy(text.begin(), text.end(), want.begin());
    return expectBytes(probe, want);
}

testing::AssertionResult firstByteCleared(const Probe& probe) {
    std::array<unsigned char, Probe::kSize> want;
    want.fill(Probe::kSentinel);
    want[0] = 0;
    return expectBytes(probe, want);
}

testing::AssertionResult untouched(const Probe& probe) {
    std::array<unsigned char, Probe::kSize> want;
    want.fill(Probe::kSentinel);
    return expectBytes(probe, want);
}

void render(vst2::AEffect* effect, vst2::ProcessProc proc, const Buffer& in0, const Buffer& in1, Buffer& out0,
            Buffer& out1, size_t blockSize) {
    const size_t frames = in0.size();
    Buffer src0 = in0, src1 = in1;
    out0.resize(frames);
    out1.resize(frames);
    for (size_t at = 0; at < frames; at += blockSize) {
        const size_t n = std::min(blockSize, frames - at);
        float* inputs[2] = {src0.data() + at, src1.data() + at};
        float* outputs[2] = {out0.data() + at, out1.data() + at};
        proc(effect, inputs, outputs, static_cast<int32_t>(n));
    }
}

namespace {
double rms(const Buffer& b, size_t from) { return test::rms(b.data() + from, b.size() - from); }
}  // namespace

double toneGainDb(vst2::AEffect* effect, double hz, double rate) {
    const size_t frames = static_cast<size_t>(rate);  // one second; the second half is measured
    const Buffer in = sine(hz, rate, frames);
    Buffer out0, out1;
    render(effect, effect->processReplacing, in, in, out0, out1);
    EXPECT_TRUE(sameBits(out0, out1)) << "the two channels differ for the same input";
    return 20.0 * std::log10(rms(out0, frames / 2) / rms(in, frames / 2));
}

}  // namespace conformance
