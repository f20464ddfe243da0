// Time per stereo frame of a built plug-in binary through processReplacing, without any
// library of the machine's own: the same program runs natively against OrvikEQ.so and
// under Wine against OrvikEQ.dll, so the two binaries are timed alike.
//
//   orvik_bench_binary PLUGIN [--reps N] [--frames N]
//
// Prints one line per case: stages, block frames, the fastest repetition in ns per frame.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "params.h"
#include "instance.h"
#include "plugin_library.h"
#include "recording_host.h"
#include "signals.h"
#include "vst2_abi.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr int32_t kMaxBlock = 4096;

// Renders `total` frames in blocks of `block` and answers the time per frame in ns.
double timeBlocks(vst2::AEffect* e, std::vector<float> (&in)[2], std::vector<float> (&out)[2], int32_t block,
                  int64_t total) {
    float* ins[2] = {in[0].data(), in[1].data()};
    float* outs[2] = {out[0].data(), out[1].data()};
    const auto t0 = std::chrono::steady_clock::now();
    for (int64_t done = 0; done < total; done += block) e->processReplacing(e, ins, outs, block);
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(total);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: orvik_bench_binary PLUGIN [--reps N] [--frames N]\n");
        return 2;
    }
    int reps = 7;
    int64_t total = 1 << 20;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--reps") == 0) reps = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--frames") == 0) total = std::max<int64_t>(kMaxBlock, std::atoll(argv[i + 1]));
    }
    orvik::test::RecordingHost::setSampleRate(static_cast<intptr_t>(kRate));
    orvik::test::RecordingHost::setBlockSize(kMaxBlock);
    const orvik::loader::PluginLibrary lib(argv[1]);
    orvik::test::Instance instance(lib.entry("VSTPluginMain"));
    vst2::AEffect* e = instance.effect();
    if (instance.closed()) {
        std::fprintf(stderr, "orvik_bench_binary: cannot load %s %s\n", argv[1], lib.error().c_str());
        return 1;
    }
    instance.open();
    instance.resume(kRate, kMaxBlock);

    // Noise at a modest level keeps every stage busy and far from subnormal numbers.
    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; ++c) {
        in[c] = orvik::test::noise(kMaxBlock, 1u + static_cast<uint32_t>(c));
        out[c].resize(kMaxBlock);
    }
    std::printf("stages frames ns_per_frame\n");
    for (const int stages : {2, 5}) {
        const float on = stages == 5 ? 1.0f : 0.0f;
        e->setParameter(e, orvik::kBassEnable, on);
        e->setParameter(e, orvik::kBassGain, 0.75f);
        e->setParameter(e, orvik::kDisableHighPeak, on);
        e->setParameter(e, orvik::kFixedEq, on);
        for (const int32_t block : {1, 32, 512, 4096}) {
            // Fewer frames for one-frame blocks: their cost is per call.
            const int64_t frames = block == 1 ? total / 8 : total;
            timeBlocks(e, in, out, block, frames / 8);  // warm up
            double best = INFINITY;
            for (int r = 0; r < reps; ++r) best = std::min(best, timeBlocks(e, in, out, block, frames));
            std::printf("%d %d %.3f\n", stages, block, best);
        }
    }
    return 0;
}
