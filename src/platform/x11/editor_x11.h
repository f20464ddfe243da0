// What a host embedding the X11 editor needs beyond the backend interface.
#pragma once

#include "editor_backend.h"

namespace orvik::x11 {

// The XID of the editor's own window while `backend` is an open X11 editor, else 0.
unsigned long editorWindow(const EditorBackend& backend);
// The file descriptor of the open editor's connection to the X server, for a host's run loop
// to watch; -1 when `backend` is no open X11 editor.
int connectionFd(const EditorBackend& backend);

}  // namespace orvik::x11
