// The editor's view as a host attaches it: its size and platform type, careless hosts, and on
// Linux a real X11 child of the host's window driven by the host's run loop, whose drags reach
// the host as begin, perform and end edits and whose face follows host changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host.h"
#if !defined(_WIN32) && !defined(ORVIK_VST3_NO_EDITOR)
#include "preset_list.h"
#include "x11_host.h"
#include "x11_parent.h"
#endif

#if defined(_WIN32)
#include <windows.h>
#elif !defined(ORVIK_VST3_NO_EDITOR)
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#endif

namespace vst3test {
namespace {

#if defined(_WIN32)
constexpr const char* kOwnType = kPlatformTypeHWND;
constexpr const char* kOtherType = kPlatformTypeX11EmbedWindowID;
#else
constexpr const char* kOwnType = kPlatformTypeX11EmbedWindowID;
constexpr const char* kOtherType = kPlatformTypeHWND;
#endif

#if defined(ORVIK_VST3_NO_EDITOR)
TEST(View, IsNoneInABuildWithoutAnEditor) {
    Plugin p;
    EXPECT_EQ(p.controller->createView(kEditorViewType), nullptr);
}
#else
IPlugView* makeView(Plugin& p) {
    IPlugView* v = p.controller->createView(kEditorViewType);
    EXPECT_NE(v, nullptr);
    return v;
}

TEST(View, HasTheEditorsFixedSizeAndPlatform) {
    Plugin p;
    IPlugView* v = makeView(p);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->isPlatformTypeSupported(kOwnType), kResultTrue);
    EXPECT_EQ(v->isPlatformTypeSupported(kOtherType), kResultFalse);
    EXPECT_EQ(v->isPlatformTypeSupported(nullptr), kResultFalse);
    ViewRect r{};
    ASSERT_EQ(v->getSize(&r), kResultOk);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 620);
    EXPECT_EQ(r.bottom, 380);
    ViewRect asked{10, 20, 900, 900};
    EXPECT_EQ(v->checkSizeConstraint(&asked), kResultOk);
    EXPECT_EQ(asked.right - asked.left, 620);
    EXPECT_EQ(asked.bottom - asked.top, 380);
    EXPECT_EQ(v->canResize(), kResultFalse);
    EXPECT_EQ(v->getSize(nullptr), kInvalidArgument);
    // Careless hosts: a null parent, the wrong platform type, a removal without attachment.
    EXPECT_EQ(v->attached(nullptr, kOwnType), kInvalidArgument);
    int dummy = 0;
    EXPECT_EQ(v->attached(&dummy, kOtherType), kInvalidArgument);
    EXPECT_EQ(v->attached(&dummy, nullptr), kInvalidArgument);
    EXPECT_EQ(v->removed(), kResultFalse);
    // The view holds its controller: released after the test's own reference to it.
    EXPECT_EQ(v->release(), 0u);
}

#endif

#if !defined(_WIN32) && !defined(ORVIK_VST3_NO_EDITOR)

// The host's run loop, driven by the test.
class RunLoop final : public HostObject<IRunLoop> {
public:
    tresult ORVIK_VST3_API registerEventHandler(IEventHandler* h, FileDescriptor f) override {
        if (h == nullptr) return kInvalidArgument;
        events = h;
        fd = f;
        return kResultOk;
    }
    tresult ORVIK_VST3_API unregisterEventHandler(IEventHandler* h) override {
        if (h == events) events = nullptr;
        return kResultOk;
    }
    tresult ORVIK_VST3_API registerTimer(ITimerHandler* h, TimerInterval ms) override {
        timer = h;
        interval = ms;
        return kResultOk;
    }
    tresult ORVIK_VST3_API unregisterTimer(ITimerHandler* h) override {
        if (h == timer) timer = nullptr;
        return kResultOk;
    }
    const Uid& ownIid() const override { return kIRunLoopIid; }
    // A turn of the loop: the descriptor's handler when it is readable, then the timer.
    void turn() {
        if (events != nullptr && fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 5) > 0) events->onFDIsSet(fd);
        }
        if (timer != nullptr) timer->onTimer();
    }
    IEventHandler* events = nullptr;
    ITimerHandler* timer = nullptr;
    FileDescriptor fd = -1;
    TimerInterval interval = 0;
};

class Frame final : public HostObject<IPlugFrame> {
public:
    tresult ORVIK_VST3_API queryInterface(const TUID iid, void** obj) override {
        if (obj != nullptr && sameUid(iid, kIRunLoopIid)) {
            loop.addRef();
            *obj = &loop;
            return kResultOk;
        }
        return HostObject<IPlugFrame>::queryInterface(iid, obj);
    }
    tresult ORVIK_VST3_API resizeView(IPlugView*, ViewRect*) override { return kResultOk; }
    const Uid& ownIid() const override { return kIPlugFrameIid; }
    RunLoop loop;
};

