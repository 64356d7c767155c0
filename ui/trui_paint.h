#pragma once
// The TRUI theme and one painter per control class. An owner installs the painters as its
// controls' class painters; they draw through the 2D layer onto the paint context's canvas,
// whose selected font is the one captions are written in.

#include <cstdint>
#include <initializer_list>

#include "platform/gdi.h"
#include "ui/trui.h"

// Ten window colours (0x00BBGGRR). The painters use 2 text and check mark, 3 the accent of a
// value that differs from its default, 4 and 5 the rollout header fill and outline, 6 the
// rollout body, 7 the button fill, 8 the normal outline and 9 the highlight.
struct TRUI_Theme {
  gdi::COLORREF colors[10] = {};
};

void TRUI_Theme_InitDefault(TRUI_Theme* theme);

void TRUI_PaintPanel(TRUI_Control* control, const TRUI_PaintContext& context);
void TRUI_PaintRollout(TRUI_Control* control, const TRUI_PaintContext& context);
void TRUI_PaintButton(TRUI_Control* control, const TRUI_PaintContext& context);
// A button shown only by its caption.
void TRUI_PaintLabel(TRUI_Control* control, const TRUI_PaintContext& context);
void TRUI_PaintCheckBox(TRUI_Control* control, const TRUI_PaintContext& context);
void TRUI_PaintTrackBar(TRUI_Control* control, const TRUI_PaintContext& context);
void TRUI_PaintXYController(TRUI_Control* control, const TRUI_PaintContext& context);

// The arrow cursor at the key table's cursor position, when it lies inside the client area
// whose top-left corner is at (originX, originY) on the screen.
void TRUI_DrawSoftCursor(int originX, int originY, int clientWidth, int clientHeight, gdi::HDC canvas);

// Canvas state as the painters set it, in the manner of a VCL canvas: each call replaces the
// selected pen or brush and frees the one it replaces. Also used by the owners' paint hooks.
namespace trui_canvas {
void SetPen(gdi::HDC dc, gdi::COLORREF color, int width = 1);
void NoPen(gdi::HDC dc);
void SetBrush(gdi::HDC dc, gdi::COLORREF color);
void ClearBrush(gdi::HDC dc);
// A polyline through the points (the end point left out, as LineTo does).
void Line(gdi::HDC dc, std::initializer_list<gdi::POINT> points);
// Puts the stock pen and brush back and frees what was selected.
void Reset(gdi::HDC dc);
}  // namespace trui_canvas
