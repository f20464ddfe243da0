// Instances and threads, through the built binary: instances share nothing, and a host
// that writes parameters and sample rates on other threads while one renders reads only
// limited values and, once the writes stop, gets coefficients designed from the last values
// written. (Abrupt automation at resonant settings can drive the filters' output very high,
// whatever the threads do; that is the filters' matter, so here the audio is only rendered.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "fixture.h"
#include "host.h"
#include "support.h"

namespace orvik::robust {
namespace {

class Threads : public WithPlugin {};

constexpr float kThreadRates[] = {8000, 22050, 44100, 48000, 96000, 176400, 192000, 384000};
constexpr int kThreadCount = 8;

struct Job {
    float rate;
    ParamSet params;
    std::vector<float> left, right;
};

// Creates, configures and renders one instance; the texts are asked for between blocks.
void runJob(Job& job, size_t block) {
    Instance inst(job.rate);
    inst.setAll(job.params.values);
    char text[8];
    for (size_t at = 0; at < job.left.size(); at += block) {
        float* io[2] = {job.left.data() + at, job.right.data() + at};
        inst.process(io, io, static_cast<int32_t>(std::min(block, job.left.size() - at)));
        const int32_t p = static_cast<int32_t>(at / block) % kNumParams;
        inst.dispatch(vst2::effGetParamDisplay, p, 0, text);
        inst.set(p, inst.get(p));
    }
}

// Eight instances created, configured and rendered at once on eight threads give, sample
// for sample, what each gives alone.
TEST_F(Threads, EightInstancesAtOnceRenderAsAlone) {
    const size_t frames = quickRun() ? 8192 : 65536;
    const std::vector<ParamSet> sets = paramSets(kThreadCount);
    std::vector<Job> alone, together;
    for (int t = 0; t < kThreadCount; ++t) {
        Job j{kThreadRates[t], sets[static_cast<size_t>(t) * 2 % sets.size()],
              whiteNoise(frames, static_cast<uint32_t>(t) + 10u), whiteNoise(frames, static_cast<uint32_t>(t) + 20u)};
        alone.push_back(j);
        together.push_back(j);
    }
    for (Job& j : alone) runJob(j, 256);

    // A spinning start, not std::latch: mingw-w64's libstdc++ 12 can lose the latch's wake-up
    // (its atomic wait without a futex), and the test then hangs under Wine.
    std::atomic<int> arrived{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreadCount; ++t)
        threads.emplace_back([&, t] {
            arrived.fetch_add(1);
            while (arrived.load() < kThreadCount) std::this_thread::yield();
            runJob(together[static_cast<size_t>(t)], 256);
        });
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreadCount; ++t) {
        const Job &a = alone[static_cast<size_t>(t)], &b = together[static_cast<size_t>(t)];
        EXPECT_EQ(std::memcmp(a.left.data(), b.left.data(), frames * sizeof(float)), 0) << b.params.name;
        EXPECT_EQ(std::memcmp(a.right.data(), b.right.data(), frames * sizeof(float)), 0) << b.params.name;
    }
}

// The audio thread renders blocks of changing length; a second thread writes parameters
// (values out of range, NaN and infinities among them) and sample rates; a third reads
// the values and their texts.
TEST_F(Threads, WritesWhileRenderingStayLimitedAndReachADesign) {
    const int writes = quickRun() ? 4000 : 40000;
    const long minBlocks = quickRun() ? 1000 : 10000;  // the writes overlap this many blocks
    Instance inst(44100.0f);
    std::atomic<bool> stop{false};
    std::atomic<bool> outOfRange{false};
    std::atomic<long> blocks{0};
    std::atomic<bool> nonFinite{false};

    std::thread audio([&] {
        std::vector<float> left = whiteNoise(512, 3u), right = whiteNoise(512, 4u);
        std::vector<float> outL(512), outR(512);
        uint32_t seed = 5u;
        while (!stop.load(std::memory_order_relaxed)) {
            seed = seed * 1664525u + 1013904223u;
            const int32_t n = 1 + static_cast<int32_t>(seed >> 23);  // 1..512
            float* in[2] = {left.data(), right.data()};
            float* out[2] = {outL.data(), outR.data()};
            inst.process(in, out, n);
            // Full-scale noise gives finite output under any writes, however fast.
            for (int32_t j = 0; j < n; ++j)
                if (!std::isfinite(outL[j]) || !std::isfinite(outR[j])) nonFinite.store(true);
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
    });
    std::thread reader([&] {
        char text[8];
        while (!stop.load(std::memory_order_relaxed))
            for (int32_t p = 0; p < kNumParams; ++p) {
                const float v = inst.get(p);
                if (!(v >= 0.0f && v <= 1.0f)) outOfRange.store(true);
                inst.dispatch(vst2::effGetParamDisplay, p, 0, text);
            }
    });

    const float specials[] = {-1.0f, 2.0f, std::nanf(""), INFINITY, -INFINITY, 1e30f, 0.0f, 1.0f, 0.5f};
    const float rates[] = {8000, 44100, 96000, 384000};
    std::mt19937 rng(11u);
    float lastRate = 44100.0f;
    for (int i = 0; i < writes || blocks.load(std::memory_order_relaxed) < minBlocks; ++i) {
        const auto r = rng();
        const int32_t p = static_cast<int32_t>(r % kNumParams);
        const float v = (r >> 8) % 4 == 0 ? specials[(r >> 12) % std::size(specials)]
                                          : static_cast<float>((r >> 12) & 0xfffff) / 1048575.0f;
        inst.set(p, v);
        if (i % 97 == 0) {
            lastRate = rates[(r >> 4) % std::size(rates)];
            inst.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, lastRate);
        }
        if (i % 61 == 0) inst.dispatch(vst2::effSetBypass, 0, (r >> 3) & 1);
    }
    inst.dispatch(vst2::effSetBypass, 0, 0);
    // Let the audio thread render with the final values before it stops.
    const long seen = blocks.load();
    while (blocks.load() < seen + 2) std::this_thread::yield();
    stop.store(true);
    audio.join();
    reader.join();
    EXPECT_FALSE(outOfRange.load());
    EXPECT_FALSE(nonFinite.load());

    // The raced instance renders exactly as a fresh one given its last values and rate: the
    // same design, every stage. A bypassed block then clears both instances' filter state,
    // so that only the designs can differ; full-scale noise reaches every coefficient.
    Instance fresh(lastRate);
    for (int32_t p = 0; p < kNumParams; ++p) fresh.set(p, inst.get(p));
    const std::vector<float> noiseL = whiteNoise(4096, 7u), noiseR = whiteNoise(4096, 8u);
    std::vector<float> outs[2][2];
    Instance* const pair[2] = {&inst, &fresh};
    for (int k = 0; k < 2; ++k) {
        std::vector<float> l(64, 0.0f), r(64, 0.0f);
        pair[k]->dispatch(vst2::effSetBypass, 0, 1);
        pair[k]->render(l, r, 64);
        pair[k]->dispatch(vst2::effSetBypass, 0, 0);
        outs[k][0] = noiseL;
        outs[k][1] = noiseR;
        pair[k]->render(outs[k][0], outs[k][1], 512);
    }
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(std::memcmp(outs[0][c].data(), outs[1][c].data(), outs[0][c].size() * sizeof(float)), 0)
            << "channel " << c << " at " << lastRate << " Hz";
    }
}

}  // namespace
}  // namespace orvik::robust