using orvik::x11test::X11Parent;

// Turns the loop until `done` holds; false after a minute's worth of turns.
template <class F>
bool turnUntil(RunLoop& loop, F done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        loop.turn();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(ViewX11, AttachesToTheHostWindowAndRunsOnItsRunLoop) {
    X11Parent parent;
    if (parent.dpy == nullptr) GTEST_SKIP() << "no X display";
    Plugin p;
    Handler handler;
    ASSERT_EQ(p.controller->setComponentHandler(&handler), kResultOk);
    Frame frame;
    IPlugView* v = makeView(p);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->setFrame(&frame), kResultOk);
    ASSERT_EQ(v->attached(parent.parentHandle(), kOwnType), kResultOk);
    EXPECT_EQ(parent.children().size(), 1u);
    ASSERT_NE(frame.loop.timer, nullptr);
    ASSERT_NE(frame.loop.events, nullptr);
    EXPECT_GT(frame.loop.interval, 0u);
    EXPECT_GE(frame.loop.fd, 0);
    // A second attachment, to the same parent or another view's: refused.
    EXPECT_EQ(v->attached(parent.parentHandle(), kOwnType), kResultFalse);
    IPlugView* second = makeView(p);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->attached(parent.parentHandle(), kOwnType), kResultFalse);
    EXPECT_EQ(second->release(), 0u);

    // Painted: the face over the background, not the parent's black (ORVIK_VST3_SCREENSHOT
    // names a BMP file to keep the picture in, for scripts/vst3-screenshot).
    const Window painted = parent.children().front();
    ASSERT_TRUE(turnUntil(frame.loop, [&] {
        const orvik::x11test::Image img = orvik::x11test::captureWindow(parent.dpy, painted);
        return img.width == 620 && img.height == 380 && (img.at(300, 200).r | img.at(300, 200).g | img.at(300, 200).b) != 0;
    })) << "waited for the editor's first paint";
    if (const char* shot = std::getenv("ORVIK_VST3_SCREENSHOT")) {
        EXPECT_TRUE(orvik::x11test::captureWindow(parent.dpy, painted).saveBmp(shot));
    }

    // A drag on the high-pass frequency slider: begin, edits, end for parameter 0.
    const Window editor = parent.children().front();
    XWindowAttributes wa{};
    XGetWindowAttributes(parent.dpy, editor, &wa);
    Window child = 0;
    int rx = 0, ry = 0;
    XTranslateCoordinates(parent.dpy, editor, DefaultRootWindow(parent.dpy), 0, 0, &rx, &ry, &child);
    const double before = p.controller->getParamNormalized(0);
    // Within the high-pass frequency slider (x 15..275, y 65..95); a drag moves its value.
    const int knobX = 100, knobY = 80;
    XTestFakeMotionEvent(parent.dpy, -1, rx + knobX, ry + knobY, 0);
    XTestFakeButtonEvent(parent.dpy, 1, True, 0);
    for (int step = 1; step <= 5; ++step) XTestFakeMotionEvent(parent.dpy, -1, rx + knobX + 20 * step, ry + knobY, 0);
    XTestFakeButtonEvent(parent.dpy, 1, False, 0);
    XFlush(parent.dpy);
    EXPECT_TRUE(turnUntil(frame.loop, [&] { return !handler.calls.empty() && handler.calls.back() == "end 0"; }))
        << "waited for the drag's end edit";
    ASSERT_FALSE(handler.calls.empty());
    EXPECT_EQ(handler.calls.front(), "begin 0");
    size_t performs = 0;
    for (const std::string& c : handler.calls) performs += c.rfind("perform 0 ", 0) == 0 ? 1 : 0;
    EXPECT_GE(performs, 1u);
    EXPECT_GT(p.controller->getParamNormalized(0), before);

    // A preset chosen from the editor's list (opened at its box, Radio clicked): the ten values
    // and the program change reported, each as a gesture of its own.
    handler.calls.clear();
    const orvik::editor::Rect radio = orvik::editor::presetItemRect(6);
    const auto click = [&](int x, int y) {
        XTestFakeMotionEvent(parent.dpy, -1, rx + x, ry + y, 0);
        XTestFakeButtonEvent(parent.dpy, 1, True, 0);
        XTestFakeButtonEvent(parent.dpy, 1, False, 0);
        XFlush(parent.dpy);
        for (int i = 0; i < 20; ++i) frame.loop.turn();
    };
    click(50, 25);
    click((radio.left + radio.right) / 2, (radio.top + radio.bottom) / 2);
    EXPECT_TRUE(turnUntil(frame.loop, [&] { return handler.calls.size() >= 33; })) << "waited for the preset's reports";
    ASSERT_EQ(handler.calls.size(), 33u);
    EXPECT_EQ(handler.calls[0], "begin 0");
    EXPECT_EQ(handler.calls[30], "begin 10");
    EXPECT_EQ(handler.calls[31], "perform 10 0.750000");
    EXPECT_EQ(p.controller->getParamNormalized(7), 1.0);  // Radio's high cut
    EXPECT_EQ(p.controller->getParamNormalized(10), 0.75);

    // Removed with the timer due: the handlers are gone first, a late call does nothing.
    ITimerHandler* due = frame.loop.timer;
    due->addRef();
    ASSERT_EQ(v->removed(), kResultOk);
    EXPECT_EQ(frame.loop.timer, nullptr);
    EXPECT_EQ(frame.loop.events, nullptr);
    due->onTimer();
    due->release();
    XSync(parent.dpy, False);
    EXPECT_TRUE(parent.children().empty());
    EXPECT_EQ(v->removed(), kResultFalse);
    // And attached again.
    ASSERT_EQ(v->attached(parent.parentHandle(), kOwnType), kResultOk);
    EXPECT_EQ(parent.children().size(), 1u);
    EXPECT_EQ(v->setFrame(nullptr), kResultOk);
    EXPECT_EQ(frame.loop.timer, nullptr);
    EXPECT_EQ(v->release(), 0u);  // released while attached: it detaches itself
    XSync(parent.dpy, False);
    EXPECT_TRUE(parent.children().empty());
    EXPECT_EQ(frame.refs, 1u);
    EXPECT_EQ(frame.loop.refs, 1u);
    ASSERT_EQ(p.controller->setComponentHandler(nullptr), kResultOk);
}

