/*
 * Tracks GDI handles and windows by pointing the plug-in's gdi32 and user32 import slots at
 * wrappers. attach() walks the import table and, for an import listed in follows(), saves the old
 * target where the wrapper will call it. A later call from the plug-in runs the wrapper, which
 * calls the real function and then updates g_objects or g_windows under g_mutex. liveObjects() and
 * liveWindows() read those containers under the same lock, so they know nothing of what was made
 * before attach().
 */
#include "gui_probe.h"

#include <map>
#include <mutex>
#include <set>

#include "iat.h"

namespace orvik::robust::gui {

namespace {

std::mutex g_mutex;
std::map<void*, const char*> g_objects;  // handle -> the function that made it
std::set<HWND> g_windows;

// The name is kept as a bare pointer, so it must outlive the map; the callers pass string
// literals. A handle value that the system hands out again simply replaces its old entry.
void made(void* h, const char* by) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_objects[h] = by;
}
void released(void* h) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_objects.erase(h);
}

// real is the address of the pointer the wrapper calls through. It stays null when the plug-in
// does not import the function, and then no slot leads to the wrapper either.
struct Follow {
    const char* dll;
    const char* name;
    void* wrapper;
    void** real;
};

// A function that returns a new object (or null) is wrapped by its own instantiation.
template <int I>
struct Slot {
    static inline void* real = nullptr;
    static inline const char* name = nullptr;
};
template <int I, typename R, typename... A>
R maker(A... a) {
    R h = reinterpret_cast<R (*)(A...)>(Slot<I>::real)(a...);
    if (h != nullptr) made(reinterpret_cast<void*>(h), Slot<I>::name);
    return h;
}
// The unnamed function parameter is there only to deduce R and A, so the wrapper gets exactly the
// signature of the function it replaces.
template <int I, typename R, typename... A>
Follow makerOf(const char* dll, const char* name, R (*)(A...)) {
    Slot<I>::name = name;
    return {dll, name, reinterpret_cast<void*>(&maker<I, R, A...>), &Slot<I>::real};
}
// The line number serves as the Slot index, so two uses on one line would share a Slot and
// overwrite each other's target and name. Keep one per line.
#define ORVIK_MAKER(dll, fn) makerOf<__LINE__>(dll, #fn, &fn)

decltype(&DeleteObject) realDeleteObject;
decltype(&DeleteDC) realDeleteDC;
decltype(&ReleaseDC) realReleaseDC;
decltype(&BeginPaint) realBeginPaint;
decltype(&EndPaint) realEndPaint;
decltype(&CreateWindowExA) realCreateWindowExA;

BOOL WINAPI wrapDeleteObject(HGDIOBJ h) {
    const BOOL ok = realDeleteObject(h);
    // A failed delete leaves the object alive, for instance a pen still selected into a device
    // context, so its entry must stay.
    if (ok) released(h);
    return ok;
}
BOOL WINAPI wrapDeleteDC(HDC h) {
    const BOOL ok = realDeleteDC(h);
    if (ok) released(h);
    return ok;
}
int WINAPI wrapReleaseDC(HWND w, HDC h) {
    const int ok = realReleaseDC(w, h);
    if (ok) released(h);
    return ok;
}
HDC WINAPI wrapBeginPaint(HWND w, LPPAINTSTRUCT ps) {
    HDC h = realBeginPaint(w, ps);
    if (h != nullptr) made(h, "BeginPaint");
    return h;
}
BOOL WINAPI wrapEndPaint(HWND w, const PAINTSTRUCT* ps) {
    // The handle is forgotten before the real call, because once EndPaint has run the system may
    // give the same value to a new device context.
    released(ps->hdc);
    return realEndPaint(w, ps);
}
HWND WINAPI wrapCreateWindowExA(DWORD ex, LPCSTR cls, LPCSTR title, DWORD style, int x, int y, int w, int h,
                                HWND parent, HMENU menu, HINSTANCE inst, LPVOID param) {
    // The lock is taken only after this call returns. Creating a window runs its window procedure,
    // which may create fonts, contexts or child windows through these wrappers on the same thread,
    // and std::mutex is not recursive.
    HWND wnd = realCreateWindowExA(ex, cls, title, style, x, y, w, h, parent, menu, inst, param);
    if (wnd != nullptr) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_windows.insert(wnd);
    }
    return wnd;
}

