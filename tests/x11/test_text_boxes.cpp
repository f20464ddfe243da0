// The Linux editor's texts against the Windows editor's: the same state as the Windows
// screenshot (docs/editor.png, the editor under Wine: Smiley, then "Disable high peak" clicked),
// each white text's bright pixels in a box within one pixel of the Windows face's, and drawn
// anti-aliased (more than the text's and the shadow's colours over the background).
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "expected_image.h"
#include "face.h"
#include "nimbeleq.h"
#include "presets.h"
#include "x11_host.h"

namespace orvik::x11test {
namespace {

using editor::DrawOp;
using editor::Rect;
using editor::Rgb;

Image readPng(const char* path) {
    Image img;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path);
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        img.width = cairo_image_surface_get_width(s);
        img.height = cairo_image_surface_get_height(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int32_t y = 0; y < img.height; ++y)
            for (int32_t x = 0; x < img.width; ++x) {
                uint32_t p;
                std::memcpy(&p, data + static_cast<size_t>(y) * stride + 4 * static_cast<size_t>(x), 4);
                img.px.push_back(
                    {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)});
            }
    }
    cairo_surface_destroy(s);
    return img;
}

// Where a white text of the face may have ink: its cell and more, up to the next text on its row.
Rect reach(const editor::DrawList& face, const DrawOp& d) {
    const int32_t x = d.points[0].x, y = d.points[0].y;
    int32_t right = x + 10 * static_cast<int32_t>(std::strlen(d.text)) + 4;
    for (const DrawOp& o : face)
        if (o.op == editor::Op::Text && o.points[0].y == y && o.points[0].x > x)
            right = std::min(right, o.points[0].x - 2);
    return {x - 2, y - 2, right, y + 20};
}

// The box of the bright pixels (the white text's, not its black shadow's) within `r`.
Rect inkBox(const Image& img, Rect r) {
    Rect box{r.right, r.bottom, r.left, r.top};
    for (int32_t y = std::max(r.top, 0); y < std::min(r.bottom, img.height); ++y)
        for (int32_t x = std::max(r.left, 0); x < std::min(r.right, img.width); ++x) {
            const Rgb c = img.at(x, y);
            if ((c.r * 299 + c.g * 587 + c.b * 114) / 1000 < 160) continue;
            box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                   std::max(box.bottom, y + 1)};
        }
    return box;
}

std::string str(Rect r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ")-(" + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

class LinuxTexts : public testing::Test {
protected:
    void SetUp() override {
        if (!host_.unavailable().empty()) GTEST_SKIP() << host_.unavailable();
        ASSERT_TRUE(host_.failure().empty()) << host_.failure();
    }
    Host host_;
};

TEST_F(LinuxTexts, SitInTheWindowsFacesBoxesAndAreAntiAliased) {
    const Image windows = readPng(ORVIK_WINDOWS_SCREENSHOT);
    ASSERT_EQ(windows.width, editor::kWidth) << "the Windows screenshot, " << ORVIK_WINDOWS_SCREENSHOT;
    ASSERT_EQ(windows.height, editor::kHeight);

    // The Windows screenshot's state.
    NimbelEQ model;
    for (int32_t p = 0; p < kNumParams; ++p) {
        const float v = p == kDisableHighPeak ? 1.0f - kPresets[7].values[p] : kPresets[7].values[p];
        host_.set(p, v);
        model.hostSetParam(p, v);
    }
    editor::DrawList face;
    editor::paintEditor(model, editor::kWidth, editor::kHeight, face);
    // The face without its texts: the background each text is drawn over.
    editor::DrawList shapes;
    for (const DrawOp& d : face)
        if (d.op != editor::Op::Text) *shapes.add(d.op) = d;
    ExpectedImage background(editor::kWidth, editor::kHeight, backgroundPicture(editor::kWidth, editor::kHeight));
    background.draw(shapes);

    ASSERT_EQ(host_.openEditor(), 1);
    Image drawn;
    host_.idleUntil([&] {
        drawn = host_.capture();
        return drawn.width == editor::kWidth && inkBox(drawn, {150, 10, 300, 40}).right > 150;
    });
    ASSERT_EQ(drawn.width, editor::kWidth);
    // scripts/editor-screenshot-linux keeps this picture.
    if (const char* path = std::getenv("ORVIK_X11_TEXT_BOXES")) {
        EXPECT_TRUE(drawn.saveBmp(path)) << path;
    }

    int compared = 0, largest = 0;
    size_t fewest = SIZE_MAX;
    for (const DrawOp& d : face) {
        if (d.op != editor::Op::Text || d.color != editor::kWhite) continue;
        SCOPED_TRACE(d.text);
        const Rect r = reach(face, d);
        const Rect want = inkBox(windows, r), got = inkBox(drawn, r);
        ASSERT_LT(want.left, want.right) << "no text in the Windows screenshot at " << str(r);
        EXPECT_LE(std::abs(got.left - want.left), 1) << str(got) << " against Windows' " << str(want);
        EXPECT_LE(std::abs(got.top - want.top), 1) << str(got) << " against Windows' " << str(want);
        EXPECT_LE(std::abs(got.right - want.right), 1) << str(got) << " against Windows' " << str(want);
        EXPECT_LE(std::abs(got.bottom - want.bottom), 1) << str(got) << " against Windows' " << str(want);
        std::set<uint32_t> levels;
        for (int32_t y = got.top; y <= got.bottom; ++y)
            for (int32_t x = got.left; x <= got.right; ++x) {
                Rgb bg;
                const Rgb c = drawn.at(x, y);
                if (background.known(x, y, bg) && c == bg) continue;
                levels.insert(uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b);
            }
        EXPECT_GT(levels.size(), 2u) << "colours over the background in " << str(got);
        largest = std::max({largest, std::abs(got.left - want.left), std::abs(got.top - want.top),
                            std::abs(got.right - want.right), std::abs(got.bottom - want.bottom)});
        fewest = std::min(fewest, levels.size());
        ++compared;
    }
    EXPECT_EQ(compared, 19) << "white texts of the face";
    std::printf("%d texts: boxes within %d px of the Windows face's, at least %zu colours over the background each\n",
                compared, largest, fewest);
    ASSERT_EQ(host_.closeEditor(), 1);
}

}  // namespace
}  // namespace orvik::x11test