#endif

#if defined(_WIN32)

TEST(ViewWin32, AttachesAsAChildOfTheHostWindow) {
    HWND parent = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700, 450, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(parent, nullptr);
    Plugin p;
    IPlugView* v = makeView(p);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->attached(parent, kOwnType), kResultOk);
    HWND child = GetWindow(parent, GW_CHILD);
    ASSERT_NE(child, nullptr);
    RECT r{};
    GetClientRect(child, &r);
    EXPECT_EQ(r.right - r.left, 620);
    EXPECT_EQ(r.bottom - r.top, 380);
    EXPECT_EQ(v->attached(parent, kOwnType), kResultFalse);
    MSG msg;
    for (int i = 0; i < 20 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageA(&msg);
    // Painted: the window's pixels are the face, not one plain colour.
    UpdateWindow(child);
    HDC dc = GetDC(child);
    const COLORREF a = GetPixel(dc, 300, 200), b = GetPixel(dc, 20, 25), c = GetPixel(dc, 400, 70);
    ReleaseDC(child, dc);
    EXPECT_FALSE(a == b && b == c) << "the editor's window shows one plain colour";
    // A drag on the high-pass frequency slider (x 15..275, y 65..95): begin, edits, end for
    // parameter 0 through the host's component handler.
    Handler handler;
    ASSERT_EQ(p.controller->setComponentHandler(&handler), kResultOk);
    const double before = p.controller->getParamNormalized(0);
    SendMessageA(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 80));
    for (int x = 120; x <= 200; x += 20) SendMessageA(child, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, 80));
    SendMessageA(child, WM_LBUTTONUP, 0, MAKELPARAM(200, 80));
    ASSERT_GE(handler.calls.size(), 3u);
    EXPECT_EQ(handler.calls.front(), "begin 0");
    EXPECT_EQ(handler.calls[1].rfind("perform 0 ", 0), 0u);
    EXPECT_EQ(handler.calls.back(), "end 0");
    EXPECT_GT(p.controller->getParamNormalized(0), before);
    ASSERT_EQ(p.controller->setComponentHandler(nullptr), kResultOk);
    ASSERT_EQ(v->removed(), kResultOk);
    EXPECT_EQ(GetWindow(parent, GW_CHILD), nullptr);
    EXPECT_EQ(v->removed(), kResultFalse);
    ASSERT_EQ(v->attached(parent, kOwnType), kResultOk);
    EXPECT_EQ(v->release(), 0u);  // released while attached: it detaches itself
    EXPECT_EQ(GetWindow(parent, GW_CHILD), nullptr);
    DestroyWindow(parent);
}

#endif

}  // namespace
}  // namespace vst3test
