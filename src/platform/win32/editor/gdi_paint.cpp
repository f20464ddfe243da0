#include "gdi_paint.h"

#include <cstring>

#include "module.h"

namespace orvik::win32 {

namespace {

COLORREF colorOf(editor::Rgb c) { return RGB(c.r, c.g, c.b); }

RECT rectOf(const editor::Rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

// The picture stretched over the destination; the button face when resource 101 is missing.
void drawPicture(HDC dc, const editor::DrawOp& op, HINSTANCE module) {
    const RECT dst = rectOf(op.rect);
    HBITMAP picture = LoadBitmapA(module, MAKEINTRESOURCEA(op.resource));
    if (picture == nullptr) {
        FillRect(dc, &dst, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1)));
        return;
    }
    HDC source = CreateCompatibleDC(dc);
    if (source != nullptr) {
        HGDIOBJ previous = SelectObject(source, picture);
        BITMAP info{};
        GetObjectA(picture, sizeof info, &info);
        SetStretchBltMode(dc, HALFTONE);
        StretchBlt(dc, dst.left, dst.top, dst.right - dst.left, dst.bottom - dst.top, source, 0, 0, info.bmWidth,
                   info.bmHeight, SRCCOPY);
        SelectObject(source, previous);
        DeleteDC(source);
    }
    DeleteObject(picture);
}

void fill(HDC dc, const editor::DrawOp& op) {
    const RECT r = rectOf(op.rect);
    HBRUSH brush = CreateSolidBrush(colorOf(op.color));
    if (brush == nullptr) return;
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void lines(HDC dc, const editor::DrawOp& op) {
    HPEN pen = CreatePen(PS_SOLID, op.penWidth, colorOf(op.color));
    if (pen == nullptr) return;
    HGDIOBJ previous = SelectObject(dc, pen);
    MoveToEx(dc, op.points[0].x, op.points[0].y, nullptr);
    for (int32_t i = 1; i < op.numPoints; ++i) LineTo(dc, op.points[i].x, op.points[i].y);
    SelectObject(dc, previous);
    DeleteObject(pen);
}

void shape(HDC dc, const editor::DrawOp& op) {
    HPEN pen = CreatePen(PS_SOLID, op.penWidth, colorOf(op.color));
    HBRUSH brush = op.brush == editor::Brush::Solid ? CreateSolidBrush(colorOf(op.brushColor)) : nullptr;
    HGDIOBJ interior = brush != nullptr ? static_cast<HGDIOBJ>(brush) : GetStockObject(NULL_BRUSH);
    if (pen != nullptr) {
        HGDIOBJ previousPen = SelectObject(dc, pen);
        HGDIOBJ previousBrush = SelectObject(dc, interior);
        const editor::Rect& r = op.rect;
        if (op.op == editor::Op::Ellipse)
            Ellipse(dc, r.left, r.top, r.right, r.bottom);
        else
            Rectangle(dc, r.left, r.top, r.right, r.bottom);
        SelectObject(dc, previousBrush);
        SelectObject(dc, previousPen);
        DeleteObject(pen);
    }
    if (brush != nullptr) DeleteObject(brush);
}

}  // namespace

void playDrawList(HDC dc, const editor::DrawList& list, HINSTANCE module, HFONT normal, HFONT bold) {
    // A null font leaves whatever the context holds.
    HFONT selected = nullptr;
    for (const editor::DrawOp& op : list) {
        switch (op.op) {
            case editor::Op::Picture:
                drawPicture(dc, op, module);
                SetBkMode(dc, TRANSPARENT);
                break;
            case editor::Op::Fill: fill(dc, op); break;
            case editor::Op::Line:
            case editor::Op::Polyline: lines(dc, op); break;
            case editor::Op::Rectangle:
            case editor::Op::Ellipse: shape(dc, op); break;
            case editor::Op::Text: {
                HFONT font = op.font == editor::Font::Bold ? bold : normal;
                if (font != nullptr && font != selected) {
                    SelectObject(dc, font);
                    selected = font;
                }
                SetTextColor(dc, colorOf(op.color));
                TextOutA(dc, op.points[0].x, op.points[0].y, op.text, static_cast<int>(std::strlen(op.text)));
                break;
            }
        }
    }
}

void paintEditorWindow(HWND wnd, const EditorModel& model, HFONT normal, HFONT bold) {
    PAINTSTRUCT ps;
    HDC windowDc = BeginPaint(wnd, &ps);
    if (windowDc == nullptr) return;
    RECT client{};
    GetClientRect(wnd, &client);
    const int w = client.right - client.left;
    const int h = client.bottom - client.top;

    HDC dc = CreateCompatibleDC(windowDc);
    HBITMAP surface = dc != nullptr ? CreateCompatibleBitmap(windowDc, w, h) : nullptr;
    if (surface != nullptr) {
        HGDIOBJ previous = SelectObject(dc, surface);
        editor::DrawList list;
        editor::paintEditor(model, w, h, list);
        playDrawList(dc, list, g_hInstance, normal, bold);
        BitBlt(windowDc, 0, 0, w, h, dc, 0, 0, SRCCOPY);
        SelectObject(dc, previous);
    }
    if (dc != nullptr) DeleteDC(dc);
    if (surface != nullptr) DeleteObject(surface);
    EndPaint(wnd, &ps);
}

}  // namespace orvik::win32
