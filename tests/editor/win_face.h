// Reading an editor's window back under Wine and checking it against the drawing list: the
// message pump, the capture of a window's pixels and the samples of the face they must show.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "face.h"

namespace orvik::test {

// Every wait is bounded.
constexpr DWORD kWaitMs = 10000;

// Dispatches messages until `done` holds or the time is up.
template <typename Pred>
bool pumpUntil(Pred done, DWORD timeoutMs = kWaitMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (done()) return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= end) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now < 20 ? end - now : 20), QS_ALLINPUT);
    }
}

// Everything queued has been handled and the editor and its preset list show their latest state.
bool settle(HWND editorWnd);

struct Pixels {
    int w = 0, h = 0;
    std::vector<uint32_t> px;  // 0x00RRGGBB, top row first
    editor::Rgb at(int x, int y) const {
        const uint32_t v = px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
        return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    }
};

// The window's pixels as shown, copied from its device context into a DIB.
Pixels capture(HWND wnd);
bool saveBmp(const Pixels& p, const std::string& path);
std::string hex(editor::Rgb c);

// Checks that every solid fill and the knob face show the colour `list` gives them, at pixels
// that no later operation (nor the closed preset list) touches.
void expectFace(const editor::DrawList& list, const Pixels& px);

bool nearColour(editor::Rgb a, editor::Rgb b, int tolerance);
// Whether any pixel of the 5 x 5 block around (x, y) has the colour.
bool showsNear(const Pixels& px, int x, int y, editor::Rgb c);

}  // namespace orvik::test
