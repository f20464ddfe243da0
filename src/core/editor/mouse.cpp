#include "mouse.h"

#include "face.h"

namespace orvik::editor {

namespace {

constexpr bool within(int32_t v, int32_t lo, int32_t hi) { return lo <= v && v <= hi; }

constexpr Hit drag(int32_t control) { return {Hit::Drag, control}; }
constexpr Hit toggle(int32_t param) { return {Hit::Toggle, param}; }
constexpr Hit kNothing{Hit::None, -1};

// A slider drawn at (x, y) answers from x to x + width and from y - 20 to y + 30.
constexpr bool inSlider(const SliderSpec& s, int32_t x, int32_t y) {
    return within(x, s.x, s.x + s.width) && within(y, s.y - 20, s.y + 30);
}

// A check box answers over its square and the start of its text.
constexpr int32_t kBassBoxRight = 120;
constexpr int32_t kHighCutBoxRight = 510;

}  // namespace

Hit hitTest(bool bassEnabled, int32_t x, int32_t y) {
    for (const SliderSpec& s : kSliders)
        if (s.control != kCtlBassGain && inSlider(s, x, y)) return drag(s.control);

    const SliderSpec& bass = kSliders[kCtlBassGain];
    if (bassEnabled && within(x, bass.x, bass.x + bass.width))
        return within(y, bass.y - 20, bass.y + 30) ? drag(kCtlBassGain) : kNothing;

    const bool highPassColumn = within(x, kSliders[kCtlHpFreq].x, kSliders[kCtlHpFreq].x + kSliders[kCtlHpFreq].width);
    const bool highShelfColumn = within(x, kSliders[kCtlHsFreq].x, kSliders[kCtlHsFreq].x + kSliders[kCtlHsFreq].width);
    if (highPassColumn && within(x, kKnobBox.left, kKnobBox.right))
        return within(y, kKnobBox.top, kKnobBox.bottom) ? drag(kCtlOutGain) : kNothing;
    if (highShelfColumn) {
        const CheckboxSpec& c = kCheckboxes[1];
        return within(x, c.x, kHighCutBoxRight) && within(y, c.y, c.y + 20) ? toggle(c.param) : kNothing;
    }

    const CheckboxSpec& bassBox = kCheckboxes[0];
    const CheckboxSpec& notchBox = kCheckboxes[2];
    if (within(x, bassBox.x, kBassBoxRight)) {
        if (within(y, bassBox.y, bassBox.y + 20)) return toggle(bassBox.param);
        if (within(y, notchBox.y, notchBox.y + 20)) return toggle(notchBox.param);
    }
    return kNothing;
}

MouseEffect mousePress(NimbelEQ& eq, int32_t x, int32_t y) {
    const Hit h = hitTest(eq.bassEnabled.load(std::memory_order_relaxed), x, y);
    switch (h.kind) {
        case Hit::Drag:
            eq.dragControl = h.target;
            eq.dragLastX = x;
            eq.dragLastY = y;
            return MouseEffect::Capture;
        case Hit::Toggle:
            eq.toggleSwitch(h.target);
            return MouseEffect::Invalidate;
        case Hit::None:
            break;
    }
    return MouseEffect::None;
}

MouseEffect mouseMove(NimbelEQ& eq, int32_t x, int32_t y) {
    const int32_t k = eq.dragControl;
    if (k < 0 || k >= kNumControls) return MouseEffect::None;
    // The step is added to the stored value and the reference follows the mouse, so
    // movement beyond an end is absorbed.
    const bool knob = k == kCtlOutGain;
    if (knob ? y == eq.dragLastY : x == eq.dragLastX) return MouseEffect::None;
    const float step = knob ? static_cast<float>(eq.dragLastY - y) * kKnobStep
                            : static_cast<float>(x - eq.dragLastX) * kSliderStep;
    const float sum = step + eq.normParams[kControlParam[k]].load(std::memory_order_relaxed);
    eq.setNormParam(k, limitNorm(sum));
    if (knob)
        eq.dragLastY = y;
    else
        eq.dragLastX = x;
    return MouseEffect::None;
}

MouseEffect mouseRelease(NimbelEQ& eq, int32_t, int32_t) {
    if (eq.dragControl < 0) return MouseEffect::None;
    eq.dragControl = -1;
    return MouseEffect::ReleaseCapture;
}

void captureLost(NimbelEQ& eq) { eq.dragControl = -1; }

}  // namespace orvik::editor
