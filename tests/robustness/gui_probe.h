// Follows the GDI objects, device contexts and windows that the loaded plug-in DLL makes
// and releases, by wrapping the functions it imports for them (iat.h). This works where
// GetGuiResources does not (Wine answers it with 0).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace orvik::robust::gui {

void attach(HMODULE module);  // idempotent

// The objects and device contexts made by the plug-in and not yet released, each named by
// the function that made it.
std::vector<std::string> liveObjects();

// Windows created by the plug-in that still exist.
std::vector<HWND> liveWindows();

// Imported functions that can make GDI or USER objects and are not followed here: when
// this is not empty, the counts above may miss something.
std::vector<std::string> unfollowed();

}  // namespace orvik::robust::gui
