// What the in-process timers of the plug-in editions share (bench_vst3.cpp, bench_clap.cpp):
// their options, the test signal and the timing of one process call per block.
//   TIMER BINARY [--frames N] [--reps N]
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace orvik::bench {

struct TimerOptions {
    long frames = 4800000, reps = 5;
};

inline TimerOptions timerOptions(int argc, char** argv) {
    TimerOptions o;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--frames") == 0) o.frames = std::atol(argv[i + 1]);
        if (std::strcmp(argv[i], "--reps") == 0) o.reps = std::atol(argv[i + 1]);
    }
    return o;
}

// Two channels of `frames` frames of noise in -0.5 .. 0.5.
inline void fillNoise(std::vector<float> (&ch)[2], size_t frames = 4096) {
    uint32_t seed = 1;
    for (auto& c : ch) {
        c.assign(frames, 0.0f);
        for (float& x : c) {
            seed = seed * 1664525u + 1013904223u;
            x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        }
    }
}

// Prints "NAME BLOCK NS" for blocks of 1, 32, 512 and 4096 frames: the fastest of the
// repetitions, in nanoseconds per frame, of process(block) called until the frames are done.
template <class Process>
void timeBlocks(const char* name, const TimerOptions& o, Process process) {
    for (const int32_t block : {1, 32, 512, 4096}) {
        const long n = block == 1 ? o.frames / 10 : o.frames;
        double best = 1e300;
        for (long r = 0; r < o.reps; ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            for (long done = 0; done < n; done += block) process(block);
            const std::chrono::duration<double, std::nano> ns = std::chrono::steady_clock::now() - t0;
            best = std::min(best, ns.count() / static_cast<double>(n));
        }
        std::printf("%s %d %.3f\n", name, block, best);
    }
}

}  // namespace orvik::bench
