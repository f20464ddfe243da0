// What a host embedding the X11 editor needs beyond the backend interface.
#pragma once

#include "editor_backend.h"

namespace orvik::x11 {

// The XID of the editor's own window while `backend` is an open X11 editor, else 0.
unsigned long editorWindow(const EditorBackend& backend);

}  // namespace orvik::x11
