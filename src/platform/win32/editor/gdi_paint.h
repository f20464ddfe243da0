// Plays the editor's drawing list with GDI.
#pragma once

#include <windows.h>

#include "face.h"

namespace orvik::win32 {

// The whole paint of the editor window: composed off-screen, copied in one BitBlt.
void paintEditorWindow(HWND wnd, const EditorModel& model, HFONT normal, HFONT bold);

// Draws `list` onto the memory device context `dc`; the picture comes from `module`.
void playDrawList(HDC dc, const editor::DrawList& list, HINSTANCE module, HFONT normal, HFONT bold);

}  // namespace orvik::win32
