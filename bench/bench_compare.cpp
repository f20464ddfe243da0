// The automation rows (automation.h) of two or more builds of the plug-in, interleaved in one
// process: each round times every row of every build in turn, so that a neighbour's busy spell
// falls on all of them alike, and a build is judged against the others under the same load.
// Prints, per build, each row's fastest block (ns) and its ratio to that build's still block.
//   orvik_bench_compare A.so B.so [...] [--frames N] [--rounds N]
// The builds must be different files (dlopen gives one path one copy); scripts/bench-compare
// copies them apart.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "all_stages.h"
#include "automation.h"
#include "block_timer.h"
#include "plugin_library.h"
#include "vst_instance.h"

namespace orvik::bench {
namespace {

constexpr float kRate = 48000.0f;
constexpr int32_t kBlocksPerTiming = 256;

struct Row {
    const Write* write;
    std::unique_ptr<VstInstance> plugin;
    std::vector<float> ch[2];
    size_t at = 0;
    uint32_t step = 0;
    double best = 1e300;
};

void timeRow(Row& r, int32_t frames) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int32_t b = 0; b < kBlocksPerTiming; ++b) {
        if (r.write->param >= 0) r.plugin->set(r.write->param, rampValue(r.write->lo, r.write->hi, r.write->flips, r.step++));
        if (r.at + static_cast<size_t>(frames) > r.ch[0].size()) r.at = 0;
        float* io[2] = {r.ch[0].data() + r.at, r.ch[1].data() + r.at};
        r.at += static_cast<size_t>(frames);
        r.plugin->process(io, io, frames);
    }
    const std::chrono::duration<double, std::nano> ns = std::chrono::steady_clock::now() - t0;
    r.best = std::min(r.best, ns.count() / kBlocksPerTiming);
}

int run(int argc, char** argv) {
    std::vector<std::string> paths;
    int32_t frames = 64, rounds = 40;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) frames = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else paths.emplace_back(argv[i]);
    }
    if (paths.empty() || frames > 4096) {
        std::fprintf(stderr, "usage: orvik_bench_compare A.so B.so [...] [--frames 1..4096] [--rounds N]\n");
        return 2;
    }
    std::vector<std::unique_ptr<orvik::loader::PluginLibrary>> libs;
    std::vector<std::vector<Row>> builds;
    for (const std::string& p : paths) {
        libs.push_back(std::make_unique<orvik::loader::PluginLibrary>(p));
        if (!libs.back()->loaded()) {
            std::fprintf(stderr, "orvik_bench_compare: %s: %s\n", p.c_str(), libs.back()->error().c_str());
            return 1;
        }
        std::vector<Row>& rows = builds.emplace_back(std::size(kWrites));
        for (size_t w = 0; w < rows.size(); ++w) {
            Row& r = rows[w];
            r.write = &kWrites[w];
            r.plugin = std::make_unique<VstInstance>(*libs.back(), kRate, 4096);
            if (!r.plugin->ok()) return 1;
            VstInstance& plugin = *r.plugin;
            switchAllStagesOn([&plugin](int32_t i, float v) { plugin.set(i, v); });
            plugin.set(kOutGain, kAutoOutGain);
            fillNoise(r.ch, 1 << 16);  // long enough that the blocks move through memory
            timeRow(r, frames);  // the first design and the stereo job outside the figures
            r.best = 1e300;
        }
    }
    for (int32_t round = 0; round < rounds; ++round)
        for (size_t w = 0; w < std::size(kWrites); ++w)
            for (auto& rows : builds)
                for (int rep = 0; rep < 8; ++rep) timeRow(rows[w], frames);
    for (size_t b = 0; b < builds.size(); ++b) {
        std::printf("%s, %d frames:", paths[b].c_str(), frames);
        for (const Row& r : builds[b]) std::printf(" %s %.1f ns (%.3f)", r.write->name, r.best, r.best / builds[b][0].best);
        std::printf("\n");
    }
    return 0;
}

}  // namespace
}  // namespace orvik::bench

int main(int argc, char** argv) { return orvik::bench::run(argc, argv); }
