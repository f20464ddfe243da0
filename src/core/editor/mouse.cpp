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

MouseEffect mousePress(EditorModel& model, DragState& drag, int32_t x, int32_t y) {
    const Hit h = hitTest(model.switchOn(kBassEnable), x, y);
    switch (h.kind) {
        case Hit::Drag:
            // A press during a drag (another button's) ends the gesture before this one.
            captureLost(model, drag);
            drag.control = h.target;
            drag.lastX = x;
            drag.lastY = y;
            model.beginEdit(kControlParam[h.target]);
            return MouseEffect::Capture;
        case Hit::Toggle:
            model.beginEdit(h.target);
            model.edit(h.target, model.switchOn(h.target) ? 0.0f : 1.0f);
            model.endEdit(h.target);
            return MouseEffect::Invalidate;
        case Hit::None:
            break;
    }
    return MouseEffect::None;
}

MouseEffect mouseMove(EditorModel& model, DragState& drag, int32_t x, int32_t y) {
    const int32_t k = drag.control;
    if (k < 0 || k >= kNumControls) return MouseEffect::None;
    // The step is added to the stored value and the reference follows the mouse, so
    // movement beyond an end is absorbed.
    const bool knob = k == kKnobControl;
    if (knob ? y == drag.lastY : x == drag.lastX) return MouseEffect::None;
    const float step = knob ? static_cast<float>(drag.lastY - y) * kKnobStep
                            : static_cast<float>(x - drag.lastX) * kSliderStep;
    const int32_t param = kControlParam[k];
    model.edit(param, limitNorm(step + model.normalized(param)));
    if (knob)
        drag.lastY = y;
    else
        drag.lastX = x;
    return MouseEffect::None;
}

MouseEffect mouseRelease(EditorModel& model, DragState& drag, int32_t, int32_t) {
    if (drag.control < 0) return MouseEffect::None;
    captureLost(model, drag);
    return MouseEffect::ReleaseCapture;
}

void captureLost(EditorModel& model, DragState& drag) {
    const int32_t k = drag.control;
    drag.control = -1;
    if (k >= 0 && k < kNumControls) model.endEdit(kControlParam[k]);
}

}  // namespace orvik::editor
