// The face's texts anti-aliased through libXft, which is looked up at run time: a host without
// it (or without a scalable font) gets the core X fonts instead, and the plug-in still loads.
#pragma once

#include <cstdint>
#include <mutex>

#include "face.h"

#include <X11/Xlib.h>

namespace orvik::x11 {

// The Windows face's fonts as cells of 15 and 16 pixels (kFontNormal, kFontBold): the family
// and the rule that turns a cell into a size and a baseline.
inline constexpr const char* kSmoothFamily = "DejaVu Sans";

// A font's size in pixels per em and its baseline below the cell's top, for a cell of `cell`
// pixels, from its ascent and descent at 1000 pixels per em. As GDI does for a font asked for
// by its cell height: the em rounded to whole pixels, the ascent at that size rounded.
struct CellFit {
    int32_t pixelsPerEm;
    int32_t ascent;
};
constexpr CellFit fitCell(int32_t cell, int32_t ascent1000, int32_t descent1000) {
    const int32_t sum = ascent1000 + descent1000;
    if (cell <= 0 || ascent1000 <= 0 || descent1000 < 0) return {0, 0};
    const int32_t em = (cell * 1000 + sum / 2) / sum;
    return {em, (ascent1000 * em + 500) / 1000};
}
// DejaVu Sans: ascent 1901 and descent 483 of 2048 units, 929 and 236 at 1000 pixels.
static_assert(fitCell(15, 929, 236).pixelsPerEm == 13 && fitCell(15, 929, 236).ascent == 12);
static_assert(fitCell(16, 929, 236).pixelsPerEm == 14 && fitCell(16, 929, 236).ascent == 13);

class SmoothText {
public:
    SmoothText() = default;
    SmoothText(const SmoothText&) = delete;
    SmoothText& operator=(const SmoothText&) = delete;

    // Opens both fonts for drawing on `surface`; false (and nothing held) without libXft or
    // a font, and where `scale` is not positive.
    bool open(::Display* dpy, Drawable surface, Visual* visual, Colormap colormap, double scale);
    void close(::Display* dpy);
    bool isOpen() const { return draw_ != nullptr; }
    // `text` with the top of its cell at (x, y), in the surface's pixels.
    void draw(::Display* dpy, editor::Font font, editor::Rgb color, int32_t x, int32_t y, const char* text,
              int32_t length);
    // The advance of `text` in the surface's pixels (0 when not open).
    int32_t advance(::Display* dpy, editor::Font font, const char* text, int32_t length) const;
    // The family the font of `font` was found as (empty when not open).
    const char* family(editor::Font font) const;

    // libXft and libXrender keep lists of connections for the whole process, which they change
    // without a lock: every call into them, and the closing of a connection that used them
    // (their close hooks run then), is made holding this lock.
    static std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(s_mutex); }

private:
    void release(::Display* dpy);  // close() with the lock held

    struct Face {
        void* font = nullptr;  // XftFont*
        int32_t ascent = 0;
        char family[64] = {};
    };
    Face faces_[2];  // editor::Font::Normal, editor::Font::Bold
    void* draw_ = nullptr;  // XftDraw*
    Visual* visual_ = nullptr;
    Colormap colormap_ = 0;
    static inline std::mutex s_mutex;
};

}  // namespace orvik::x11
