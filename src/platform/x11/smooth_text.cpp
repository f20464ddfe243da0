#include "smooth_text.h"

#include <cmath>
#include <cstdio>
#include <type_traits>

#ifdef ORVIK_X11_XFT
#include <dlfcn.h>

#include <X11/Xft/Xft.h>
#endif

namespace orvik::x11 {

#ifdef ORVIK_X11_XFT
namespace {

// libXft's entry points, looked up once; libXft stays loaded for the rest of the process (its
// fontconfig cache outlives any one editor).
struct XftApi {
    decltype(&XftFontOpenName) fontOpenName = nullptr;
    decltype(&XftFontClose) fontClose = nullptr;
    decltype(&XftDrawCreate) drawCreate = nullptr;
    decltype(&XftDrawDestroy) drawDestroy = nullptr;
    decltype(&XftDrawString8) drawString8 = nullptr;
    decltype(&XftColorAllocValue) colorAllocValue = nullptr;
    decltype(&XftColorFree) colorFree = nullptr;
    decltype(&XftTextExtents8) textExtents8 = nullptr;
    decltype(&XftDefaultSet) defaultSet = nullptr;
    // fontconfig's, through libXft's
    decltype(&FcPatternGetString) patternGetString = nullptr;
    decltype(&FcPatternCreate) patternCreate = nullptr;
    decltype(&FcPatternAddInteger) patternAddInteger = nullptr;
    bool complete = false;
};

const XftApi& xft() {
    static const XftApi api = [] {
        XftApi a;
        void* lib = dlopen("libXft.so.2", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) return a;
        const auto get = [lib](auto& f, const char* name) {
            f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(lib, name));
            return f != nullptr;
        };
        a.complete = get(a.fontOpenName, "XftFontOpenName") && get(a.fontClose, "XftFontClose") &&
                     get(a.drawCreate, "XftDrawCreate") && get(a.drawDestroy, "XftDrawDestroy") &&
                     get(a.drawString8, "XftDrawString8") && get(a.colorAllocValue, "XftColorAllocValue") &&
                     get(a.colorFree, "XftColorFree") && get(a.textExtents8, "XftTextExtents8") &&
                     get(a.defaultSet, "XftDefaultSet") && get(a.patternGetString, "FcPatternGetString") &&
                     get(a.patternCreate, "FcPatternCreate") && get(a.patternAddInteger, "FcPatternAddInteger");
        return a;
    }();
    return api;
}

XftFont* openFont(::Display* dpy, const char* weight, double pixels) {
    char name[160];
    // The family first, then whatever fontconfig offers as a sans-serif face.
    std::snprintf(name, sizeof name, "%s,sans-serif:pixelsize=%.3f:weight=%s:antialias=true", kSmoothFamily, pixels,
                  weight);
    return xft().fontOpenName(dpy, DefaultScreen(dpy), name);
}

}  // namespace

