// Editor backend for builds without a window system: the editor never opens.
#include "nimbeleq.h"

namespace orvik {

int32_t NimbelEQ::openEditor(void*) { return 0; }
void NimbelEQ::closeEditor() {}
void NimbelEQ::idleEditor() {}
void NimbelEQ::editorRefresh() {}

}  // namespace orvik
