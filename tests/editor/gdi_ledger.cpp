#include "gdi_ledger.h"

#include <cstring>

namespace orvik::test {

Ledger& ledger() {
    static Ledger l;
    return l;
}

size_t Ledger::liveDrawingObjects() {
    std::lock_guard<std::mutex> g(lock);
    size_t n = 0;
    for (const auto& [obj, kind] : live) n += kind != "font";
    return n;
}

std::vector<std::string> Ledger::takeFaults() {
    std::lock_guard<std::mutex> g(lock);
    std::vector<std::string> f;
    for (const auto& [what, n] : faults) f.push_back(what + " (" + std::to_string(n) + " times)");
    faults.clear();
    return f;
}

namespace {

const char* kindOf(DWORD type) {
    switch (type) {
        case OBJ_PEN: return "pen";
        case OBJ_BRUSH: return "brush";
        case OBJ_BITMAP: return "bitmap";
        case OBJ_FONT: return "font";
        case OBJ_MEMDC: return "dc";
        default: return "object";
    }
}

void made(HGDIOBJ obj, const char* kind) {
    if (obj == nullptr) return;
    std::lock_guard<std::mutex> g(ledger().lock);
    ledger().live[obj] = kind;
    ledger().madeOn[obj] = GetCurrentThreadId();
}

// The real entries, filled in when the import table is redirected.
decltype(&CreatePen) realCreatePen;
decltype(&CreateSolidBrush) realCreateSolidBrush;
decltype(&CreateCompatibleDC) realCreateCompatibleDC;
decltype(&CreateCompatibleBitmap) realCreateCompatibleBitmap;
decltype(&CreateFontA) realCreateFontA;
decltype(&DeleteObject) realDeleteObject;
decltype(&DeleteDC) realDeleteDC;
decltype(&SelectObject) realSelectObject;
decltype(&SetStretchBltMode) realSetStretchBltMode;
decltype(&StretchBlt) realStretchBlt;
decltype(&LoadBitmapA) realLoadBitmapA;
decltype(&RegisterClassA) realRegisterClassA;
decltype(&UnregisterClassA) realUnregisterClassA;
decltype(&EndPaint) realEndPaint;
decltype(&CreateWindowExA) realCreateWindowExA;
decltype(&DestroyWindow) realDestroyWindow;
decltype(&SetCapture) realSetCapture;
decltype(&ReleaseCapture) realReleaseCapture;

HPEN WINAPI hookCreatePen(int style, int width, COLORREF color) {
    HPEN p = realCreatePen(style, width, color);
    made(p, "pen");
    return p;
}

HBRUSH WINAPI hookCreateSolidBrush(COLORREF color) {
    HBRUSH b = realCreateSolidBrush(color);
    made(b, "brush");
    return b;
}

HDC WINAPI hookCreateCompatibleDC(HDC dc) {
    HDC m = realCreateCompatibleDC(dc);
    made(m, "dc");
    if (m != nullptr) {
        std::lock_guard<std::mutex> g(ledger().lock);
        ledger().selected[m] = {};
    }
    return m;
}

HBITMAP WINAPI hookCreateCompatibleBitmap(HDC dc, int w, int h) {
    HBITMAP b = realCreateCompatibleBitmap(dc, w, h);
    made(b, "bitmap");
    return b;
}

HFONT WINAPI hookCreateFontA(int h, int w, int esc, int orient, int weight, DWORD italic, DWORD underline,
                             DWORD strike, DWORD charset, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                             DWORD pitch, LPCSTR face) {
    HFONT f = realCreateFontA(h, w, esc, orient, weight, italic, underline, strike, charset, outPrecision,
                              clipPrecision, quality, pitch, face);
    made(f, "font");
    return f;
}

HBITMAP WINAPI hookLoadBitmapA(HINSTANCE module, LPCSTR name) {
    HBITMAP b = realLoadBitmapA(module, name);
    made(b, "bitmap");
    return b;
}

HGDIOBJ WINAPI hookSelectObject(HDC dc, HGDIOBJ obj) {
    HGDIOBJ previous = realSelectObject(dc, obj);
    std::lock_guard<std::mutex> g(ledger().lock);
    auto it = ledger().selected.find(dc);
    if (it != ledger().selected.end() && previous != nullptr) it->second[GetObjectType(obj)] = obj;
    return previous;
}

BOOL WINAPI hookDeleteObject(HGDIOBJ obj) {
    {
        std::lock_guard<std::mutex> g(ledger().lock);
        Ledger& l = ledger();
        auto it = l.live.find(obj);
        if (it == l.live.end()) {
            l.fault("deleted an object it did not make");
        } else {
            for (const auto& [dc, byType] : l.selected)
                for (const auto& [type, sel] : byType)
                    if (sel == obj) l.fault("deleted a " + it->second + " still selected");
            l.live.erase(it);
            l.madeOn.erase(obj);
        }
    }
    return realDeleteObject(obj);
}

BOOL WINAPI hookDeleteDC(HDC dc) {
    {
        std::lock_guard<std::mutex> g(ledger().lock);
        Ledger& l = ledger();
        auto it = l.selected.find(dc);
        if (it != l.selected.end()) {
            // A font may stay selected (the instance owns it); anything else made here must not.
            for (const auto& [type, sel] : it->second) {
                auto made = l.live.find(sel);
                if (made != l.live.end() && made->second != "font")
                    l.fault(std::string("deleted a device context holding its ") + kindOf(type));
            }
            l.selected.erase(it);
        }
        if (l.live.erase(dc) == 0) l.fault("deleted a device context it did not make");
        l.madeOn.erase(dc);
    }
    return realDeleteDC(dc);
}

int WINAPI hookSetStretchBltMode(HDC dc, int mode) {
    if (mode == HALFTONE) {
        std::lock_guard<std::mutex> g(ledger().lock);
        ++ledger().halftoneStretches;
    }
    return realSetStretchBltMode(dc, mode);
}

BOOL WINAPI hookStretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop) {
    if (GetStretchBltMode(dst) != HALFTONE) {
        std::lock_guard<std::mutex> g(ledger().lock);
        ledger().fault("stretched the picture without HALFTONE");
    }
    return realStretchBlt(dst, x, y, w, h, src, sx, sy, sw, sh, rop);
}

ATOM WINAPI hookRegisterClassA(const WNDCLASSA* wc) {
    {
        std::lock_guard<std::mutex> g(ledger().lock);
        ++ledger().classRegistrations;
    }
    return realRegisterClassA(wc);
}

BOOL WINAPI hookEndPaint(HWND wnd, const PAINTSTRUCT* ps) {
    {
        std::lock_guard<std::mutex> g(ledger().lock);
        Ledger& l = ledger();
        for (const auto& [obj, kind] : l.live)
            if (kind != "font" && l.madeOn[obj] == GetCurrentThreadId()) l.fault("a " + kind + " outlived its paint");
        ++l.paintsEnded;
    }
    return realEndPaint(wnd, ps);
}

BOOL WINAPI hookUnregisterClassA(LPCSTR name, HINSTANCE module) {
    const BOOL ok = realUnregisterClassA(name, module);
    std::lock_guard<std::mutex> g(ledger().lock);
    ledger().classUnregistrations += ok != 0;
    return ok;
}

HWND WINAPI hookCreateWindowExA(DWORD ex, LPCSTR cls, LPCSTR title, DWORD style, int x, int y, int w, int h,
                                HWND parent, HMENU menu, HINSTANCE inst, LPVOID param) {
    if (ledger().failLists && !IS_INTRESOURCE(cls) && _stricmp(cls, "COMBOBOX") == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HWND wnd = realCreateWindowExA(ex, cls, title, style, x, y, w, h, parent, menu, inst, param);
    std::lock_guard<std::mutex> g(ledger().lock);
    ledger().windowsCreated += wnd != nullptr;
    return wnd;
}

BOOL WINAPI hookDestroyWindow(HWND wnd) {
    {
        std::lock_guard<std::mutex> g(ledger().lock);
        ++ledger().windowsDestroyed;
    }
    return realDestroyWindow(wnd);
}

HWND WINAPI hookSetCapture(HWND wnd) {
    {
        std::lock_guard<std::mutex> g(ledger().lock);
        ++ledger().captures;
    }
    return realSetCapture(wnd);
}

BOOL WINAPI hookReleaseCapture() {
    {
        std::lock_guard<std::mutex> g(ledger().lock);
        ++ledger().captureReleases;
    }
    return realReleaseCapture();
}

// Points the import of `function` from `dll` at `hook`, keeping the real entry in `real`.
template <typename F>
bool redirect(HMODULE module, const char* dll, const char* function, F hook, F& real) {
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) return false;
    for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name != 0; ++imp) {
        if (_stricmp(reinterpret_cast<const char*>(base + imp->Name), dll) != 0) continue;
        const DWORD namesRva = imp->OriginalFirstThunk != 0 ? imp->OriginalFirstThunk : imp->FirstThunk;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + namesRva);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
            DWORD old = 0;
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old)) return false;
            std::memcpy(&real, &slots->u1.Function, sizeof real);
            std::memcpy(&slots->u1.Function, &hook, sizeof hook);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
            return true;
        }
    }
    return false;
}

}  // namespace

