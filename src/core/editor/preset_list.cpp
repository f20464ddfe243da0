#include "preset_list.h"

#include <cstdio>

namespace orvik::editor {

namespace {

constexpr bool inside(Rect r, int32_t x, int32_t y) { return r.left <= x && x < r.right && r.top <= y && y < r.bottom; }

int32_t itemAt(int32_t x, int32_t y) {
    for (int32_t i = 0; i < kNumPresets; ++i)
        if (inside(presetItemRect(i), x, y)) return i;
    return -1;
}

void fill(DrawList& out, Rect r, Rgb color) {
    if (DrawOp* d = out.add(Op::Fill)) {
        d->rect = r;
        d->color = color;
    }
}

void outline(DrawList& out, Rect r) {
    if (DrawOp* d = out.add(Op::Rectangle)) {
        d->rect = r;
        d->color = kOutlineGrey;
        d->penWidth = 1;
        d->brush = Brush::Hollow;
    }
}

void text(DrawList& out, int32_t x, int32_t y, const char* s) {
    if (DrawOp* d = out.add(Op::Text)) {
        d->points[0] = {x, y};
        d->numPoints = 1;
        d->color = kWhite;
        d->font = Font::Normal;
        std::snprintf(d->text, sizeof d->text, "%s", s);
    }
}

// Text inset from an entry's or the box's left edge and top.
constexpr int32_t kTextLeft = 5;
constexpr int32_t kBoxTextTop = 3;
constexpr int32_t kItemTextTop = 1;

}  // namespace

Rect presetItemRect(int32_t index) {
    const int32_t top = kPresetDropDown.top + 1 + index * kPresetItemHeight;
    return {kPresetDropDown.left + 1, top, kPresetDropDown.right - 1, top + kPresetItemHeight};
}

PresetList::Action PresetList::press(int32_t x, int32_t y) {
    Action a;
    if (!open_) {
        if (!inside(kPresetBox, x, y)) return a;
        open_ = true;
        hover_ = itemAt(x, y);
        a.pointer = Pointer::Grab;
    } else {
        // While open every press is the list's, as with a native drop-down: an entry is chosen,
        // anything else (the box included) closes it.
        a.load = itemAt(x, y);
        close();
        a.pointer = Pointer::Release;
    }
    a.consumed = true;
    a.repaint = true;
    return a;
}

bool PresetList::move(int32_t x, int32_t y) {
    if (!open_) return false;
    const int32_t h = itemAt(x, y);
    if (h == hover_) return false;
    hover_ = h;
    return true;
}

void PresetList::close() {
    open_ = false;
    hover_ = -1;
}

void PresetList::paint(int32_t currentPreset, DrawList& out) const {
    const bool validCurrent = 0 <= currentPreset && currentPreset < kNumPresets;
    fill(out, kPresetBox, kWellDark);
    outline(out, kPresetBox);
    if (validCurrent) text(out, kPresetBox.left + kTextLeft, kPresetBox.top + kBoxTextTop, kPresets[currentPreset].name);
    // A small downward chevron at the right end of the box.
    if (DrawOp* d = out.add(Op::Polyline)) {
        const int32_t cx = kPresetBox.right - 10;
        const int32_t cy = (kPresetBox.top + kPresetBox.bottom) / 2;
        d->points[0] = {cx - 4, cy - 2};
        d->points[1] = {cx, cy + 2};
        d->points[2] = {cx + 4, cy - 2};
        d->numPoints = 3;
        d->color = kThumbLight;
        d->penWidth = 2;
    }
    if (!open_) return;

    fill(out, kPresetDropDown, kWellDark);
    outline(out, kPresetDropDown);
    const int32_t highlighted = hover_ >= 0 ? hover_ : (validCurrent ? currentPreset : -1);
    if (highlighted >= 0) fill(out, presetItemRect(highlighted), kAccentBlue);
    for (int32_t i = 0; i < kNumPresets; ++i) {
        const Rect r = presetItemRect(i);
        text(out, r.left + kTextLeft - 1, r.top + kItemTextTop, kPresets[i].name);
    }
}

}  // namespace orvik::editor
