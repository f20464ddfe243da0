// The editor on the Windows user interface: window class, window procedure, fonts,
// preset list, refresh and close. What is drawn and what a click means is the face's.
#include <windows.h>
#include <commctrl.h>

#include "face.h"
#include "gdi_paint.h"
#include "module.h"
#include "mouse.h"

#include <atomic>
#include <new>

namespace orvik {

namespace {

// Posted by a writer on another thread; the editor's thread then does the refresh.
constexpr UINT kMsgRefresh = WM_APP + 1;

class Win32Editor final : public EditorBackend {
public:
    explicit Win32Editor(EditorModel& model) : model_(model) {}
    ~Win32Editor() override { close(); }
    Win32Editor(const Win32Editor&) = delete;
    Win32Editor& operator=(const Win32Editor&) = delete;

    int32_t open(void* parent) override;
    void close() override;
    // The host's own message loop delivers the window's messages: nothing is left for idle time.
    void idle() override {}
    void refresh() override;
    bool isOpen() const override { return wnd_.load(std::memory_order_acquire) != nullptr; }

    // The window procedure's part, on the editor's thread.
    LRESULT handle(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

private:
    // Re-selects the current preset and schedules a repaint; on the editor's thread only.
    void refreshOnOwnThread(HWND wnd);
    void deleteFonts();

    EditorModel& model_;
    std::atomic<HWND> wnd_{nullptr};
    HFONT fontNormal_ = nullptr;
    HFONT fontBold_ = nullptr;
    std::atomic<HWND> presetCombo_{nullptr};
    // Set while a refresh posted from another thread waits for the editor's thread.
    std::atomic<bool> refreshPosted_{false};
    editor::DragState drag_;
};

Win32Editor* editorOf(HWND wnd) { return reinterpret_cast<Win32Editor*>(GetWindowLongPtrA(wnd, GWLP_USERDATA)); }

void Win32Editor::refreshOnOwnThread(HWND wnd) {
    if (HWND combo = presetCombo_.load(std::memory_order_acquire))
        SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(model_.presetIndex()), 0);
    InvalidateRect(wnd, nullptr, FALSE);
}

HFONT makeFont(const editor::FontSpec& f) {
    return CreateFontA(f.height, 0, 0, 0, f.weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, VARIABLE_PITCH | FF_DONTCARE, editor::kFontFace);
}

void apply(HWND wnd, editor::MouseEffect effect) {
    switch (effect) {
        case editor::MouseEffect::Capture: SetCapture(wnd); break;
        case editor::MouseEffect::ReleaseCapture: ReleaseCapture(); break;
        case editor::MouseEffect::Invalidate: InvalidateRect(wnd, nullptr, FALSE); break;
        case editor::MouseEffect::None: break;
    }
}

LRESULT CALLBACK EditorWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProcA(wnd, msg, wParam, lParam);
    }
    Win32Editor* ed = editorOf(wnd);
    if (ed == nullptr) return DefWindowProcA(wnd, msg, wParam, lParam);
    return ed->handle(wnd, msg, wParam, lParam);
}

LRESULT Win32Editor::handle(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Client coordinates are signed: left of or above the window during a capture.
    const int32_t x = static_cast<int16_t>(LOWORD(lParam));
    const int32_t y = static_cast<int16_t>(HIWORD(lParam));
    switch (msg) {
        case WM_PAINT:
            win32::paintEditorWindow(wnd, model_, fontNormal_, fontBold_);
            return 0;
        case WM_ERASEBKGND:
            return 1;  // the paint covers every pixel
        case WM_COMMAND: {
            HWND combo = presetCombo_.load(std::memory_order_acquire);
            if (combo != nullptr && reinterpret_cast<HWND>(lParam) == combo && HIWORD(wParam) == CBN_SELCHANGE) {
                const LRESULT selection = SendMessageA(combo, CB_GETCURSEL, 0, 0);
                if (static_cast<uint32_t>(selection) <= static_cast<uint32_t>(kNumPresets - 1))
                    model_.loadPreset(static_cast<int32_t>(selection));
            }
            return DefWindowProcA(wnd, msg, wParam, lParam);
        }
        case WM_PARENTNOTIFY:
            // The list destroyed from outside: no later message may take its stale handle for it.
            if (LOWORD(wParam) == WM_DESTROY && reinterpret_cast<HWND>(lParam) == presetCombo_.load(std::memory_order_acquire))
                presetCombo_.store(nullptr, std::memory_order_release);
            return DefWindowProcA(wnd, msg, wParam, lParam);
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORSTATIC: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, RGB(255, 255, 255));
            SetBkMode(dc, TRANSPARENT);
            return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
        }
        case WM_LBUTTONDOWN:
            apply(wnd, editor::mousePress(model_, drag_, x, y));
            return 0;
        case WM_MOUSEMOVE:
            apply(wnd, editor::mouseMove(model_, drag_, x, y));
            return 0;
        case WM_LBUTTONUP:
            apply(wnd, editor::mouseRelease(model_, drag_, x, y));
            return 0;
        case WM_CAPTURECHANGED:
            // Another window took the capture: the drag ends instead of following later moves.
            if (reinterpret_cast<HWND>(lParam) != wnd) editor::captureLost(model_, drag_);
            return 0;
        case kMsgRefresh:
            refreshPosted_.store(false, std::memory_order_release);
            refreshOnOwnThread(wnd);
            return 0;
        default:
            return DefWindowProcA(wnd, msg, wParam, lParam);
    }
}

