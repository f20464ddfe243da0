// Times the LV2 bundle in-process through run(), as an LV2 host calls it, with five stages and
// one control port changed before every run (lilv's lv2bench changes no port): the automation
// rows of scripts/bench. Stereo, separate input and output buffers, 48 kHz. Prints lines
// "lv2auto WRITE BLOCK NS" (nanoseconds per run, the fastest stretch of the repetitions).
//   orvik_bench_lv2 BUNDLE-DIR [--frames N] [--reps N]
#include <lv2/core/lv2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "automation.h"
#include "plugin_library.h"
#include "ports.h"
#include "signals.h"
#include "stages.h"

namespace {

using namespace orvik;

double nowNs() {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The automation rows' value written before run `step`, as the port's physical value.
float portValue(const bench::Write& w, uint32_t step) {
    return static_cast<float>(toPhysical(w.param, bench::rampValue(w.lo, w.hi, w.flips, step)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s BUNDLE-DIR [--frames N] [--reps N]\n", argv[0]);
        return 2;
    }
    long frames = 1 << 19, reps = 5;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--frames") == 0) frames = std::max(4096L, std::atol(argv[i + 1]));
        if (std::strcmp(argv[i], "--reps") == 0) reps = std::max(1L, std::atol(argv[i + 1]));
    }
    const std::string bundle = argv[1];
    const orvik::loader::PluginLibrary lib(bundle + "/" + lv2::kBinary);
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(reinterpret_cast<void*>(lib.entry("lv2_descriptor")));
    const LV2_Descriptor* d = entry != nullptr ? entry(0) : nullptr;
    if (d == nullptr) {
        std::fprintf(stderr, "orvik_bench_lv2: no descriptor in %s: %s\n", bundle.c_str(), lib.error().c_str());
        return 1;
    }
    const LV2_Feature* const features[] = {nullptr};
    constexpr int32_t kMax = 512;
    const std::vector<float> noise[2] = {orvik::test::noise(2 * 4096, 1), orvik::test::noise(2 * 4096, 2)};
    std::vector<float> out[2] = {std::vector<float>(kMax), std::vector<float>(kMax)};
    for (const bench::Write& w : bench::kWrites)
        for (const int32_t block : bench::kAutoBlocks) {
            LV2_Handle h = d->instantiate(d, 48000.0, bundle.c_str(), features);
            if (h == nullptr) return 1;
            float controls[kNumParams];
            for (int32_t p = 0; p < kNumParams; ++p) {
                controls[p] = static_cast<float>(toPhysical(p, kParams[p].initial));
                d->connect_port(h, lv2::controlPort(p), &controls[p]);
            }
            // Five stages at -1.8 dB, as the binaries' rows.
            controls[kBassGain] = static_cast<float>(toPhysical(kBassGain, 0.75f));
            for (const StageInfo& st : kStages)
                if (st.switchParam != kAlwaysOn) controls[st.switchParam] = 1.0f;
            controls[kOutGain] = static_cast<float>(toPhysical(kOutGain, bench::kAutoOutGain));
            d->connect_port(h, lv2::kAudioOutL, out[0].data());
            d->connect_port(h, lv2::kAudioOutR, out[1].data());
            if (d->activate != nullptr) d->activate(h);
            const long total = block == 1 ? frames / 8 : frames / 2;
            double best = INFINITY;
            uint32_t step = 0;
            int32_t pos = 0;
            for (long r = 0; r <= reps; ++r)  // the first is a warm-up
                for (long start = 0; start < total; start += total / 8) {
                    const double t0 = nowNs();
                    long done = 0;
                    for (; done < total / 8; done += block) {
                        d->connect_port(h, lv2::kAudioInL, const_cast<float*>(noise[0].data() + pos));
                        d->connect_port(h, lv2::kAudioInR, const_cast<float*>(noise[1].data() + pos));
                        if (w.param >= 0) controls[w.param] = portValue(w, step++);
                        d->run(h, static_cast<uint32_t>(block));
                        pos = pos + 2 * block > 2 * 4096 ? 0 : pos + block;
                    }
                    if (r > 0) best = std::min(best, (nowNs() - t0) / static_cast<double>(done) * block);
                }
            if (d->deactivate != nullptr) d->deactivate(h);
            d->cleanup(h);
            std::printf("lv2auto %s %d %.3f\n", w.name, block, best);
        }
    return 0;
}
