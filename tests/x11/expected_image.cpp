#include "expected_image.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "bitmap.h"
#include "draw_bounds.h"

namespace orvik::x11test {

using editor::DrawOp;
using editor::Op;
using editor::Rect;
using editor::Rgb;

namespace {

// The window system's button face, where there is no picture.
constexpr Rgb kButtonFace{240, 240, 240};

// Generous room for glyphs of any core font of about 12 pixels, drawn from a cell's top-left.
constexpr int32_t kGlyphAdvance = 10;
constexpr int32_t kCellHeight = 20;

}  // namespace

ExpectedImage::ExpectedImage(int32_t width, int32_t height, std::vector<Rgb> picture)
    : width_(width),
      height_(height),
      picture_(std::move(picture)),
      px_(static_cast<size_t>(width) * height),
      known_(static_cast<size_t>(width) * height, false) {}

void ExpectedImage::set(int32_t x, int32_t y, Rgb c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    const size_t i = static_cast<size_t>(y) * width_ + x;
    px_[i] = c;
    known_[i] = true;
}

bool ExpectedImage::known(int32_t x, int32_t y, Rgb& c) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    const size_t i = static_cast<size_t>(y) * width_ + x;
    c = px_[i];
    return known_[i];
}

void ExpectedImage::forget(Rect r) {
    for (int32_t y = std::max(r.top, 0); y < std::min(r.bottom, height_); ++y)
        for (int32_t x = std::max(r.left, 0); x < std::min(r.right, width_); ++x)
            known_[static_cast<size_t>(y) * width_ + x] = false;
}

void ExpectedImage::fill(Rect r, Rgb c) {
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) set(x, y, c);
}

void ExpectedImage::draw(const editor::DrawList& list) {
    for (const DrawOp& d : list) draw(d);
}

void ExpectedImage::draw(const DrawOp& d) {
    const Rect& r = d.rect;
    switch (d.op) {
        case Op::Picture:
            for (int32_t y = r.top; y < r.bottom; ++y)
                for (int32_t x = r.left; x < r.right; ++x)
                    set(x, y, picture_.empty() ? kButtonFace : picture_[static_cast<size_t>(y) * width_ + x]);
            return;
        case Op::Fill:
            fill(r, d.color);
            return;
        case Op::Rectangle:
            if (d.penWidth == 1) {
                if (d.brush == editor::Brush::Solid) fill({r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, d.brushColor);
                fill({r.left, r.top, r.right, r.top + 1}, d.color);
                fill({r.left, r.bottom - 1, r.right, r.bottom}, d.color);
                fill({r.left, r.top, r.left + 1, r.bottom}, d.color);
                fill({r.right - 1, r.top, r.right, r.bottom}, d.color);
                return;
            }
            break;
        case Op::Line: {
            const editor::Point a = d.points[0], b = d.points[1];
            if (d.penWidth == 1 && (a.x == b.x || a.y == b.y)) {
                // From the start point up to, not including, the end point.
                if (a.x == b.x)
                    fill({a.x, std::min(a.y, b.y + 1), a.x + 1, std::max(a.y + 1, b.y)}, d.color);
                else
                    fill({std::min(a.x, b.x + 1), a.y, std::max(a.x + 1, b.x), a.y + 1}, d.color);
                return;
            }
            break;
        }
        default:
            break;
    }
    // Shapes whose exact pixels are the rasteriser's affair: known only to lie within their reach.
    if (d.op == Op::Text) {
        const auto len = static_cast<int32_t>(std::strlen(d.text));
        forget({d.points[0].x - 1, d.points[0].y - 1, d.points[0].x + len * kGlyphAdvance + 2,
                d.points[0].y + kCellHeight});
    } else if (d.op == Op::Line || d.op == Op::Polyline) {
        forget(test::strokeReach(d));
    } else {
        forget({r.left - 1, r.top - 1, r.right + 1, r.bottom + 1});
    }
}

size_t ExpectedImage::mismatches(const Image& actual, std::string& detail) const {
    if (actual.width != width_ || actual.height != height_) {
        detail = "the window is " + std::to_string(actual.width) + " x " + std::to_string(actual.height);
        return static_cast<size_t>(width_) * height_;
    }
    std::ostringstream out;
    size_t n = 0;
    for (int32_t y = 0; y < height_; ++y)
        for (int32_t x = 0; x < width_; ++x) {
            const size_t i = static_cast<size_t>(y) * width_ + x;
            if (!known_[i] || actual.px[i] == px_[i]) continue;
            if (n++ < 8) {
                const Rgb a = actual.px[i], e = px_[i];
                out << " (" << x << "," << y << ") is " << int(a.r) << "," << int(a.g) << "," << int(a.b)
                    << " not " << int(e.r) << "," << int(e.g) << "," << int(e.b) << ";";
            }
        }
    detail = out.str();
    return n;
}

size_t ExpectedImage::knownPixels() const { return static_cast<size_t>(std::count(known_.begin(), known_.end(), true)); }

std::vector<Rgb> backgroundPicture(int32_t width, int32_t height) {
    std::ifstream in(ORVIK_BACKGROUND_BMP, std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto bmp = editor::BmpView::parse(file.data(), file.size());
    std::vector<Rgb> out;
    if (!bmp) return out;
    out.reserve(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) out.push_back(bmp->stretched(width, height, x, y));
    return out;
}

}  // namespace orvik::x11test
