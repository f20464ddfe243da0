// gtest before Xlib, whose macro None it would meet.
#include <gtest/gtest.h>

#include "ui_support.h"

#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "params.h"
#include "port_values.h"

namespace orvik::lv2test {

namespace {
// Set by the first wait that ran out: the outside program it waited on is stuck, and the waits
// after it fail at once instead of adding their bounds to the run.
bool g_waitRanOut = false;
}  // namespace

// The condition is tested before the clock, so it runs at least once even with a bound of 0
// seconds. The bound is only looked at between polls, so a slow condition can overrun it.
bool waitBounded(const std::function<bool()>& done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// After one wait has timed out, later calls test their condition once and return that answer
// without sleeping. Nothing here clears the flag, so this lasts for the rest of the run.
// waitBounded neither reads nor sets it.
bool waitFor(const std::function<bool()>& done, int seconds) {
    if (g_waitRanOut) return done();
    if (waitBounded(done, seconds)) return true;
    g_waitRanOut = true;
    return false;
}

float portValue(int32_t index, float normalized) { return static_cast<float>(lv2::physicalOf(index, normalized)); }

float normalizedValue(int32_t index, float physical) {
    // Starting from NAN means that a conversion which leaves x unwritten gives a value that equals
    // nothing, not a plausible 0.
    float x = NAN;
    lv2::normalizedOf(index, physical, x);
    return x;
}

editor::Point centre(const editor::Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

namespace {

XErrorHandler g_previousHandler = nullptr;
// The tests read windows of other clients (the UI's, the host's), which may go at any moment:
// such a read finds nothing instead of ending the run through Xlib's handler.
int ignoreFailedReads(::Display* dpy, XErrorEvent* e) {
    // A failed X_GetImage is dropped whatever its error code; the other reads are dropped only for
    // the three codes below. Everything else goes on to the handler that was installed before.
    switch (e->request_code) {
        case X_GetImage:
            return 0;
        case X_GetWindowAttributes:
        case X_GetGeometry:
        case X_QueryTree:
        case X_GetProperty:
        case X_TranslateCoords:
            if (e->error_code == BadWindow || e->error_code == BadDrawable || e->error_code == BadMatch) return 0;
            break;
        default:
            break;
    }
    return g_previousHandler != nullptr ? g_previousHandler(dpy, e) : 0;
}

}  // namespace

// Call this once: a second call would save our own handler as the previous one, and an error it
// passes on would then recurse without end. The handler type picks the two-argument overload.
void ignoreFailedReads() { g_previousHandler = XSetErrorHandler(&ignoreFailedReads); }

const char* g_uiBinary = nullptr;
x11test::PrivateServer* g_server = nullptr;

int runUiTests(int argc, char** argv, const std::vector<const char*>& more,
               const std::function<void(char** rest)>& take) {
    // This removes the gtest options from argv, so the count below sees only the program name and
    // the paths. With one entry in more, argc must be 4.
    testing::InitGoogleTest(&argc, argv);
    if (argc != 3 + static_cast<int>(more.size())) {
        std::fprintf(stderr, "usage: %s [gtest options] ORVIKEQ.SO ORVIKEQ_UI.SO", argv[0]);
        for (const char* m : more) std::fprintf(stderr, " %s", m);
        std::fprintf(stderr, "\n");
        return 2;
    }
    x11test::g_pluginPath = argv[1];
    g_uiBinary = argv[2];
    // The extra arguments are handed over in the order of more, before the server starts and
    // before any test runs.
    take(argv + 3);
    ignoreFailedReads();
    // Room for a UI drawn at twice its size beside the parents' offsets.
    g_server = new x11test::PrivateServer("1600x1000x24");
    // The UIs open their own connections to the host's display.
    setenv("DISPLAY", g_server->name().c_str(), 1);
    const int result = RUN_ALL_TESTS();
    delete g_server;
    return result;
}

// An empty Image means the window is gone or not viewable yet, so callers can poll on it. If the
// window vanishes between this check and the read, the error handler absorbs the failed
// X_GetImage.
Image capture(::Display* dpy, Window w) {
    XWindowAttributes wa;
    // Until the host maps its window (and every parent of ours) there is nothing to read.
    if (XGetWindowAttributes(dpy, w, &wa) == 0 || wa.map_state != IsViewable) return {};
    return x11test::captureWindow(dpy, w);
}

// An empty result stands both for a window without children and for one that no longer exists.
std::vector<Window> childrenOf(::Display* dpy, Window w) {
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    if (XQueryTree(dpy, w, &root, &parent, &kids, &n) != 0) out.assign(kids, kids + n);
    if (kids != nullptr) XFree(kids);
    return out;
}

// Searches depth first, w itself included, and appends exact matches to out without clearing it.
void findNamed(::Display* dpy, Window w, const char* name, std::vector<Window>& out) {
    char* n = nullptr;
    if (XFetchName(dpy, w, &n) != 0 && n != nullptr) {
        if (std::string(n) == name) out.push_back(w);
        XFree(n);
    }
    for (const Window kid : childrenOf(dpy, w)) findNamed(dpy, kid, name, out);
}

// Unequal sizes return the largest size_t, so they can't pass for a small difference. When the
// images match, first is left as it was.
size_t differences(const Image& a, const Image& b, std::string& first) {
    if (a.width != b.width || a.height != b.height) {
        first = "sizes " + std::to_string(a.width) + "x" + std::to_string(a.height) + " and " +
                std::to_string(b.width) + "x" + std::to_string(b.height);
        return static_cast<size_t>(-1);
    }
    size_t n = 0;
    // Rows are scanned from the top, and n++ runs only for a differing pixel. Differences at (3,
    // 1) and (0, 2) give 2, with first set to "(3, 1)".
    for (int32_t y = 0; y < a.height; ++y)
        for (int32_t x = 0; x < a.width; ++x)
            if (!(a.at(x, y) == b.at(x, y)) && n++ == 0) first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
    return n;
}

const std::vector<Drag> kDrags = {
    {"HpFreqRight", kHpFreq, editor::kSliders[kCtlHpFreq].x + 40, editor::kSliders[kCtlHpFreq].y + 15,
     editor::kSliders[kCtlHpFreq].x + 140, editor::kSliders[kCtlHpFreq].y + 15},
    {"HsGainLeftPastTheEnd", kHsGain, editor::kSliders[kCtlHsGain].x + 200, editor::kSliders[kCtlHsGain].y + 15,
     editor::kSliders[kCtlHsGain].x - 10, editor::kSliders[kCtlHsGain].y + 15},
    {"OutGainKnobUp", kOutGain, editor::kKnobCentre.x, editor::kKnobCentre.y, editor::kKnobCentre.x,
     editor::kKnobCentre.y - 40},
};

void drag(::Display* dpy, Window w, const Drag& d, const std::function<void()>& between) {
    int rx = 0, ry = 0;
    Window child = 0;
    // XTest moves the pointer in root coordinates, so the window's origin is added to each point.
    // It is read once, so the window must stay put during the drag.
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &rx, &ry, &child);
    const int screen = DefaultScreen(dpy);
    const auto move = [&](int32_t x, int32_t y) {
        XTestFakeMotionEvent(dpy, screen, rx + x, ry + y, CurrentTime);
        // The sync makes the server process the event before between runs, which gives the caller
        // a chance to let the UI handle it.
        XSync(dpy, False);
        between();
    };
    const auto button = [&](bool down) {
        XTestFakeButtonEvent(dpy, Button1, down ? True : False, CurrentTime);
        XSync(dpy, False);
        between();
    };
    move(d.fromX, d.fromY);
    button(true);
    // One step for each 5 pixels of the longer axis: 210 pixels to the left make 42 steps of -5,
    // and the last lands exactly on the end point. Under 5 pixels there are no steps, so the
    // division by steps is never reached.
    const int32_t steps = std::max(std::abs(d.toX - d.fromX), std::abs(d.toY - d.fromY)) / 5;
    for (int32_t i = 1; i <= steps; ++i)
        move(d.fromX + (d.toX - d.fromX) * i / steps, d.fromY + (d.toY - d.fromY) * i / steps);
    button(false);
}

void clicks(::Display* dpy, Window w, const std::vector<editor::Point>& points, const std::function<void()>& between) {
    // Equal start and end give zero steps, leaving a move, a press and a release. drag does not
    // read the parameter index, so 0 will do.
    for (const editor::Point& p : points) drag(dpy, w, {"click", 0, p.x, p.y, p.x, p.y}, between);
}

VstResult vstAfter(const std::function<void(x11test::Host&, const std::function<void()>& idle)>& act) {
    VstResult r;
    x11test::Host host;
    EXPECT_TRUE(host.unavailable().empty()) << host.unavailable();
    EXPECT_TRUE(host.failure().empty()) << host.failure();
    // The EXPECT checks record a failure but don't stop the function, so it returns here with no
    // values and default images. Callers must check the size of values before indexing.
    if (!host.unavailable().empty() || !host.failure().empty()) return r;
    EXPECT_EQ(host.openEditor(), 1);
    EXPECT_EQ(host.children().size(), 1u);
    host.idleAWhile();
    r.before = host.capture();
    // act receives idle so that it can pump the host between its own events, for instance as the
    // between of drag.
    act(host, [&] { host.idle(); });
    host.idleAWhile();
    r.after = host.capture();
    // values ends up indexed by parameter number, and is read while the editor is still open.
    for (int32_t i = 0; i < kNumParams; ++i) r.values.push_back(host.get(i));
    host.closeEditor();
    return r;
}

// The values are set while the editor is already open, so the image shows how an open editor
// follows changes coming from the host.
Image vstFace(const std::vector<std::pair<int32_t, float>>& values) {
    return vstAfter([&](x11test::Host& host, const std::function<void()>&) {
               for (const auto& [i, v] : values) host.set(i, v);
           })
        .after;
}

}  // namespace orvik::lv2test
