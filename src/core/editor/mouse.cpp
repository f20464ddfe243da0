#include "mouse.h"

#include "face.h"

namespace orvik::editor {

namespace {

constexpr bool within(int32_t v, int32_t lo, int32_t hi) { return lo <= v && v <= hi; }

}  // namespace

Hit hitTest(const Layout& layout, bool bassEnabled, int32_t x, int32_t y) {
    for (const Region& r : pressRegions(layout)) {
        if (r.bassOnly && !bassEnabled) continue;
        if (within(x, r.box.left, r.box.right) && within(y, r.box.top, r.box.bottom)) return r.hit;
    }
    return {Hit::None, -1};
}

MouseEffect mousePress(NimbelEQ& eq, DragState& drag, int32_t x, int32_t y) {
    const Hit h = hitTest(eq.bassEnabled.load(std::memory_order_relaxed), x, y);
    switch (h.kind) {
        case Hit::Drag:
            drag.control = h.target;
            drag.lastX = x;
            drag.lastY = y;
            return MouseEffect::Capture;
        case Hit::Toggle:
            eq.toggleSwitch(h.target);
            return MouseEffect::Invalidate;
        case Hit::None:
            break;
    }
    return MouseEffect::None;
}

MouseEffect mouseMove(NimbelEQ& eq, DragState& drag, int32_t x, int32_t y) {
    const int32_t k = drag.control;
    if (k < 0 || k >= kNumControls) return MouseEffect::None;
    // The step is added to the stored value and the reference follows the mouse, so
    // movement beyond an end is absorbed.
    const bool knob = k == kCtlOutGain;
    if (knob ? y == drag.lastY : x == drag.lastX) return MouseEffect::None;
    const float step = knob ? static_cast<float>(drag.lastY - y) * kKnobStep
                            : static_cast<float>(x - drag.lastX) * kSliderStep;
    const float sum = step + eq.normParams[kControlParam[k]].load(std::memory_order_relaxed);
    eq.setNormParam(k, limitNorm(sum));
    if (knob)
        drag.lastY = y;
    else
        drag.lastX = x;
    return MouseEffect::None;
}

MouseEffect mouseRelease(DragState& drag, int32_t, int32_t) {
    if (drag.control < 0) return MouseEffect::None;
    drag.control = -1;
    return MouseEffect::ReleaseCapture;
}

void captureLost(DragState& drag) { drag.control = -1; }

}  // namespace orvik::editor
