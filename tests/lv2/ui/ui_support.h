// What the LV2 UI's tests share: the VST editor's faces and drags as the reference, the
// pixels of any window, and real pointer input (XTest) on a display of the test's own.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "face.h"
#include "private_server.h"
#include "x11_host.h"

namespace orvik::lv2test {

using x11test::Image;

// Waits on outside events are bounded only to fail rather than hang; nothing is timed. The first
// wait that runs out fails, and every later one only asks once, so that a stuck program fails the
// run within its bound; the caller's message says what was waited for.
bool waitFor(const std::function<bool()>& done, int seconds = 30);
// A wait whose running out is an answer, not a failure (a child that ignores a polite stop).
bool waitBounded(const std::function<bool()>& done, int seconds);

float portValue(int32_t index, float normalized);
float normalizedValue(int32_t index, float physical);
editor::Point centre(const editor::Rect& r);

// The pixels of `w`; empty until it is viewable (a read that the window outruns, too).
Image capture(::Display* dpy, Window w);
// How many pixels differ, and where the first does.
size_t differences(const Image& a, const Image& b, std::string& first);
// The child windows of `w`.
std::vector<Window> childrenOf(::Display* dpy, Window w);
// Installed before the tests: a window read as it stops being viewable gives no image.
void ignoreFailedReads();

// The UI binary under test, and the one X server of the run (the VST host's connection to it
// lasts the whole run); both set by runUiTests.
extern const char* g_uiBinary;
extern x11test::PrivateServer* g_server;
// A UI test program's main: gtest's options, then ORVIKEQ.SO ORVIKEQ_UI.SO and the arguments
// named in `more`, handed to `take`; the tests run on a private server that is DISPLAY.
int runUiTests(int argc, char** argv, const std::vector<const char*>& more,
               const std::function<void(char** rest)>& take);

struct Drag {
    const char* what;
    int32_t param;
    int32_t fromX, fromY, toX, toY;
};
inline void PrintTo(const Drag& d, std::ostream* os) { *os << d.what; }
// Each kind of drag: sliders left and right (over the end), the knob up and down.
extern const std::vector<Drag> kDrags;

// A real pointer drag in `w` (client coordinates), in 5-pixel steps as a hand moves it, with
// `between` after each event.
void drag(::Display* dpy, Window w, const Drag& d, const std::function<void()>& between);
// A real click at each point of `w` in turn, with `between` after each event.
void clicks(::Display* dpy, Window w, const std::vector<editor::Point>& points, const std::function<void()>& between);

// The VST editor (OrvikEQ.so, named by x11test::g_pluginPath) as the reference.
struct VstResult {
    Image before, after;
    std::vector<float> values;  // every parameter afterwards, normalized
};
// The face for parameters set by a host (normalized values).
Image vstFace(const std::vector<std::pair<int32_t, float>>& values);
// The face before and after `act` on the open editor, which gets a host idle call between events.
VstResult vstAfter(const std::function<void(x11test::Host&, const std::function<void()>& idle)>& act);

}  // namespace orvik::lv2test