bool installHooks(HMODULE plugin, std::string& missing) {
#define ORVIK_REDIRECT(dll, name)                                      \
    if (!redirect(plugin, dll, #name, &hook##name, real##name)) {      \
        missing = #name;                                               \
        return false;                                                  \
    }
    ORVIK_REDIRECT("gdi32.dll", CreatePen)
    ORVIK_REDIRECT("gdi32.dll", CreateSolidBrush)
    ORVIK_REDIRECT("gdi32.dll", CreateCompatibleDC)
    ORVIK_REDIRECT("gdi32.dll", CreateCompatibleBitmap)
    ORVIK_REDIRECT("gdi32.dll", CreateFontA)
    ORVIK_REDIRECT("gdi32.dll", DeleteObject)
    ORVIK_REDIRECT("gdi32.dll", DeleteDC)
    ORVIK_REDIRECT("gdi32.dll", SelectObject)
    ORVIK_REDIRECT("gdi32.dll", SetStretchBltMode)
    ORVIK_REDIRECT("gdi32.dll", StretchBlt)
    ORVIK_REDIRECT("user32.dll", LoadBitmapA)
    ORVIK_REDIRECT("user32.dll", RegisterClassA)
    ORVIK_REDIRECT("user32.dll", UnregisterClassA)
    ORVIK_REDIRECT("user32.dll", EndPaint)
    ORVIK_REDIRECT("user32.dll", CreateWindowExA)
    ORVIK_REDIRECT("user32.dll", DestroyWindow)
    ORVIK_REDIRECT("user32.dll", SetCapture)
    ORVIK_REDIRECT("user32.dll", ReleaseCapture)
#undef ORVIK_REDIRECT
    return true;
}

}  // namespace orvik::test
