// The editor opened and closed 200 times in a host window while a second thread renders
// audio and a third writes parameters and asks for their texts. Every cycle paints the
// editor, drags a slider, toggles a check box and picks a preset. Afterwards the process
// holds as many GDI and USER objects as before, the plug-in has released every object,
// device context and window it made, the editor's window class is gone with the last
// editor, and no wait took unbounded time.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "fixture.h"
#include "gui_probe.h"
#include "host.h"
#include "support.h"

namespace orvik::robust {
namespace {

constexpr int kCycles = 200;
constexpr DWORD kThreadStopMs = 30000;
constexpr DWORD kWatchdogMs = 240000;

class Editor : public WithPlugin {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == 0) GTEST_SKIP() << "no DISPLAY for the editor's windows";
        WithPlugin::SetUp();
        if (HasFatalFailure()) return;
        gui::attach(static_cast<HMODULE>(Plugin::get().module));
    }
};

// Handles what is queued for this thread's windows, waits at most `ms` for more and handles
// that. Bounded: a writer on another thread posts refreshes as fast as they are handled, so
// the queue need never run dry.
void drain() {
    MSG msg;
    for (int i = 0; i < 32 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}
void pump(DWORD ms) {
    drain();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_ALLINPUT);
    drain();
}

HWND makeHostWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "OrvikRobustHost";
    RegisterClassA(&wc);
    return CreateWindowExA(0, "OrvikRobustHost", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700, 460, nullptr,
                           nullptr, wc.hInstance, nullptr);
}

LPARAM at(int x, int y) { return MAKELPARAM(x, y); }

// What a user does in one open editor: a drag of the shelf-gain slider, two clicks on the
// bass check box, a preset picked from the list, and a full repaint.
void workTheEditor(HWND host, int cycle) {
    HWND editor = GetWindow(host, GW_CHILD);
    if (editor == nullptr) return;
    SendMessageA(editor, WM_LBUTTONDOWN, MK_LBUTTON, at(400, 200));
    for (int k = 1; k <= 5; ++k) SendMessageA(editor, WM_MOUSEMOVE, MK_LBUTTON, at(400 + (cycle % 2 ? k : -k) * 4, 200));
    SendMessageA(editor, WM_LBUTTONUP, 0, at(420, 200));
    for (int k = 0; k < 2; ++k) {
        SendMessageA(editor, WM_LBUTTONDOWN, MK_LBUTTON, at(50, 280));
        SendMessageA(editor, WM_LBUTTONUP, 0, at(50, 280));
    }
    if (HWND list = FindWindowExA(editor, nullptr, "COMBOBOX", nullptr)) {
        SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(cycle % kNumPresets), 0);
        SendMessageA(editor, WM_COMMAND, MAKEWPARAM(0, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    }
    RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

size_t childCount(HWND w) {
    size_t n = 0;
    EnumChildWindows(
        w, [](HWND, LPARAM p) -> BOOL {
            ++*reinterpret_cast<size_t*>(p);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&n));
    return n;
}

struct Load {
    const Instance* inst;
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0}, writes{0};
};

DWORD WINAPI audioThread(void* p) {
    auto* load = static_cast<Load*>(p);
    std::vector<float> left = whiteNoise(256, 1u), right = whiteNoise(256, 2u), outL(256), outR(256);
    while (!load->stop.load()) {
        float* in[2] = {left.data(), right.data()};
        float* out[2] = {outL.data(), outR.data()};
        load->inst->process(in, out, 256);
        load->blocks.fetch_add(1);
    }
    return 0;
}

DWORD WINAPI parameterThread(void* p) {
    auto* load = static_cast<Load*>(p);
    uint32_t seed = 9u;
    char text[8];
    while (!load->stop.load()) {
        seed = seed * 1664525u + 1013904223u;
        const int32_t index = static_cast<int32_t>(seed >> 28) % kNumParams;
        load->inst->set(index, static_cast<float>(seed & 0xffff) / 65535.0f);
        load->inst->dispatch(vst2::effGetParamDisplay, index, 0, text);
        load->writes.fetch_add(1);
    }
    return 0;
}

// Waits for a thread while this thread's windows are served; false when it does not end.
bool joinPumping(HANDLE thread, DWORD ms) {
    const ULONGLONG until = GetTickCount64() + ms;
    while (GetTickCount64() < until) {
        const DWORD r = MsgWaitForMultipleObjects(1, &thread, FALSE, 50, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0) return true;
        pump(0);
    }
    return false;
}

// Ends the process when the test has not finished in time: a hang fails instead of stalling the run.
class Watchdog {
public:
    Watchdog() : done_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
        thread_ = CreateThread(nullptr, 0, &Watchdog::watch, done_, 0, nullptr);
    }
    ~Watchdog() {
        SetEvent(done_);
        WaitForSingleObject(thread_, kThreadStopMs);
        CloseHandle(thread_);
        CloseHandle(done_);
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    static DWORD WINAPI watch(void* done) {
        if (WaitForSingleObject(static_cast<HANDLE>(done), kWatchdogMs) == WAIT_TIMEOUT) {
            std::fprintf(stderr, "Editor: not finished within %lu ms, giving up\n", kWatchdogMs);
            std::fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 3);
        }
        return 0;
    }
    HANDLE done_;
    HANDLE thread_;
};