// The window class belongs to the module's open editors: registered by the first open,
// unregistered when the last one closes, so no class outlives the code of its window
// procedure when the host unloads the module. Opens and closes may come from several
// user-interface threads; no window call is made while the lock is held.
SRWLOCK g_classLock = SRWLOCK_INIT;
int32_t g_classUsers = 0;  // editors open or opening, across every instance

bool acquireClass() {
    AcquireSRWLockExclusive(&g_classLock);
    WNDCLASSA wc{};
    // Already registered while another editor uses it, or kept by a window that outlived its release.
    bool ok = GetClassInfoA(g_hInstance, editor::kWindowClass, &wc) != 0;
    if (!ok) {
        wc = WNDCLASSA{};
        wc.style = 0;
        wc.lpfnWndProc = EditorWndProc;
        wc.cbClsExtra = 0;
        wc.cbWndExtra = 0;
        wc.hInstance = g_hInstance;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
        wc.lpszClassName = editor::kWindowClass;
        ok = RegisterClassA(&wc) != 0;
    }
    if (ok) ++g_classUsers;
    ReleaseSRWLockExclusive(&g_classLock);
    return ok;
}

void releaseClass() {
    AcquireSRWLockExclusive(&g_classLock);
    // Fails harmlessly while a window of the class still exists; the next last close retries.
    if (--g_classUsers == 0) UnregisterClassA(editor::kWindowClass, g_hInstance);
    ReleaseSRWLockExclusive(&g_classLock);
}

int32_t Win32Editor::open(void* parent) {
    if (parent == nullptr) return 0;
    // The host pairs opens with closes; an open over an open editor replaces it, so no
    // window is left bound to the instance after its close.
    close();
    if (!acquireClass()) return 0;

    // A refresh posted to an earlier window was discarded with it.
    refreshPosted_.store(false, std::memory_order_relaxed);
    // The fixed size, not the instance's rectangle: the host holds its address and may write into it.
    HWND wnd = CreateWindowExA(0, editor::kWindowClass, editor::kWindowTitle, WS_CHILD | WS_VISIBLE, 0, 0,
                               editor::kWidth, editor::kHeight, static_cast<HWND>(parent), nullptr, g_hInstance,
                               this);
    wnd_.store(wnd, std::memory_order_release);
    if (wnd == nullptr) {
        releaseClass();
        return 0;
    }

    INITCOMMONCONTROLSEX icc{};
    icc.dwSize = sizeof icc;
    icc.dwICC = ICC_BAR_CLASSES;
    InitCommonControlsEx(&icc);

    HFONT normal = makeFont(editor::kFontNormal);
    fontNormal_ = normal;
    fontBold_ = makeFont(editor::kFontBold);

    const editor::Rect& box = editor::kPresetListBox;
    HWND combo = CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, box.left,
                                 box.top, box.right - box.left, box.bottom - box.top, wnd, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    presetCombo_.store(combo, std::memory_order_release);
    if (combo != nullptr) {
        SendMessageA(combo, WM_SETFONT, reinterpret_cast<WPARAM>(normal), 1);
        for (const Preset& p : kPresets) SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p.name));
        SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(model_.presetIndex()), 0);
    }
    refresh();
    return 1;
}

void Win32Editor::close() {
    // Cleared first: a writer on another thread stops posting to a window on its way out.
    HWND wnd = wnd_.exchange(nullptr, std::memory_order_acq_rel);
    // A window the host destroyed with its parent is left alone: its handle may name another window by now.
    if (wnd != nullptr && editorOf(wnd) == this) {
        if (GetWindowThreadProcessId(wnd, nullptr) == GetCurrentThreadId()) {
            DestroyWindow(wnd);
        } else {
            // Only the window's own thread can destroy it (a host closing from another thread):
            // the window lets go of the instance now and its thread destroys it at its next messages.
            SetWindowLongPtrA(wnd, GWLP_USERDATA, 0);
            PostMessageA(wnd, WM_CLOSE, 0, 0);
        }
    }
    if (wnd != nullptr) editor::captureLost(model_, drag_);
    deleteFonts();
    // After the window: the class cannot go while a window of it exists.
    if (wnd != nullptr) releaseClass();
}

void Win32Editor::deleteFonts() {
    for (HFONT* f : {&fontNormal_, &fontBold_}) {
        if (*f != nullptr) DeleteObject(*f);
        *f = nullptr;
    }
}

void Win32Editor::refresh() {
    HWND wnd = wnd_.load(std::memory_order_acquire);
    if (wnd == nullptr) return;
    if (GetWindowThreadProcessId(wnd, nullptr) == GetCurrentThreadId()) {
        refreshOnOwnThread(wnd);
        return;
    }
    // Never wait for the editor's thread (the writer may be the host's audio thread);
    // one posted refresh at a time covers any number of writes.
    if (!refreshPosted_.exchange(true, std::memory_order_acq_rel)) {
        if (!PostMessageA(wnd, kMsgRefresh, 0, 0)) refreshPosted_.store(false, std::memory_order_release);
    }
}

}  // namespace

std::unique_ptr<EditorBackend> makePlatformEditor(EditorModel& model) {
    return std::unique_ptr<EditorBackend>(new (std::nothrow) Win32Editor(model));
}

}  // namespace orvik
