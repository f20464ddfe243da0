// What the editor window must show for a drawing list, under the Windows drawing rules that the
// face is written for: rectangles exclude their right and bottom edges, a 1-pixel line leaves out
// its end point, a rectangle's outline runs on its outermost pixels. Pixels that depend on the
// font or on how a shape is rasterised (text, wide lines, ellipses) are left unknown.
#pragma once

#include <string>
#include <vector>

#include "face.h"
#include "x11_host.h"

namespace orvik::x11test {

class ExpectedImage {
public:
    // `picture` is the background at the client size (or empty for the plain button face).
    ExpectedImage(int32_t width, int32_t height, std::vector<editor::Rgb> picture);
    void draw(const editor::DrawList& list);

    // How many known pixels differ, with the first few described in `detail`.
    size_t mismatches(const Image& actual, std::string& detail) const;
    size_t knownPixels() const;
    // The pixel at (x, y) where it is known (false elsewhere).
    bool known(int32_t x, int32_t y, editor::Rgb& c) const;

private:
    void set(int32_t x, int32_t y, editor::Rgb c);
    void forget(editor::Rect r);
    void fill(editor::Rect r, editor::Rgb c);
    void draw(const editor::DrawOp& d);

    int32_t width_, height_;
    std::vector<editor::Rgb> picture_;
    std::vector<editor::Rgb> px_;
    std::vector<bool> known_;
};

// The repository's background picture stretched to the client size, or empty without one.
std::vector<editor::Rgb> backgroundPicture(int32_t width, int32_t height);

}  // namespace orvik::x11test
