// Where a drawing operation of the editor's face may leave pixels, for tests that compare a
// rendered window with the drawing list: a rasteriser's lines are its own affair, known only
// to lie within their reach.
#pragma once

#include <algorithm>

#include "face.h"

namespace orvik::test {

// The bounding box of a line's or polyline's points, corners included.
inline editor::Rect pointBounds(const editor::DrawOp& d) {
    editor::Rect box{d.points[0].x, d.points[0].y, d.points[0].x, d.points[0].y};
    for (int32_t i = 1; i < d.numPoints; ++i) {
        box.left = std::min(box.left, d.points[i].x);
        box.top = std::min(box.top, d.points[i].y);
        box.right = std::max(box.right, d.points[i].x);
        box.bottom = std::max(box.bottom, d.points[i].y);
    }
    return box;
}

// The pixels (right and bottom exclusive) a line or polyline may touch: its points' box
// grown by the pen's width and one pixel more on every side.
inline editor::Rect strokeReach(const editor::DrawOp& d) {
    const editor::Rect box = pointBounds(d);
    const int32_t m = d.penWidth + 1;
    return {box.left - m, box.top - m, box.right + m + 1, box.bottom + m + 1};
}

}  // namespace orvik::test
