#include "bitmap.h"

namespace orvik::editor {

namespace {

uint32_t le16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

constexpr size_t kFileHeader = 14;
constexpr size_t kInfoHeader = 40;
constexpr int32_t kMaxSide = 1 << 15;

}  // namespace

std::optional<BmpView> BmpView::parse(const uint8_t* data, size_t size) {
    if (data == nullptr || size < kFileHeader + kInfoHeader || data[0] != 'B' || data[1] != 'M') return std::nullopt;
    const uint32_t offset = le32(data + 10);
    const uint8_t* info = data + kFileHeader;
    const auto width = static_cast<int32_t>(le32(info + 4));
    const auto height = static_cast<int32_t>(le32(info + 8));
    const bool uncompressed24 = le32(info) >= kInfoHeader && le16(info + 12) == 1 && le16(info + 14) == 24 &&
                                le32(info + 16) == 0;
    if (!uncompressed24 || width <= 0 || width > kMaxSide || height == 0 || height < -kMaxSide ||
        height > kMaxSide)
        return std::nullopt;

    BmpView v;
    v.width_ = width;
    v.height_ = height < 0 ? -height : height;
    v.bottomUp_ = height > 0;
    v.stride_ = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;  // rows are padded to 4 bytes
    if (offset > size || (size - offset) / v.stride_ < static_cast<size_t>(v.height_)) return std::nullopt;
    v.pixels_ = data + offset;
    return v;
}

Rgb BmpView::pixel(int32_t x, int32_t y) const {
    const int32_t row = bottomUp_ ? height_ - 1 - y : y;
    const uint8_t* p = pixels_ + static_cast<size_t>(row) * stride_ + static_cast<size_t>(x) * 3;
    return {p[2], p[1], p[0]};  // stored blue, green, red
}

int32_t BmpView::sourceOf(int32_t d, int32_t dstSize, int32_t srcSize) {
    return static_cast<int32_t>((2 * static_cast<int64_t>(d) + 1) * srcSize / (2 * static_cast<int64_t>(dstSize)));
}

Rgb BmpView::stretched(int32_t w, int32_t h, int32_t x, int32_t y) const {
    return pixel(sourceOf(x, w, width_), sourceOf(y, h, height_));
}

}  // namespace orvik::editor
