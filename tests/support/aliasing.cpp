#include "aliasing.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "signals.h"

namespace orvik::test {

namespace {

std::string outputName(int32_t slot) { return slot == 0 ? "input 0" : slot == 1 ? "input 1" : "its own buffer"; }

std::vector<AliasLayout> makeLayouts() {
    std::vector<AliasLayout> all;
    const auto add = [&](std::string what, BufferPlace in0, BufferPlace in1, BufferPlace out0, BufferPlace out1,
                         bool anyLength) { all.push_back({std::move(what), {in0, in1}, {out0, out1}, anyLength}); };
    // Equal buffers: each output on either input or its own buffer, with the inputs apart or
    // one buffer.
    for (const bool sharedIn : {false, true})
        for (const int32_t o0 : {0, 1, 2})
            for (const int32_t o1 : {0, 1, 3}) {
                if (sharedIn && (o0 == 1 || o1 == 1)) continue;  // input 1 is input 0
                add(std::string(sharedIn ? "one input buffer, " : "") + "left output on " + outputName(o0) +
                        ", right output on " + outputName(o1),
                    {0, 0}, {sharedIn ? 0 : 1, 0}, {o0, 0}, {o1, 0}, true);
            }
    add("both outputs on one buffer of their own", {0, 0}, {1, 0}, {2, 0}, {2, 0}, true);
    add("one input buffer, both outputs on one buffer of their own", {0, 0}, {0, 0}, {2, 0}, {2, 0}, true);
    // Ranges that overlap at an offset. An output that begins at or before the start of every
    // input it overlaps is exact in any length.
    add("left output one float past the start of input 1", {0, 0}, {1, 0}, {1, 1}, {3, 0}, false);
    add("left output one float before input 1", {0, 0}, {1, 0}, {1, -1}, {3, 0}, true);
    add("right output 7 floats into input 0", {0, 0}, {1, 0}, {2, 0}, {0, 7}, false);
    add("right output 7 floats before input 0", {0, 0}, {1, 0}, {2, 0}, {0, -7}, true);
    add("left output 3 floats into input 0", {0, 0}, {1, 0}, {0, 3}, {3, 0}, false);
    add("left output 3 floats before input 0", {0, 0}, {1, 0}, {0, -3}, {3, 0}, true);
    add("each output shifted on its own input, +3 and -2", {0, 0}, {1, 0}, {0, 3}, {1, -2}, false);
    add("each output shifted back on its own input, -3 and -2", {0, 0}, {1, 0}, {0, -3}, {1, -2}, true);
    add("left output from the middle of input 1", {0, 0}, {1, 0}, {1, kHalf}, {3, 0}, false);
    add("right output half a block before input 0", {0, 0}, {1, 0}, {2, 0}, {0, -kHalf}, true);
    add("outputs crossed, 5 floats before and after the inputs", {0, 0}, {1, 0}, {1, -5}, {0, 5}, false);
    add("outputs overlapping each other, right 5 floats later", {0, 0}, {1, 0}, {2, 0}, {2, 5}, true);
    add("outputs overlapping each other, left 5 floats later", {0, 0}, {1, 0}, {2, 5}, {2, 0}, true);
    add("outputs overlapping each other and input 0, left later", {0, 0}, {1, 0}, {0, -2}, {0, -4}, true);
    add("outputs overlapping each other and input 0, right later", {0, 0}, {1, 0}, {0, -4}, {0, -2}, false);
    add("one input buffer, outputs crossing it at +-1", {0, 0}, {0, 0}, {0, 1}, {0, -1}, false);
    return all;
}

}  // namespace

const std::vector<AliasLayout>& aliasLayouts() {
    static const std::vector<AliasLayout> all = makeLayouts();
    return all;
}

std::string rendersAsSeparate(const AliasLayout& layout, int32_t frames, int32_t blocks, const BlockFn& aliased,
                              const BlockFn& separate, uint32_t seed) {
    const auto n = static_cast<size_t>(frames);
    const size_t stride = n + 8;
    const size_t base = stride;  // room for shifts back by up to half a block
    std::vector<float> arena;
    const auto place = [&](BufferPlace p) {
        const auto half = static_cast<std::ptrdiff_t>(n / 2);
        const std::ptrdiff_t shift = p.shift == kHalf ? half : p.shift == -kHalf ? -half : p.shift;
        return arena.data() + base + static_cast<size_t>(p.slot) * stride + shift;
    };
    for (int32_t b = 0; b < blocks; ++b) {
        arena = noise(base + 5 * stride, seed + static_cast<uint32_t>(b));
        float* in[2] = {place(layout.in[0]), place(layout.in[1])};
        float* out[2] = {place(layout.out[0]), place(layout.out[1])};

        std::vector<float> ownIn[2], ownOut[2];
        for (int c = 0; c < 2; ++c) {
            ownIn[c].assign(in[c], in[c] + n);
            ownOut[c].assign(out[c], out[c] + n);  // what the host left there
        }
        float* si[2] = {ownIn[0].data(), ownIn[1].data()};
        float* so[2] = {ownOut[0].data(), ownOut[1].data()};
        separate(si, so, frames);
        std::vector<float> expected = arena;
        for (int c = 0; c < 2; ++c)
            std::memcpy(expected.data() + (out[c] - arena.data()), ownOut[c].data(), n * sizeof(float));

        aliased(in, out, frames);
        for (size_t i = 0; i < arena.size(); ++i) {
            if (std::memcmp(&arena[i], &expected[i], sizeof(float)) == 0) continue;
            const auto at = [&](const float* p) { return std::to_string(static_cast<std::ptrdiff_t>(i) - (p - arena.data())); };
            return "block " + std::to_string(b) + ": at left output + " + at(out[0]) + ", right output + " +
                   at(out[1]) + ": " + std::to_string(arena[i]) + " where separate buffers give " +
                   std::to_string(expected[i]);
        }
    }
    return {};
}

}  // namespace orvik::test
