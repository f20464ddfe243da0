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

namespace {

// Where the centre of destination pixel d lands among the source centres: the lower source index
// and the upper one's weight in 1/256.
struct Tap {
    int32_t lo, hi, weight;
};
Tap tapOf(int32_t d, int32_t dstSize, int32_t srcSize) {
    // Source position (d + 0.5) * src / dst - 0.5, in 1/256 of a pixel.
    const int64_t pos = ((2 * static_cast<int64_t>(d) + 1) * srcSize * 256) / (2 * static_cast<int64_t>(dstSize)) - 128;
    if (pos <= 0) return {0, 0, 0};
    const auto lo = static_cast<int32_t>(pos / 256);
    if (lo >= srcSize - 1) return {srcSize - 1, srcSize - 1, 0};
    return {lo, lo + 1, static_cast<int32_t>(pos % 256)};
}

uint8_t mix(uint8_t a, uint8_t b, int32_t w) { return static_cast<uint8_t>((a * (256 - w) + b * w + 128) / 256); }

Rgb mix(Rgb a, Rgb b, int32_t w) { return {mix(a.r, b.r, w), mix(a.g, b.g, w), mix(a.b, b.b, w)}; }

}  // namespace

Rgb BmpView::smoothed(int32_t w, int32_t h, int32_t x, int32_t y) const {
    const Tap tx = tapOf(x, w, width_), ty = tapOf(y, h, height_);
    const Rgb top = mix(pixel(tx.lo, ty.lo), pixel(tx.hi, ty.lo), tx.weight);
    const Rgb bottom = mix(pixel(tx.lo, ty.hi), pixel(tx.hi, ty.hi), tx.weight);
    return mix(top, bottom, ty.weight);
}

}  // namespace orvik::editor
