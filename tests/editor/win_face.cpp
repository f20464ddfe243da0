#include "win_face.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "draw_bounds.h"

namespace orvik::test {

using editor::Rgb;

namespace {

bool updatePending(HWND wnd) { return GetUpdateRect(wnd, nullptr, FALSE) != 0; }

}  // namespace

bool settle(HWND editorWnd) {
    HWND combo = FindWindowExA(editorWnd, nullptr, "ComboBox", nullptr);
    return pumpUntil([&] {
        MSG msg;
        return !PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) && !updatePending(editorWnd) &&
               (combo == nullptr || !updatePending(combo));
    });
}

Pixels capture(HWND wnd) {
    RECT rc{};
    GetClientRect(wnd, &rc);
    Pixels p;
    p.w = rc.right;
    p.h = rc.bottom;
    HDC windowDc = GetDC(wnd);
    HDC mem = CreateCompatibleDC(windowDc);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = p.w;
    bi.bmiHeader.biHeight = -p.h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(windowDc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, p.w, p.h, windowDc, 0, 0, SRCCOPY);
    GdiFlush();
    const auto* src = static_cast<const uint32_t*>(bits);
    p.px.assign(src, src + static_cast<size_t>(p.w) * static_cast<size_t>(p.h));
    for (uint32_t& v : p.px) v &= 0xffffff;
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(wnd, windowDc);
    return p;
}

bool saveBmp(const Pixels& p, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const uint32_t stride = static_cast<uint32_t>((p.w * 3 + 3) & ~3);
    const uint32_t size = stride * static_cast<uint32_t>(p.h);
    BITMAPFILEHEADER fh{};
    fh.bfType = 0x4d42;
    fh.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    fh.bfSize = fh.bfOffBits + size;
    BITMAPINFOHEADER ih{};
    ih.biSize = sizeof ih;
    ih.biWidth = p.w;
    ih.biHeight = p.h;
    ih.biPlanes = 1;
    ih.biBitCount = 24;
    ih.biCompression = BI_RGB;
    ih.biSizeImage = size;
    std::fwrite(&fh, sizeof fh, 1, f);
    std::fwrite(&ih, sizeof ih, 1, f);
    std::vector<uint8_t> row(stride, 0);
    for (int y = p.h - 1; y >= 0; --y) {
        for (int x = 0; x < p.w; ++x) {
            const Rgb c = p.at(x, y);
            row[static_cast<size_t>(x) * 3 + 0] = c.b;
            row[static_cast<size_t>(x) * 3 + 1] = c.g;
            row[static_cast<size_t>(x) * 3 + 2] = c.r;
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    return std::fclose(f) == 0;
}

std::string hex(Rgb c) {
    char b[16];
    std::snprintf(b, sizeof b, "(%u,%u,%u)", c.r, c.g, c.b);
    return b;
}

namespace {

// Rectangles an operation may have painted, for telling which pixels later operations keep.
std::vector<editor::Rect> footprint(const editor::DrawOp& d) {
    using editor::Op;
    switch (d.op) {
        case Op::Text: {
            const int32_t x = d.points[0].x, y = d.points[0].y;
            return {{x - 2, y - 2, x + 10 * static_cast<int32_t>(std::strlen(d.text)) + 4, y + 24}};
        }
        case Op::Line:
        case Op::Polyline:
            return {strokeReach(d)};
        case Op::Rectangle:
            if (d.brush == editor::Brush::Hollow) {
                const editor::Rect& r = d.rect;
                return {{r.left - 1, r.top - 1, r.right + 1, r.top + 2},
                        {r.left - 1, r.bottom - 2, r.right + 1, r.bottom + 1},
                        {r.left - 1, r.top - 1, r.left + 2, r.bottom + 1},
                        {r.right - 2, r.top - 1, r.right + 1, r.bottom + 1}};
            }
            return {d.rect};
        default:
            return {d.rect};
    }
}

bool inside(const editor::Rect& r, int x, int y) { return r.left <= x && x < r.right && r.top <= y && y < r.bottom; }

struct Sample {
    int x, y;
    Rgb expected;
    std::string what;
};

// For every solid fill and the knob face: pixels that no later operation (nor the preset
// list) touches, with the colour the drawing list gives them.
std::vector<Sample> samplesOf(const editor::DrawList& list) {
    std::vector<editor::Rect> occluders = {{8, 13, 132, 45}};  // the preset list, closed
    std::vector<Sample> out;
    for (size_t i = list.size(); i-- > 0;) {
        const editor::DrawOp& d = list[i];
        const bool fill = d.op == editor::Op::Fill;
        const bool knob = d.op == editor::Op::Ellipse;
        if (fill || knob) {
            const editor::Rect r = knob ? editor::Rect{d.rect.left + 4, d.rect.top + 4, d.rect.right - 4, d.rect.bottom - 4}
                                        : d.rect;
            int found = 0;
            for (int y = r.top; y < r.bottom && found < 3; ++y) {
                for (int x = r.left; x < r.right && found < 3; x += 3) {
                    const int cx = (d.rect.left + d.rect.right) / 2, cy = (d.rect.top + d.rect.bottom) / 2;
                    bool covered = knob && (x - cx) * (x - cx) + (y - cy) * (y - cy) > 64;
                    for (const editor::Rect& o : occluders) covered |= inside(o, x, y);
                    if (covered) continue;
                    out.push_back({x, y, knob ? d.brushColor : d.color,
                                   std::string(knob ? "knob face" : "fill") + " of op " + std::to_string(i)});
                    ++found;
                    x += 20;
                }
            }
        }
        for (const editor::Rect& f : footprint(d)) occluders.push_back(f);
    }
    return out;
}

}  // namespace

void expectFace(const editor::DrawList& list, const Pixels& px) {
    const std::vector<Sample> samples = samplesOf(list);
    ASSERT_GT(samples.size(), 20u);
    for (const Sample& s : samples)
        EXPECT_EQ(px.at(s.x, s.y), s.expected) << s.what << " at " << s.x << "," << s.y << " shows " << hex(px.at(s.x, s.y));
}

bool nearColour(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

bool showsNear(const Pixels& px, int x, int y, Rgb c) {
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (px.at(x + dx, y + dy) == c) return true;
    return false;
}

}  // namespace orvik::test
