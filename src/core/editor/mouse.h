// Mouse handling of the editor, apart from the window system: hit regions, drags and toggles.
#pragma once

#include <cstdint>

#include "nimbeleq.h"

namespace orvik::editor {

// What a press at a point means.
struct Hit {
    enum Kind : uint8_t { None, Drag, Toggle };
    Kind kind;
    int32_t target;  // Drag: the EditorControl; Toggle: the switch parameter index; None: -1
    friend constexpr bool operator==(Hit, Hit) = default;
};

// The press regions, tested in their fixed order; both bounds included.
Hit hitTest(bool bassEnabled, int32_t x, int32_t y);

// What the window system has to do after a mouse event.
enum class MouseEffect : uint8_t {
    None,
    Capture,         // capture the mouse for the editor window
    ReleaseCapture,  // end that capture
    Invalidate,      // repaint the whole window, without erasing
};

// Client coordinates, as signed 16-bit values widened.
MouseEffect mousePress(NimbelEQ& eq, int32_t x, int32_t y);
MouseEffect mouseMove(NimbelEQ& eq, int32_t x, int32_t y);
MouseEffect mouseRelease(NimbelEQ& eq, int32_t x, int32_t y);
// The capture went elsewhere, or the editor is closing: the drag ends here.
void captureLost(NimbelEQ& eq);

}  // namespace orvik::editor
