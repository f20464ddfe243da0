// The bitmap reader: orientation, row padding, channel order, stretching, and what it refuses.
#include <gtest/gtest.h>

#include <tuple>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "bitmap.h"

namespace orvik::editor {
namespace {

using editor::Rgb;

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    put16(b, at, v & 0xffff);
    put16(b, at + 2, v >> 16);
}

// The colour of pixel (x, y) in the test pictures: every pixel differs, in every channel.
Rgb colourAt(int32_t x, int32_t y) {
    return {static_cast<uint8_t>(10 + x * 40 + y), static_cast<uint8_t>(100 + y * 50 + x),
            static_cast<uint8_t>(200 - x * 7 - y * 11)};
}

// A 24-bit bitmap file as a Windows program writes it; rows padded to 4 bytes.
std::vector<uint8_t> bitmapFile(int32_t width, int32_t height, bool topDown) {
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    std::vector<uint8_t> b(54 + stride * static_cast<size_t>(height), 0xEE);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<uint32_t>(b.size()));
    put32(b, 10, 54);
    put32(b, 14, 40);
    put32(b, 18, static_cast<uint32_t>(width));
    put32(b, 22, static_cast<uint32_t>(topDown ? -height : height));
    put16(b, 26, 1);
    put16(b, 28, 24);
    put32(b, 30, 0);
    for (int32_t y = 0; y < height; ++y) {
        const int32_t row = topDown ? y : height - 1 - y;
        for (int32_t x = 0; x < width; ++x) {
            const Rgb c = colourAt(x, y);
            uint8_t* p = &b[54 + static_cast<size_t>(row) * stride + static_cast<size_t>(x) * 3];
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
        }
    }
    return b;
}

// Enlarged smoothly: at its own size each pixel is itself; doubled, each output pixel weighs the
// source pixels around its centre a quarter and three quarters (the edges repeated).
TEST(Bitmap, SmoothsByBilinearWeights) {
    const std::vector<uint8_t> file = bitmapFile(3, 2, false);
    const auto bmp = BmpView::parse(file.data(), file.size());
    ASSERT_TRUE(bmp.has_value());
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(bmp->smoothed(3, 2, x, y), colourAt(x, y));
    const auto channel = [](Rgb c, int i) { return i == 0 ? c.r : i == 1 ? c.g : c.b; };
    const auto weights = [](int32_t d, int32_t src) {  // lower index, upper index, upper weight
        const double pos = (d + 0.5) / 2.0 - 0.5;
        if (pos <= 0) return std::tuple{0, 0, 0.0};
        const int lo = static_cast<int>(pos);
        if (lo >= src - 1) return std::tuple{src - 1, src - 1, 0.0};
        return std::tuple{lo, lo + 1, pos - lo};
    };
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            const auto [x0, x1, wx] = weights(x, 3);
            const auto [y0, y1, wy] = weights(y, 2);
            for (int i = 0; i < 3; ++i) {
                const double want = (1 - wy) * ((1 - wx) * channel(colourAt(x0, y0), i) + wx * channel(colourAt(x1, y0), i)) +
                                    wy * ((1 - wx) * channel(colourAt(x0, y1), i) + wx * channel(colourAt(x1, y1), i));
                EXPECT_NEAR(channel(bmp->smoothed(6, 4, x, y), i), want, 1.0) << x << "," << y << " channel " << i;
            }
        }
}

TEST(Bitmap, ReadsBothRowOrdersWithPadding) {
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        const std::vector<uint8_t> file = bitmapFile(3, 2, topDown);  // 9 bytes a row, padded to 12
        const auto bmp = BmpView::parse(file.data(), file.size());
        ASSERT_TRUE(bmp.has_value());
        EXPECT_EQ(bmp->width(), 3);
        EXPECT_EQ(bmp->height(), 2);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(bmp->pixel(x, y), colourAt(x, y)) << x << "," << y;
    }
}

TEST(Bitmap, StretchesByPixelCentres) {
    const std::vector<uint8_t> file = bitmapFile(3, 2, false);
    const auto bmp = BmpView::parse(file.data(), file.size());
    ASSERT_TRUE(bmp.has_value());
    // Its own size: every pixel is itself.
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(bmp->stretched(3, 2, x, y), colourAt(x, y));
    // Doubled: each source pixel covers two by two.
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(bmp->stretched(6, 4, x, y), colourAt(x / 2, y / 2)) << x << "," << y;
    // Shrunk to one pixel: the centre one.
    EXPECT_EQ(bmp->stretched(1, 1, 0, 0), colourAt(1, 1));
}

TEST(Bitmap, RefusesWhatItCannotRead) {
    struct Case {
        const char* what;
        size_t at;     // byte to change, or the new size when `truncate`
        uint32_t value;
        int width;  // 8, 16 or 32 bits written at `at`
        bool truncate;
    };
    const Case cases[] = {
        {"not a bitmap", 0, 'X', 8, false},
        {"32 bits per pixel", 28, 32, 16, false},
        {"compressed", 30, 1, 32, false},
        {"two planes", 26, 2, 16, false},
        {"zero width", 18, 0, 32, false},
        {"negative width", 18, 0xFFFFFFFD, 32, false},
        {"zero height", 22, 0, 32, false},
        {"pixels start past the end", 10, 4096, 32, false},
        {"an older header", 14, 12, 32, false},
        {"the last row cut short", 54 + 12 + 11, 0, 0, true},
        {"headers only", 54, 0, 0, true},
        {"the file header alone", 14, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file = bitmapFile(3, 2, false);
        if (c.truncate)
            file.resize(c.at);
        else if (c.width == 8)
            file[c.at] = static_cast<uint8_t>(c.value);
        else if (c.width == 16)
            put16(file, c.at, c.value);
        else
            put32(file, c.at, c.value);
        EXPECT_FALSE(BmpView::parse(file.data(), file.size()).has_value());
    }
    EXPECT_FALSE(BmpView::parse(nullptr, 0).has_value());
}

TEST(Bitmap, TheEditorsBackgroundIsReadable) {
    std::ifstream in(ORVIK_BACKGROUND_BMP, std::ios::binary);
    if (!in) GTEST_SKIP() << "the build has no background picture";
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto bmp = BmpView::parse(file.data(), file.size());
    ASSERT_TRUE(bmp.has_value());
    EXPECT_EQ(bmp->width(), 620);
    EXPECT_EQ(bmp->height(), 380);
}

}  // namespace
}  // namespace orvik::editor
