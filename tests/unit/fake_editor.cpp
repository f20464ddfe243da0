/*
 * Implements the instance's editor calls without a window: a non-null parent stores a made-up
 * handle, closing clears it, and refreshes are only counted.
 */
#include "fake_editor.h"

#include "nimbeleq.h"

namespace orvik {
namespace test {
std::atomic<int> refreshCount{0};
}

int32_t NimbelEQ::openEditor(void* parent) {
    if (parent == nullptr) return 0;
    editorWnd.store(test::fakeWindow());
    return 1;
}
void NimbelEQ::closeEditor() { editorWnd.store(nullptr); }
void NimbelEQ::idleEditor() {}
void NimbelEQ::editorRefresh() { test::refreshCount.fetch_add(1); }

}  // namespace orvik
