// Editor backend for builds without a window system: the instance keeps its editor that never opens.
#include "editor_backend.h"

namespace orvik {

std::unique_ptr<EditorBackend> makePlatformEditor(EditorModel&) { return nullptr; }

}  // namespace orvik
