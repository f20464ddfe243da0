// The editor on the Windows user interface: window class, window procedure, fonts,
// preset list, refresh and close. What is drawn and what a click means is the face's.
#include <windows.h>
#include <commctrl.h>

#include "face.h"
#include "gdi_paint.h"
#include "module.h"
#include "mouse.h"
#include "nimbeleq.h"

namespace orvik {

namespace {

// Posted by a writer on another thread; the editor's thread then does the refresh.
constexpr UINT kMsgRefresh = WM_APP + 1;

NimbelEQ* instanceOf(HWND wnd) { return reinterpret_cast<NimbelEQ*>(GetWindowLongPtrA(wnd, GWLP_USERDATA)); }

HWND windowOf(const std::atomic<void*>& handle) { return static_cast<HWND>(handle.load(std::memory_order_acquire)); }

// Re-selects the current preset and schedules a repaint; on the editor's thread only.
void refreshOnOwnThread(NimbelEQ& eq, HWND wnd) {
    if (HWND combo = windowOf(eq.presetCombo))
        SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(eq.currentPreset.load(std::memory_order_relaxed)), 0);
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
    NimbelEQ* eq = instanceOf(wnd);
    if (eq == nullptr) return DefWindowProcA(wnd, msg, wParam, lParam);

    // Client coordinates are signed: left of or above the window during a capture.
    const int32_t x = static_cast<int16_t>(LOWORD(lParam));
    const int32_t y = static_cast<int16_t>(HIWORD(lParam));
    switch (msg) {
        case WM_PAINT:
            win32::paintEditorWindow(wnd, *eq);
            return 0;
        case WM_ERASEBKGND:
            return 1;  // the paint covers every pixel
        case WM_COMMAND: {
            HWND combo = windowOf(eq->presetCombo);
            if (combo != nullptr && reinterpret_cast<HWND>(lParam) == combo && HIWORD(wParam) == CBN_SELCHANGE) {
                const LRESULT selection = SendMessageA(combo, CB_GETCURSEL, 0, 0);
                if (static_cast<uint32_t>(selection) <= static_cast<uint32_t>(kNumPresets - 1))
                    eq->loadPreset(static_cast<int32_t>(selection));
            }
            return DefWindowProcA(wnd, msg, wParam, lParam);
        }
        case WM_PARENTNOTIFY:
            // The list destroyed from outside: no later message may take its stale handle for it.
            if (LOWORD(wParam) == WM_DESTROY && reinterpret_cast<HWND>(lParam) == windowOf(eq->presetCombo))
                eq->presetCombo.store(nullptr, std::memory_order_release);
            return DefWindowProcA(wnd, msg, wParam, lParam);
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORSTATIC: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, RGB(255, 255, 255));
            SetBkMode(dc, TRANSPARENT);
            return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
        }
        case WM_LBUTTONDOWN:
            apply(wnd, editor::mousePress(*eq, x, y));
            return 0;
        case WM_MOUSEMOVE:
            apply(wnd, editor::mouseMove(*eq, x, y));
            return 0;
        case WM_LBUTTONUP:
            apply(wnd, editor::mouseRelease(*eq, x, y));
            return 0;
        case WM_CAPTURECHANGED:
            // Another window took the capture: the drag ends instead of following later moves.
            if (reinterpret_cast<HWND>(lParam) != wnd) editor::captureLost(*eq);
            return 0;
        case kMsgRefresh:
            eq->refreshPosted.store(false, std::memory_order_release);
            refreshOnOwnThread(*eq, wnd);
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

}  // namespace

int32_t NimbelEQ::openEditor(void* parent) {
    if (parent == nullptr) return 0;
    // The host pairs opens with closes; an open over an open editor replaces it, so no
    // window is left bound to the instance after its close.
    closeEditor();
    if (!acquireClass()) return 0;

    // A refresh posted to an earlier window was discarded with it.
    refreshPosted.store(false, std::memory_order_relaxed);
    // The fixed size, not editRect: the host holds that rectangle's address and may write into it.
    HWND wnd = CreateWindowExA(0, editor::kWindowClass, editor::kWindowTitle, WS_CHILD | WS_VISIBLE, 0, 0,
                               editor::kWidth, editor::kHeight, static_cast<HWND>(parent), nullptr, g_hInstance,
                               this);
    editorWnd.store(wnd, std::memory_order_release);
    if (wnd == nullptr) {
        releaseClass();
        return 0;
    }

    INITCOMMONCONTROLSEX icc{};
    icc.dwSize = sizeof icc;
    icc.dwICC = ICC_BAR_CLASSES;
    InitCommonControlsEx(&icc);

    HFONT normal = makeFont(editor::kFontNormal);
    HFONT bold = makeFont(editor::kFontBold);
    fontNormal = normal;
    fontBold = bold;

    const editor::Rect& box = editor::kPresetListBox;
    HWND combo = CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, box.left,
                                 box.top, box.right - box.left, box.bottom - box.top, wnd, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    presetCombo.store(combo, std::memory_order_release);
    if (combo != nullptr) {
        SendMessageA(combo, WM_SETFONT, reinterpret_cast<WPARAM>(normal), 1);
        for (const Preset& p : kPresets) SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p.name));
        SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(currentPreset.load(std::memory_order_relaxed)), 0);
    }
    refreshEditor();
    return 1;
}

void NimbelEQ::closeEditor() {
    // Cleared first: a writer on another thread stops posting to a window on its way out.
    HWND wnd = static_cast<HWND>(editorWnd.exchange(nullptr, std::memory_order_acq_rel));
    // A window the host destroyed with its parent is left alone: its handle may name another window by now.
    if (wnd != nullptr && instanceOf(wnd) == this) {
        if (GetWindowThreadProcessId(wnd, nullptr) == GetCurrentThreadId()) {
            DestroyWindow(wnd);
        } else {
            // Only the window's own thread can destroy it (a host closing from another thread):
            // the window lets go of the instance now and its thread destroys it at its next messages.
            SetWindowLongPtrA(wnd, GWLP_USERDATA, 0);
            PostMessageA(wnd, WM_CLOSE, 0, 0);
        }
    }
    if (wnd != nullptr) editor::captureLost(*this);
    if (fontNormal != nullptr) {
        DeleteObject(static_cast<HFONT>(fontNormal));
        fontNormal = nullptr;
    }
    if (fontBold != nullptr) {
        DeleteObject(static_cast<HFONT>(fontBold));
        fontBold = nullptr;
    }
    // After the window: the class cannot go while a window of it exists.
    if (wnd != nullptr) releaseClass();
}

// The host's own message loop delivers the editor's messages: nothing is left for idle time.
void NimbelEQ::idleEditor() {}

void NimbelEQ::editorRefresh() {
    HWND wnd = windowOf(editorWnd);
    if (wnd == nullptr) return;
    if (GetWindowThreadProcessId(wnd, nullptr) == GetCurrentThreadId()) {
        refreshOnOwnThread(*this, wnd);
        return;
    }
    // Never wait for the editor's thread (the writer may be the host's audio thread);
    // one posted refresh at a time covers any number of writes.
    if (!refreshPosted.exchange(true, std::memory_order_acq_rel)) {
        if (!PostMessageA(wnd, kMsgRefresh, 0, 0)) refreshPosted.store(false, std::memory_order_release);
    }
}

}  // namespace orvik
