// The preset list for a window system without a drop-down control of its own: a closed box that
// shows the current preset and, once opened, the nine preset names below it. Apart from any window
// system: it answers presses and moves, and adds its drawing to a list played over the face.
#pragma once

#include <cstdint>

#include "face.h"

namespace orvik::editor {

// The closed box at the place the face keeps for the list.
inline constexpr Rect kPresetBox{kPresetListBox.left, kPresetListBox.top,
                                         kPresetListBox.right, kPresetListBox.top + 22};
inline constexpr int32_t kPresetItemHeight = 18;
// The opened list under the box: one entry per preset inside a 1-pixel outline.
inline constexpr Rect kPresetDropDown{kPresetBox.left, kPresetBox.bottom, kPresetBox.right,
                                              kPresetBox.bottom + kNumPresets * kPresetItemHeight + 2};
static_assert(kPresetDropDown.bottom <= kPresetListBox.bottom);

Rect presetItemRect(int32_t index);

class PresetList {
public:
    enum class Pointer : uint8_t { Keep, Grab, Release };
    struct Action {
        bool consumed = false;  // the press was the list's: no other control sees it
        bool repaint = false;
        int32_t load = -1;  // the preset chosen, or -1
        Pointer pointer = Pointer::Keep;  // the list holds the pointer while it is open
    };

    // A left-button press at client coordinates (x, y).
    Action press(int32_t x, int32_t y);
    // A pointer move: true when the highlighted entry changed.
    bool move(int32_t x, int32_t y);
    // Closes without choosing (the editor is closing, or the pointer was taken away).
    void close();
    bool isOpen() const { return open_; }
    // The entry under the pointer while open, else -1.
    int32_t hovered() const { return hover_; }

    // The box, and when open the list with the hovered entry (or else the current one) highlighted.
    void paint(int32_t currentPreset, DrawList& out) const;

private:
    bool open_ = false;
    int32_t hover_ = -1;
};

}  // namespace orvik::editor
