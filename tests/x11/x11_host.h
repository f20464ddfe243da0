// A small VST 2.4 host on X11 for the editor suite: it loads the built plug-in by path through
// its exported entry point, gives the editor a real top-level window, drives it with the
// host's idle calls and real pointer input (XTest), and reads back the editor's pixels.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "face.h"
#include "instance.h"
#include "recording_host.h"
#include "vst2_abi.h"

namespace orvik::x11test {

extern const char* g_pluginPath;

using test::Report;

// VSTPluginMain of the plug-in named by g_pluginPath, loaded once and never unloaded (the
// records the tests keep point into it); null when it cannot be loaded.
vst2::MainProc pluginEntry();

// The editor window's pixels.
struct Image {
    int32_t width = 0, height = 0;
    std::vector<editor::Rgb> px;
    editor::Rgb at(int32_t x, int32_t y) const { return px[static_cast<size_t>(y) * width + x]; }
    // Writes an uncompressed 24-bit BMP, for looking at.
    bool saveBmp(const std::string& path) const;
};
// The pixels of window `w`, whatever the server's visual; empty when they cannot be read.
Image captureWindow(::Display* dpy, Window w);
// A top-level window of the editor's size at (x, y), mapped, as a host's parent.
Window mappedParent(::Display* dpy, int x, int y);

// A parent window on the test display, and one plug-in instance.
class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Empty when there is a display to test on; else why there is none.
    const std::string& unavailable() const { return unavailable_; }
    // Empty when the plug-in was loaded and made an instance; else what went wrong.
    const std::string& failure() const { return failure_; }
    vst2::AEffect* effect() const { return effect_; }
    ::Display* display() const { return dpy_; }
    Window parent() const { return parent_; }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr) const;
    intptr_t openEditor(Window parent);
    intptr_t openEditor() { return openEditor(parent_); }
    intptr_t closeEditor() const { return dispatch(vst2::effEditClose); }
    float get(int32_t index) const { return effect_->getParameter(effect_, index); }
    void set(int32_t index, float value) const { effect_->setParameter(effect_, index, value); }

    // The parent's child windows: the editor's, while it is open.
    std::vector<Window> children(Window of) const;
    std::vector<Window> children() const { return children(parent_); }

    // One effEditIdle, as a host's user-interface thread sends it regularly.
    void idle() const;
    // Idle calls until `done` holds, within a generous bound of calls; false if it never did.
    bool idleUntil(const std::function<bool()>& done) const;
    // A few idle calls with short pauses, for events that should change nothing.
    void idleAWhile() const;

    // Real pointer input at editor client coordinates.
    void moveTo(int32_t x, int32_t y) const;
    void button(bool down) const;
    void click(int32_t x, int32_t y) const;

    Image capture() const;

private:
    ::Display* dpy_ = nullptr;
    Window parent_ = 0;
    std::unique_ptr<test::Instance> instance_;
    vst2::AEffect* effect_ = nullptr;
    std::string unavailable_;
    std::string failure_;
};

// Open file descriptors of this process.
size_t openDescriptors();

}  // namespace orvik::x11test
