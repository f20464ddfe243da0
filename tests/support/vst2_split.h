// The VST 2.4 edition as the reference for the editions with timed parameter changes: stereo
// rendered in place in blocks of `block` frames, each block split at the frames of `events`
// (sorted by frame), where apply(instance, event) makes the change before the frames after it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "instance.h"
#include "signals.h"

namespace orvik::test {

// Two channels of a test signal.
struct Stereo {
    std::vector<float> ch[2];
};

// Noise on both channels, each of its own seed.
inline Stereo stereoNoise(size_t frames, uint32_t seed) { return {{noise(frames, seed), noise(frames, seed + 1)}}; }

template <class Event, class Apply>
void renderVst2Split(vst2::MainProc entry, float rate, std::vector<float> (&ch)[2], const std::vector<Event>& events,
                     int64_t block, Apply apply) {
    Instance v2(entry);
    v2.open();
    v2.resume(rate, static_cast<int32_t>(block));
    const auto total = static_cast<int64_t>(ch[0].size());
    size_t next = 0;
    for (int64_t start = 0; start < total; start += block) {
        const int64_t end = std::min(total, start + block);
        int64_t pos = start;
        while (pos < end || (next < events.size() && static_cast<int64_t>(events[next].frame) <= pos)) {
            while (next < events.size() && static_cast<int64_t>(events[next].frame) <= pos) apply(v2, events[next++]);
            if (pos >= end) break;
            int64_t stop = end;
            if (next < events.size()) stop = std::min(stop, static_cast<int64_t>(events[next].frame));
            float* io[2] = {ch[0].data() + pos, ch[1].data() + pos};
            v2.process(io, io, static_cast<int32_t>(stop - pos));
            pos = stop;
        }
    }
    v2.close();
}

}  // namespace orvik::test