const std::vector<Follow>& follows() {
    static const std::vector<Follow> list = {
        ORVIK_MAKER("gdi32", CreateFontA),
        ORVIK_MAKER("gdi32", CreateFontIndirectA),
        ORVIK_MAKER("gdi32", CreatePen),
        ORVIK_MAKER("gdi32", CreatePenIndirect),
        ORVIK_MAKER("gdi32", CreateSolidBrush),
        ORVIK_MAKER("gdi32", CreateBrushIndirect),
        ORVIK_MAKER("gdi32", CreateHatchBrush),
        ORVIK_MAKER("gdi32", CreatePatternBrush),
        ORVIK_MAKER("gdi32", CreateCompatibleDC),
        ORVIK_MAKER("gdi32", CreateCompatibleBitmap),
        ORVIK_MAKER("gdi32", CreateBitmap),
        ORVIK_MAKER("gdi32", CreateDIBSection),
        ORVIK_MAKER("gdi32", CreateDIBitmap),
        ORVIK_MAKER("gdi32", CreateRectRgn),
        ORVIK_MAKER("gdi32", CreateRectRgnIndirect),
        ORVIK_MAKER("gdi32", CreateRoundRectRgn),
        ORVIK_MAKER("gdi32", CreateEllipticRgn),
        ORVIK_MAKER("user32", LoadBitmapA),
        ORVIK_MAKER("user32", LoadImageA),
        ORVIK_MAKER("user32", GetDC),
        ORVIK_MAKER("user32", GetDCEx),
        ORVIK_MAKER("user32", GetWindowDC),
        {"gdi32", "DeleteObject", reinterpret_cast<void*>(&wrapDeleteObject), reinterpret_cast<void**>(&realDeleteObject)},
        {"gdi32", "DeleteDC", reinterpret_cast<void*>(&wrapDeleteDC), reinterpret_cast<void**>(&realDeleteDC)},
        {"user32", "ReleaseDC", reinterpret_cast<void*>(&wrapReleaseDC), reinterpret_cast<void**>(&realReleaseDC)},
        {"user32", "BeginPaint", reinterpret_cast<void*>(&wrapBeginPaint), reinterpret_cast<void**>(&realBeginPaint)},
        {"user32", "EndPaint", reinterpret_cast<void*>(&wrapEndPaint), reinterpret_cast<void**>(&realEndPaint)},
        {"user32", "CreateWindowExA", reinterpret_cast<void*>(&wrapCreateWindowExA),
         reinterpret_cast<void**>(&realCreateWindowExA)},
    };
    return list;
}

// Shared system resources that are never released: nothing to follow.
bool shared(const std::string& name) { return name == "LoadCursorA" || name == "LoadIconA"; }

// Decides by name prefix: "CreateDCA" counts as a maker, while "GetClientRect" does not, since of
// the Get functions only the three that hand out a device context qualify.
bool makesObjects(const std::string& name) {
    for (const char* prefix : {"Create", "ExtCreate", "Load", "Copy", "Get"})
        if (name.rfind(prefix, 0) == 0) {
            if (std::string(prefix) != "Get") return true;
            return name == "GetDC" || name == "GetDCEx" || name == "GetWindowDC";
        }
    return name == "BeginPaint";
}

std::vector<std::string> g_unfollowed;

}  // namespace

void attach(HMODULE module) {
    // A second pass would find the wrappers in the slots and save them as the real functions, so
    // each would call itself without end.
    static bool attached = false;
    if (attached) return;
    attached = true;
    for (const iat::Import& imp : iat::imports(module)) {
        // Matching by prefix works because the import table gives names with their extension, such
        // as "gdi32.dll", already in lower case.
        const bool gui = imp.dll.rfind("gdi32", 0) == 0 || imp.dll.rfind("user32", 0) == 0;
        if (!gui) continue;
        bool followed = false;
        for (const Follow& f : follows())
            if (imp.dll.rfind(f.dll, 0) == 0 && imp.name == f.name) {
                *f.real = iat::patch(imp.slot, f.wrapper);
                followed = true;
            }
        if (!followed && makesObjects(imp.name) && !shared(imp.name)) g_unfollowed.push_back(imp.dll + "!" + imp.name);
    }
}

std::vector<std::string> liveObjects() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::string> out;
    for (const auto& [h, by] : g_objects) out.push_back(by);
    return out;
}

std::vector<HWND> liveWindows() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<HWND> out;
    // Destroyed windows are not removed from g_windows; they are filtered out here instead.
    for (HWND w : g_windows)
        if (IsWindow(w)) out.push_back(w);
    return out;
}

std::vector<std::string> unfollowed() { return g_unfollowed; }

}  // namespace orvik::robust::gui