TEST_F(Editor, TwoHundredCyclesUnderLoadReleaseEverything) {
    const Watchdog watchdog;
    HWND host = makeHostWindow();
    ASSERT_NE(host, nullptr);
    pump(10);
    Instance inst(44100.0f);
    if (inst.dispatch(vst2::effEditOpen, 0, 0, host) == 0) {
        DestroyWindow(host);
        GTEST_SKIP() << "this build of the plug-in has no editor";
    }
    // One full cycle first: the class registration and the runtimes' first-use work stay.
    workTheEditor(host, 0);
    pump(5);
    inst.dispatch(vst2::effEditClose);
    pump(5);
    const DWORD gdiBefore = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    const DWORD userBefore = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    const std::vector<std::string> objectsBefore = gui::liveObjects();

    Load load;
    load.inst = &inst;
    HANDLE audio = CreateThread(nullptr, 0, audioThread, &load, 0, nullptr);
    HANDLE params = CreateThread(nullptr, 0, parameterThread, &load, 0, nullptr);
    int opened = 0;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        if (inst.dispatch(vst2::effEditOpen, 0, 0, host) == 1) ++opened;
        if (cycle == 1) {
            // The probe sees what an open editor holds: its window and list, its two fonts.
            EXPECT_GE(gui::liveWindows().size(), 2u);
            EXPECT_GE(gui::liveObjects().size(), objectsBefore.size() + 2);
        }
        pump(1);
        workTheEditor(host, cycle);
        pump(1);
        EXPECT_EQ(inst.dispatch(vst2::effEditClose), 1);
        EXPECT_EQ(childCount(host), 0u) << "cycle " << cycle << " left a window in the host's";
        pump(0);
    }
    load.stop.store(true);
    const bool audioEnded = joinPumping(audio, kThreadStopMs);
    const bool paramsEnded = joinPumping(params, kThreadStopMs);
    EXPECT_TRUE(audioEnded) << "the audio thread did not finish";
    EXPECT_TRUE(paramsEnded) << "the parameter thread did not finish";
    // A thread stuck in the plug-in must not outlive the instance it is stuck in.
    if (!audioEnded) TerminateThread(audio, 1);
    if (!paramsEnded) TerminateThread(params, 1);
    pump(5);

    EXPECT_EQ(opened, kCycles);
    EXPECT_GT(load.blocks.load(), 0);
    EXPECT_GT(load.writes.load(), 0);
    EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), gdiBefore);
    EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS), userBefore);
    EXPECT_EQ(gui::liveObjects(), objectsBefore) << "GDI objects or device contexts made by the plug-in remain";
    EXPECT_TRUE(gui::liveWindows().empty()) << "windows made by the plug-in remain";
    EXPECT_TRUE(gui::unfollowed().empty()) << "the plug-in imports object makers this test does not follow, e.g. "
                                           << gui::unfollowed().front();

    inst.close();
    WNDCLASSA wc{};
    EXPECT_FALSE(GetClassInfoA(static_cast<HMODULE>(Plugin::get().module), "NimbelEQEditorClass", &wc))
        << "the editor's window class outlived the last editor";
    DestroyWindow(host);
    CloseHandle(audio);
    CloseHandle(params);
}

}  // namespace
}  // namespace orvik::robust
