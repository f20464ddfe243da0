// An uncompressed 24-bit Windows bitmap read in place from memory, and its stretching.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "face.h"

namespace orvik::editor {

class BmpView {
public:
    // A view of `data` when it holds a whole uncompressed 24-bit bitmap, bottom-up or top-down;
    // nothing otherwise. The bytes must outlive the view.
    static std::optional<BmpView> parse(const uint8_t* data, size_t size);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // (x, y) from the top-left corner, inside the picture.
    Rgb pixel(int32_t x, int32_t y) const;
    // The pixel at (x, y) of the picture stretched over w × h (nearest neighbour, by pixel centres).
    Rgb stretched(int32_t w, int32_t h, int32_t x, int32_t y) const;
    // The same with bilinear weights between the four source pixels around the point's centre
    // (the edges repeated): the smooth enlargement of a face drawn at a scale.
    Rgb smoothed(int32_t w, int32_t h, int32_t x, int32_t y) const;
    // The source column or row that lands on column or row `d` of `dstSize` stretched from `srcSize`.
    static int32_t sourceOf(int32_t d, int32_t dstSize, int32_t srcSize);

private:
    const uint8_t* pixels_ = nullptr;  // first stored row
    size_t stride_ = 0;
    int32_t width_ = 0, height_ = 0;
    bool bottomUp_ = true;
};

}  // namespace orvik::editor
