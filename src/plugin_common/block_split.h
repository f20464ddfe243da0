// A block's parameter changes applied at their frames: the block is rendered in pieces
// between them, so that the output equals a host's that split its blocks there. Shared by the
// plug-in formats whose hosts send timed changes (VST 3, CLAP); nothing here allocates.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "nimbeleq.h"

namespace orvik::common {

struct TimedChange {
    int32_t offset;
    int32_t order;  // arrival order, so that of two changes at one frame the later one wins
    uint32_t id;
    double value;
};

// The frames of a tail of `seconds` at `rate`, at most the longest finite tail both formats can
// tell (their UINT32_MAX means an endless one): the highest rates taken would wrap.
inline uint32_t tailFrames(double rate, double seconds) {
    return static_cast<uint32_t>(std::min(std::ceil(rate * seconds), static_cast<double>(UINT32_MAX - 1)));
}

// By frame, then by arrival (no two changes share both).
inline void sortChanges(TimedChange* changes, int32_t n) {
    std::sort(changes, changes + n, [](const TimedChange& a, const TimedChange& b) {
        return a.offset != b.offset ? a.offset < b.offset : a.order < b.order;
    });
}

// Renders `frames` frames of `channels` channels (0: none, the changes are still applied),
// calling apply(change, frame) for each sorted change before the piece that starts at its frame.
template <class Apply>
void renderSplit(NimbelEQ& eq, float* const* ins, float* const* outs, int32_t channels, int32_t frames,
                 const TimedChange* changes, int32_t n, Apply&& apply) {
    int32_t pos = 0, k = 0;
    for (;;) {
        while (k < n && changes[k].offset <= pos) apply(changes[k++], pos);
        if (pos >= frames) break;
        const int32_t next = k < n ? changes[k].offset : frames;
        if (channels > 0) {
            float* in[2] = {ins[0] != nullptr ? ins[0] + pos : nullptr, ins[1] != nullptr ? ins[1] + pos : nullptr};
            float* out[2] = {outs[0] != nullptr ? outs[0] + pos : nullptr, outs[1] != nullptr ? outs[1] + pos : nullptr};
            eq.process(in, out, channels, next - pos);
        }
        pos = next;
    }
}

}  // namespace orvik::common
