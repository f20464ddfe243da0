// Helpers for reading the editor's drawing list in tests.
#pragma once

#include <string>
#include <vector>

#include "face.h"

namespace orvik::test {

inline editor::DrawList paint(const EditorModel& model, int32_t w = editor::kWidth, int32_t h = editor::kHeight) {
    editor::DrawList list;
    editor::paintEditor(model, w, h, list);
    return list;
}

inline std::vector<const editor::DrawOp*> ops(const editor::DrawList& list, editor::Op kind) {
    std::vector<const editor::DrawOp*> out;
    for (const editor::DrawOp& d : list)
        if (d.op == kind) out.push_back(&d);
    return out;
}

// The white (foreground) texts in paint order.
inline std::vector<std::string> whiteTexts(const editor::DrawList& list) {
    std::vector<std::string> out;
    for (const editor::DrawOp& d : list)
        if (d.op == editor::Op::Text && d.color == editor::kWhite) out.emplace_back(d.text);
    return out;
}

// The fill whose rectangle starts at (left, top) in the given colour, or null.
inline const editor::DrawOp* fillAt(const editor::DrawList& list, int32_t left, int32_t top, editor::Rgb color) {
    for (const editor::DrawOp& d : list)
        if (d.op == editor::Op::Fill && d.rect.left == left && d.rect.top == top && d.color == color) return &d;
    return nullptr;
}

}  // namespace orvik::test
