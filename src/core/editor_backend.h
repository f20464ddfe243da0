// The editor as its model's holder sees it: a window-system backend behind five operations.
// Platform-neutral: no window-system type appears here.
#pragma once

#include <cstdint>
#include <memory>

#include "editor_model.h"

namespace orvik {

// The editor's fixed client size in pixels, whatever size the host gives its window.
inline constexpr int32_t kEditorWidth = 620;
inline constexpr int32_t kEditorHeight = 380;

class EditorBackend {
public:
    virtual ~EditorBackend() = default;
    // On the host's user-interface thread. An open over an open editor replaces it;
    // 1 when the editor is open, 0 when it could not be made.
    virtual int32_t open(void* parent) = 0;
    // On the host's user-interface thread (or, from a careless host, any other); idempotent.
    virtual void close() = 0;
    // The host's idle call on its user-interface thread.
    virtual void idle() = 0;
    // After a parameter write, on the writer's thread (any thread): never waits, never blocks.
    // Asked only while isOpen().
    virtual void refresh() = 0;
    // Any thread.
    virtual bool isOpen() const = 0;
    // On the host's user-interface thread: from now on the editor opens drawn at the scale the
    // desktop asks for (a window system's setting for high-DPI screens), which it returns; 1
    // where the window system has none. Until then it opens at scale 1.
    virtual double useDesktopScale() { return 1.0; }
    // The same with a scale the host gives (an LV2 host's ui:scaleFactor); an open editor is
    // drawn at it at once, in the same window. Returns the scale used.
    virtual double useScale(double) { return 1.0; }
};

// The client size of the editor drawn at `scale`.
inline int32_t scaledExtent(int32_t extent, double scale) {
    return static_cast<int32_t>(static_cast<double>(extent) * scale + 0.5);
}

// The editor of a build without one: it never opens.
class NoEditor final : public EditorBackend {
public:
    int32_t open(void*) override { return 0; }
    void close() override {}
    void idle() override {}
    void refresh() override {}
    bool isOpen() const override { return false; }
};

// The window system's editor over `model`, which outlives it; defined by the backend linked
// into the plug-in (null when there is none, or when it cannot be allocated).
std::unique_ptr<EditorBackend> makePlatformEditor(EditorModel& model);

}  // namespace orvik
