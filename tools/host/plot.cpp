/*
 * Renders magnitude responses into a PNG held in memory. plotResponse takes the dB range from the
 * curves, measures the legend to find the plot area, then paints grid, axes, curves and legend in
 * that order, so later layers cover earlier ones. Two lambdas map frequency and dB to pixels for
 * grid, labels and curves, and the text helpers use whatever font is currently set on the cairo
 * context.
 */
#include "plot.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>

#include "plugin.h"

namespace orvik::host {
namespace {

struct Rgb {
    double r, g, b;
};
// A qualitative palette that stays apart on white.
constexpr Rgb kPalette[] = {{0.12, 0.47, 0.71}, {1.00, 0.50, 0.05}, {0.17, 0.63, 0.17}, {0.84, 0.15, 0.16},
                            {0.58, 0.40, 0.74}, {0.55, 0.34, 0.29}, {0.89, 0.47, 0.76}, {0.50, 0.50, 0.50},
                            {0.74, 0.74, 0.13}, {0.09, 0.75, 0.81}};

// %g drops trailing zeros: 20000 gives "20k", 1500 gives "1.5k" and 50 stays "50".
std::string hzText(double hz) {
    char buf[32];
    if (hz >= 1000.0) {
        std::snprintf(buf, sizeof buf, "%gk", hz / 1000.0);
    } else {
        std::snprintf(buf, sizeof buf, "%g", hz);
    }
    return buf;
}

// x is the middle of the visible ink and y the baseline; subtracting x_bearing cancels the gap
// between the pen position and the ink.
void centredText(cairo_t* cr, const std::string& s, double x, double y) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    cairo_move_to(cr, x - e.width / 2 - e.x_bearing, y);
    cairo_show_text(cr, s.c_str());
}

void rightText(cairo_t* cr, const std::string& s, double x, double y) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    cairo_move_to(cr, x - e.width - e.x_bearing, y);
    cairo_show_text(cr, s.c_str());
}

}  // namespace