bool SmoothText::open(::Display* dpy, Drawable surface, Visual* visual, Colormap colormap, double scale) {
    const auto held = lock();
    release(dpy);
    const XftApi& x = xft();
    if (!x.complete || !(scale > 0.0) || visual == nullptr) return false;
    // Closed fonts are freed at once rather than cached for the connection: a cached font's
    // glyphs, freed only when the connection closes, leave libXrender a record of the closed
    // connection that the next connection at the same address inherits (its glyphs then fail).
    if (FcPattern* defaults = x.patternCreate()) {
        x.patternAddInteger(defaults, XFT_MAX_UNREF_FONTS, 0);
        if (!x.defaultSet(dpy, defaults)) return false;  // takes the pattern
    }
    struct Want {
        editor::FontSpec font;
        const char* weight;
    };
    // GDI's 600 is fontconfig's demibold; a family without it (DejaVu Sans) gives its bold.
    const Want wants[2] = {{editor::kFontNormal, "regular"}, {editor::kFontBold, "demibold"}};
    for (int i = 0; i < 2; ++i) {
        // The font's proportions at 1000 pixels per em give its size for the cell.
        XftFont* probe = openFont(dpy, wants[i].weight, 1000.0);
        if (probe == nullptr) {
            release(dpy);
            return false;
        }
        // The face's whole-pixel size, then scaled as it is: a size rounded again at the scale
        // (20 px for 13 at 1.5) would widen every text and run the captions into their values.
        const CellFit fit = fitCell(wants[i].font.height, probe->ascent, probe->descent);
        x.fontClose(dpy, probe);
        XftFont* f = fit.pixelsPerEm > 0 ? openFont(dpy, wants[i].weight, fit.pixelsPerEm * scale) : nullptr;
        if (f == nullptr) {
            release(dpy);
            return false;
        }
        faces_[i].font = f;
        faces_[i].ascent = static_cast<int32_t>(std::lround(fit.ascent * scale));
        FcChar8* family = nullptr;
        if (x.patternGetString(f->pattern, FC_FAMILY, 0, &family) == FcResultMatch && family != nullptr)
            std::snprintf(faces_[i].family, sizeof faces_[i].family, "%s", reinterpret_cast<const char*>(family));
    }
    draw_ = x.drawCreate(dpy, surface, visual, colormap);
    if (draw_ == nullptr) {
        release(dpy);
        return false;
    }
    visual_ = visual;
    colormap_ = colormap;
    return true;
}

void SmoothText::close(::Display* dpy) {
    const auto held = lock();
    release(dpy);
}

void SmoothText::release(::Display* dpy) {
    const XftApi& x = xft();
    if (draw_ != nullptr) x.drawDestroy(static_cast<XftDraw*>(draw_));
    draw_ = nullptr;
    for (Face& f : faces_) {
        if (f.font != nullptr) x.fontClose(dpy, static_cast<XftFont*>(f.font));
        f = Face{};
    }
}

void SmoothText::draw(::Display* dpy, editor::Font font, editor::Rgb color, int32_t x, int32_t y, const char* text,
                      int32_t length) {
    if (draw_ == nullptr || length <= 0) return;
    const auto held = lock();
    const XftApi& api = xft();
    const Face& f = faces_[font == editor::Font::Bold ? 1 : 0];
    const XRenderColor rc{static_cast<unsigned short>(color.r * 257), static_cast<unsigned short>(color.g * 257),
                          static_cast<unsigned short>(color.b * 257), 0xffff};
    XftColor c;
    if (!api.colorAllocValue(dpy, visual_, colormap_, &rc, &c)) return;
    api.drawString8(static_cast<XftDraw*>(draw_), &c, static_cast<XftFont*>(f.font), x, y + f.ascent,
                    reinterpret_cast<const FcChar8*>(text), length);
    api.colorFree(dpy, visual_, colormap_, &c);
}

int32_t SmoothText::advance(::Display* dpy, editor::Font font, const char* text, int32_t length) const {
    if (draw_ == nullptr || length <= 0) return 0;
    const auto held = lock();
    XGlyphInfo g{};
    xft().textExtents8(dpy, static_cast<XftFont*>(faces_[font == editor::Font::Bold ? 1 : 0].font),
                       reinterpret_cast<const FcChar8*>(text), length, &g);
    return g.xOff;
}

#else  // built without the Xft headers: the core fonts only

bool SmoothText::open(::Display*, Drawable, Visual*, Colormap, double) { return false; }
void SmoothText::close(::Display*) {}
void SmoothText::release(::Display*) {}
void SmoothText::draw(::Display*, editor::Font, editor::Rgb, int32_t, int32_t, const char*, int32_t) {}
int32_t SmoothText::advance(::Display*, editor::Font, const char*, int32_t) const { return 0; }

#endif

const char* SmoothText::family(editor::Font font) const {
    return draw_ != nullptr ? faces_[font == editor::Font::Bold ? 1 : 0].family : "";
}

}  // namespace orvik::x11