// freqs must be non-empty, positive and rising, since the axis divides by the logarithm of its end
// ratio. Each curve needs exactly one dB value per frequency, because both arrays share an index.
std::vector<uint8_t> plotResponse(const std::vector<double>& freqs, const std::vector<PlotCurve>& curves,
                  const std::string& title, int width, int height) {
    const double fLo = freqs.front(), fHi = freqs.back();

    // The dB range: whole 6 dB steps around the curves, at most 60 dB tall.
    double lo = 0.0, hi = 0.0;
    for (const PlotCurve& c : curves) {
        for (size_t i = 0; i < c.db.size(); ++i) {
            // Infinite values and those below 20 Hz would stretch the axis, so they do not count
            // towards the range, though they are still drawn.
            if (!std::isfinite(c.db[i]) || freqs[i] < 20.0) continue;
            lo = std::min(lo, c.db[i]);
            hi = std::max(hi, c.db[i]);
        }
    }
    // Both limits are multiples of 6, so a grid line can fall exactly on 0. A peak of 5.5 dB gives
    // ceil(6.5 / 6) * 6 = 12; a low of -80 gives -84, which the 60 dB limit then raises to -48.
    const double top = std::max(6.0, std::ceil((hi + 1.0) / 6.0) * 6.0);
    const double bottom = std::max(top - 60.0, std::min(-12.0, std::floor((lo - 1.0) / 6.0) * 6.0));

    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), cairo_surface_destroy);
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> ctx(cairo_create(surface.get()), cairo_destroy);
    cairo_t* cr = ctx.get();
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

    // Plot area, with room for the legend on the right.
    double legendWidth = 0.0;
    // Must equal the size the legend is drawn with, or the measured widths are wrong.
    cairo_set_font_size(cr, 13.0);
    for (const PlotCurve& c : curves) {
        cairo_text_extents_t e;
        cairo_text_extents(cr, c.label.c_str(), &e);
        legendWidth = std::max(legendWidth, e.x_advance);
    }
    // The legend text starts 52 pixels right of the plot (20 + 32), so with this 50 and the margin
    // of 30 the longest label ends 28 pixels from the image's edge.
    legendWidth += 50.0;
    const double left = 70.0, right = width - 30.0 - legendWidth, upper = 50.0, lower = height - 60.0;
    // Equal ratios take equal widths: from 20 Hz to 20 kHz, 200 Hz sits a third of the way across.
    auto xOf = [&](double f) { return left + (right - left) * std::log(f / fLo) / std::log(fHi / fLo); };
    auto yOf = [&](double db) { return upper + (lower - upper) * (top - db) / (top - bottom); };

    // Grid: every 6 dB; decades, with their 2 to 9 multiples fainter.
    cairo_set_line_width(cr, 1.0);
    for (double db = bottom; db <= top + 1e-9; db += 6.0) {
        cairo_set_source_rgb(cr, db == 0.0 ? 0.55 : 0.85, db == 0.0 ? 0.55 : 0.85, db == 0.0 ? 0.55 : 0.85);
        // The half pixel centres the line on one pixel row; at a whole coordinate it would blur
        // over two.
        cairo_move_to(cr, left, std::round(yOf(db)) + 0.5);
        cairo_line_to(cr, right, std::round(yOf(db)) + 0.5);
        cairo_stroke(cr);
    }
    std::vector<double> labelled;
    for (double decade = 1.0; decade <= fHi; decade *= 10.0) {
        for (int m = 1; m <= 9; ++m) {
            const double f = decade * m;
            if (f < fLo || f > fHi) continue;
            const double shade = m == 1 ? 0.75 : 0.9;
            cairo_set_source_rgb(cr, shade, shade, shade);
            cairo_move_to(cr, std::round(xOf(f)) + 0.5, upper);
            cairo_line_to(cr, std::round(xOf(f)) + 0.5, lower);
            cairo_stroke(cr);
            if (m == 1 || m == 2 || m == 5) labelled.push_back(f);
        }
    }

    // Axes, ticks and labels.
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_rectangle(cr, left + 0.5, upper + 0.5, right - left, lower - upper);
    cairo_stroke(cr);
    cairo_set_font_size(cr, 12.0);
    for (double f : labelled) centredText(cr, hzText(f), xOf(f), lower + 18.0);
    for (double db = bottom; db <= top + 1e-9; db += 6.0) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%+.0f", db);
        rightText(cr, db == 0.0 ? "0" : buf, left - 8.0, yOf(db) + 4.0);
    }
    cairo_set_font_size(cr, 14.0);
    centredText(cr, "Frequency (Hz)", (left + right) / 2, lower + 44.0);
    cairo_save(cr);
    cairo_translate(cr, 22.0, (upper + lower) / 2);
    cairo_rotate(cr, -std::numbers::pi / 2);
    centredText(cr, "Magnitude (dB)", 0.0, 0.0);
    cairo_restore(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 16.0);
    centredText(cr, title, width / 2.0, 30.0);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

    // Curves, clipped to the plot area.
    cairo_save(cr);
    cairo_rectangle(cr, left, upper, right - left, lower - upper);
    cairo_clip(cr);
    cairo_set_line_width(cr, 2.0);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (size_t k = 0; k < curves.size(); ++k) {
        const Rgb c = kPalette[k % std::size(kPalette)];
        cairo_set_source_rgb(cr, c.r, c.g, c.b);
        bool drawing = false;
        for (size_t i = 0; i < freqs.size(); ++i) {
            // Silence may come as minus infinity, which has no position. It is placed 40 dB under
            // the bottom, so the line leaves through the lower edge and the clip hides the rest.
            const double db = std::isfinite(curves[k].db[i]) ? std::max(curves[k].db[i], bottom - 40.0) : bottom - 40.0;
            if (drawing) {
                cairo_line_to(cr, xOf(freqs[i]), yOf(db));
            } else {
                cairo_move_to(cr, xOf(freqs[i]), yOf(db));
                drawing = true;
            }
        }
        cairo_stroke(cr);
    }
    cairo_restore(cr);

    // Legend.
    cairo_set_font_size(cr, 13.0);
    const double lx = right + 20.0;
    for (size_t k = 0; k < curves.size(); ++k) {
        // The same index as in the curve loop keeps the colours matched; an eleventh curve repeats
        // the first colour.
        const Rgb c = kPalette[k % std::size(kPalette)];
        const double ly = upper + 12.0 + 22.0 * static_cast<double>(k);
        cairo_set_source_rgb(cr, c.r, c.g, c.b);
        cairo_set_line_width(cr, 3.0);
        cairo_move_to(cr, lx, ly);
        cairo_line_to(cr, lx + 24.0, ly);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        cairo_move_to(cr, lx + 32.0, ly + 4.5);
        cairo_show_text(cr, curves[k].label.c_str());
    }

    cairo_surface_flush(surface.get());
    std::vector<uint8_t> bytes;
    const cairo_status_t st = cairo_surface_write_to_png_stream(
        surface.get(),
        [](void* closure, const unsigned char* data, unsigned int length) {
            auto* out = static_cast<std::vector<uint8_t>*>(closure);
            out->insert(out->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    // A surface that could not be created keeps its error through the drawing calls and is
    // reported here.
    if (st != CAIRO_STATUS_SUCCESS) throw HostError(std::string("cannot draw the plot: ") + cairo_status_to_string(st));
    // cairo's static data may be reset only when no cairo object is alive, so both go now, context
    // first, rather than at the end of the scope.
    ctx.reset();
    surface.reset();
    // cairo and fontconfig keep font caches for the process; released here so that leak
    // checkers see only the program's own memory.
    cairo_debug_reset_static_data();
    FcFini();
    return bytes;
}

}  // namespace orvik::host
