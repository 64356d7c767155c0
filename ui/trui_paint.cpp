/*
 * Paints each TRUI control class onto the paint context's canvas through a small set of canvas
 * helpers that swap the device context's pen and brush, freeing the object replaced each time.
 * Every painter casts the control to its class and reads geometry and state through its getters.
 * It picks colours from the context's theme by index and draws shapes and transparent text in the
 * currently selected font. The helpers leave the last pen and brush selected, so each painter sets
 * the state it needs before every shape rather than relying on what an earlier painter left.
 */
#include "ui/trui_paint.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "platform/keys.h"

using gdi::COLORREF;
using gdi::HDC;

namespace trui_canvas {

void SetPen(HDC dc, COLORREF color, int width) {
  // The new pen is selected, and the pen SelectObject hands back is deleted at once; a width of 2
  // gives the thicker check mark and crosshair strokes.
  gdi::DeleteObject(gdi::SelectObject(dc, gdi::CreatePen(gdi::PS_SOLID, width, color)));
}

// With the null pen selected, the next Rectangle paints only its fill, with no outline.
void NoPen(HDC dc) { gdi::DeleteObject(gdi::SelectObject(dc, gdi::GetStockPen(gdi::NULL_PEN))); }

void SetBrush(HDC dc, COLORREF color) {
  gdi::DeleteObject(gdi::SelectObject(dc, gdi::CreateSolidBrush(color)));
}

// A null brush leaves shape interiors unpainted, so Rectangle and RoundRect draw outlines only.
void ClearBrush(HDC dc) { gdi::DeleteObject(gdi::SelectObject(dc, gdi::GetStockBrush(gdi::NULL_BRUSH))); }

void Line(HDC dc, std::initializer_list<gdi::POINT> points) {
  // The first point only moves the current position and each later point draws to it; an empty
  // list draws nothing and a single point just moves.
  bool first = true;
  for (const gdi::POINT& p : points) {
    if (first) gdi::MoveToEx(dc, p.x, p.y, nullptr);
    else gdi::LineTo(dc, p.x, p.y);
    first = false;
  }
}

void Reset(HDC dc) {
  // Selecting stock objects frees the pen and brush the helpers last created instead of leaving
  // them selected.
  gdi::DeleteObject(gdi::SelectObject(dc, gdi::GetStockPen(gdi::BLACK_PEN)));
  gdi::DeleteObject(gdi::SelectObject(dc, gdi::GetStockBrush(gdi::WHITE_BRUSH)));
}

}  // namespace trui_canvas

using namespace trui_canvas;

namespace {

constexpr COLORREF kBlack = 0x000000;

COLORREF ThemeColor(const TRUI_PaintContext& context, int index) {
  // A context without a theme paints every themed colour as 0, black.
  return context.theme != nullptr ? context.theme->colors[index] : 0;
}

// The selected font's height as a VCL font reports it: negative for a size in points.
int FontHeight(HDC dc) {
  gdi::LOGFONTW log{};
  // If the font cannot be read, the height is 0 and captions are centred as if the font had no
  // height.
  return gdi::GetLogFont(gdi::GetCurrentFont(dc), &log) ? log.lfHeight : 0;
}

int TextWidth(HDC dc, const std::u16string& text) {
  gdi::SIZE size{};
  // Only cx is used; the extent is measured with the font currently selected in dc.
  gdi::GetTextExtentPoint32W(dc, text.data(), int(text.size()), &size);
  return size.cx;
}

// Text over what lies beneath (the clear brush of a VCL canvas).
void TextOut(HDC dc, int x, int y, COLORREF color, const std::u16string& text) {
  // The transparent background mode stays set on dc after this returns.
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  gdi::SetTextColor(dc, color);
  gdi::TextOutW(dc, x, y, text.data(), int(text.size()));
}

TRUI_Rect ScreenRect(TRUI_CustomUI* control) {
  TRUI_Rect r;
  control->GetScreenRect(&r);
  return r;
}

// A caption centred on its control; one wider than the control overhangs both sides equally.
void DrawCaption(HDC dc, TRUI_Button* button, COLORREF color) {
  const TRUI_Rect r = ScreenRect(button);
  const std::u16string caption = button->GetCaption();
  ClearBrush(dc);
  // Example: a 100-pixel-wide button with a 60-pixel caption starts it at left + 20; a 140-pixel
  // caption starts at left − 20.
  const int x = r.left + (button->GetWidth() - TextWidth(dc, caption)) / 2;
  // FontHeight is negative for point sizes, so adding it lifts the text: a 24-pixel-high button
  // with height −12 puts the text top at r.top + 4.
  const int y = r.top + (button->GetHeight() + FontHeight(dc)) / 2 - 2;
  TextOut(dc, x, y, color, caption);
}

void DrawHotFrame(HDC dc, const TRUI_PaintContext& context, TRUI_CustomUI* control) {
  // Controls that are not hot get no frame. The track bar and XY painters call this after their
  // body so the frame lies on top; the check box painter calls it first.
  if (!control->IsHot()) return;
  const TRUI_Rect r = ScreenRect(control);
  ClearBrush(dc);
  SetPen(dc, ThemeColor(context, 9));
  gdi::Rectangle(dc, r.left, r.top, r.right, r.bottom);
}

// Where a value sits along `extent` pixels less the margins, plus the leading margin.
int ValuePixel(int extent, int margin, float value, float min, float max) {
  // The tiny term keeps the division finite when max equals min. Example: extent 120, margin 10,
  // value 5 in [0, 10] gives p = 50 and a pixel of 60.
  const double p = double(extent - 2 * margin) * double(value - min) / (double(max) - double(min) + 1e-16);
  // A NaN or hugely negative position is placed far to the leading side, and the fmin below caps
  // the far side, so the int conversion never sees an out-of-range value.
  if (!(p > -1e9)) return margin - 1000000000;
  return int(std::fmin(p, 1e9)) + margin;
}

}  // namespace

void TRUI_Theme_InitDefault(TRUI_Theme* theme) {
  static constexpr COLORREF kDefaults[10] = {0x000000, 0xA0A0A0, 0xEBEBEB, 0x00C0FF, 0x303030,
                                             0xA0A0A0, 0x606060, 0x484848, 0x000000, 0x0080FF};
  // Overwrites all ten theme slots.
  for (int i = 0; i < 10; ++i) theme->colors[i] = kDefaults[i];
}

void TRUI_PaintPanel(TRUI_Control* control, const TRUI_PaintContext& context) {
  auto* panel = static_cast<TRUI_Panel*>(control);
  HDC dc = context.canvas;
  const int w = panel->GetWidth();
  const int h = panel->GetHeight();
  const int s = panel->GetScrollBarWidth();
  // The whole canvas (its clip rectangle): the layer clips the fill to the bitmap.
  const gdi::RECT all{0, 0, INT32_MAX, INT32_MAX};
  // This background brush is temporary and is freed right after the fill, unlike the brushes the
  // helpers leave selected.
  gdi::HBRUSH fill = gdi::CreateSolidBrush(0x787878);
  gdi::FillRect(dc, &all, fill);
  gdi::DeleteObject(fill);

  SetBrush(dc, 0x606060);
  SetPen(dc, ThemeColor(context, 8));
  // The scroll bar groove is the rightmost s pixels of the panel at full height.
  gdi::RoundRect(dc, w - s, 0, w, h, 6, 6);

  SetBrush(dc, 0x404040);
  SetPen(dc, kBlack, 2);
  // Widening to 64 bits keeps h·h and h·offset from overflowing; the +1 keeps a content height of
  // 0 from dividing by zero.
  const int64_t content = int64_t(panel->GetContentHeight()) + 1;
  // Only a negative content height ends here, before the thumb is drawn.
  if (content <= 0) return;
  // Example: h = 200, content height 799 and offset 400 give content 800, a 50-pixel thumb and a
  // thumb top of 100, then inset 4 pixels on each side.
  const int64_t thumbLength = int64_t(h) * h / content;
  const int64_t thumbTop = int64_t(h) * panel->GetScrollOffset() / content;
  gdi::RoundRect(dc, w - s + 4, int(thumbTop + 4), w - 4, int(thumbTop + thumbLength - 4), 4, 4);
}

void TRUI_PaintRollout(TRUI_Control* control, const TRUI_PaintContext& context) {
  auto* rollout = static_cast<TRUI_Rollout*>(control);
  TRUI_Panel* panel = rollout->GetPanel();
  if (panel == nullptr) return;
  HDC dc = context.canvas;
  const int w = panel->GetWidth();
  const int s = panel->GetScrollBarWidth();
  const int hh = panel->GetHeaderHeight();
  const int top = rollout->GetTop();
  const bool expanded = rollout->IsExpanded() != 0;
  // Example with hh = 20 and top = 100: expanded, the body spans y 90 down to 100 plus the content
  // height; collapsed, only 84 to 96, a strip under the header.
  const int y1 = expanded ? top - hh / 2 : top - 4 * hh / 5;
  const int y2 = expanded ? top + rollout->GetContentHeight() : top - hh / 5;

  SetBrush(dc, ThemeColor(context, 6));
  SetPen(dc, kBlack);
  gdi::RoundRect(dc, 5, y1, w - s - 5, y2, 4, 4);
  ClearBrush(dc);
  SetPen(dc, 0xA0A0A0);
  // A second, lighter outline one pixel right and down gives the body a bevel.
  gdi::RoundRect(dc, 6, y1 + 1, w - s - 4, y2 + 1, 4, 4);
  // With no header height there is no header box, sign or title to draw.
  if (hh <= 0) return;

  SetPen(dc, ThemeColor(context, 5));
  SetBrush(dc, ThemeColor(context, 4));
  gdi::RoundRect(dc, 9, top - hh, w - s - 9, top, 4, 4);

  ClearBrush(dc);
  const COLORREF color = ThemeColor(context, rollout->IsActive() ? 9 : 2);
  // The text is vertically centred in the header band from top − hh to top, using the font's
  // absolute height.
  const int y = top - hh + (hh - std::abs(FontHeight(dc))) / 2;
  TextOut(dc, 20, y, color, expanded ? u"-" : u"+");
  const std::u16string title = rollout->GetTitle();
  // The sign sits at a fixed x of 20, while the title is centred on the whole panel width w, not
  // on the header box.
  TextOut(dc, (w - TextWidth(dc, title)) / 2, y, color, title);
  // Leaves the header brush selected for whatever paints next.
  SetBrush(dc, ThemeColor(context, 4));
}

void TRUI_PaintButton(TRUI_Control* control, const TRUI_PaintContext& context) {
  auto* button = static_cast<TRUI_Button*>(control);
  HDC dc = context.canvas;
  // A hot button is highlighted only when it has a parent and that parent is active.
  const bool highlighted =
      button->IsHot() && button->GetParent() != nullptr && button->GetParent()->IsActive();
  SetPen(dc, ThemeColor(context, highlighted ? 9 : 8));
  SetBrush(dc, ThemeColor(context, 7));
  const TRUI_Rect r = ScreenRect(button);
  gdi::RoundRect(dc, r.left, r.top, r.right, r.bottom, 4, 4);
  DrawCaption(dc, button, ThemeColor(context, 2));
}

void TRUI_PaintLabel(TRUI_Control* control, const TRUI_PaintContext& context) {
  // The control is read as a button so DrawCaption can get its caption and size; no fill or
  // outline is drawn.
  DrawCaption(context.canvas, static_cast<TRUI_Button*>(control), ThemeColor(context, 2));
}

void TRUI_PaintCheckBox(TRUI_Control* control, const TRUI_PaintContext& context) {
  auto* box = static_cast<TRUI_CheckBox*>(control);
  HDC dc = context.canvas;
  DrawHotFrame(dc, context, box);
  const TRUI_Rect r = ScreenRect(box);
  const int l = r.left;
  const int t = r.top;
  NoPen(dc);
  SetBrush(dc, 0x707070);
  // A 10-pixel filled well; the check mark drawn next sits on it, and the bevel lines below are
  // drawn over both.
  gdi::Rectangle(dc, l + 5, t + 5, l + 15, t + 15);
  if (box->GetChecked()) {
    SetPen(dc, ThemeColor(context, 2), 2);
    Line(dc, {{l + 4, t + 7}, {l + 8, t + 11}, {l + 14, t + 5}});
  }
  ClearBrush(dc);
  SetPen(dc, 0x707070);
  gdi::Rectangle(dc, l + 5, t + 4, l + 14, t + 15);
  SetPen(dc, 0x202020);
  // These four polylines draw a sunken bevel: two dark lines along the top and left edges, then
  // two lighter ones along the bottom and right.
  Line(dc, {{l + 3, t + 15}, {l + 3, t + 3}, {l + 16, t + 3}});
  SetPen(dc, 0x080808);
  Line(dc, {{l + 4, t + 15}, {l + 4, t + 4}, {l + 16, t + 4}});
  SetPen(dc, 0x707070);
  Line(dc, {{l + 4, t + 15}, {l + 15, t + 15}, {l + 15, t + 3}});
  SetPen(dc, 0x909090);
  Line(dc, {{l + 5, t + 14}, {l + 14, t + 14}, {l + 14, t + 4}});
  // The caption takes the accent colour whenever the box differs from its default state.
  const COLORREF color = ThemeColor(context, box->GetChecked() == box->GetDefaultChecked() ? 2 : 3);
  TextOut(dc, l + 22, t + 3, color, box->GetCaption());
}

void TRUI_PaintTrackBar(TRUI_Control* control, const TRUI_PaintContext& context) {
  auto* bar = static_cast<TRUI_TrackBar*>(control);
  HDC dc = context.canvas;
  const TRUI_Rect r = ScreenRect(bar);
  const int m = bar->GetMargin();
  // Orientation 0 is horizontal; any other value draws the bar vertically.
  const bool horizontal = bar->GetOrientation() == 0;
  SetPen(dc, kBlack);
  SetBrush(dc, 0x909090);
  // The groove is an 8-pixel band, 6 to 14 pixels in from the top or left, running between the
  // margins.
  if (horizontal) gdi::RoundRect(dc, r.left + m, r.top + 6, r.right - m, r.top + 14, 2, 2);
  else gdi::RoundRect(dc, r.left + 6, r.top + m, r.left + 14, r.bottom - m, 2, 2);

  // p is measured from the bar's leading edge, margin included, so the thumb centre is at r.left +
  // p or r.top + p.
  const int p = ValuePixel(horizontal ? bar->GetWidth() : bar->GetHeight(), m, bar->GetValue(), bar->GetMin(),
                           bar->GetMax());
  // The thumb is light grey exactly at the default value and the accent colour at any other.
  SetBrush(dc, bar->GetValue() == bar->GetDefault() ? 0xE0E0E0 : ThemeColor(context, 3));
  // The thumb is 2m across and 20 pixels deep whatever the bar's size.
  if (horizontal) gdi::RoundRect(dc, r.left + p - m, r.top, r.left + p + m, r.top + 20, 8, 8);
  else gdi::RoundRect(dc, r.left, r.top + p - m, r.left + 20, r.top + p + m, 8, 8);
  DrawHotFrame(dc, context, bar);
}

void TRUI_PaintXYController(TRUI_Control* control, const TRUI_PaintContext& context) {
  auto* xy = static_cast<TRUI_XYController*>(control);
  HDC dc = context.canvas;
  const TRUI_Rect r = ScreenRect(xy);
  const int l = r.left, t = r.top, rr = r.right, b = r.bottom;
  const int m = xy->GetMargin();
  SetPen(dc, kBlack);
  SetBrush(dc, 0x909090);
  gdi::RoundRect(dc, l + m, t + m, rr - m, b - m, 8, 8);
  const int gx = xy->GetGridCountX();
  const int gy = xy->GetGridCountY();
  for (int i = 1; i < gx; ++i) {
    // The 64-bit product keeps i times the span from overflowing. The lines split the inner area
    // into gx columns with none on the edges, so gx of 1 or less draws no vertical lines.
    const int x = l + m + int(int64_t(i) * (rr - l - 2 * m) / gx);
    Line(dc, {{x, t + m}, {x, b - m}});
  }
  for (int i = 1; i < gy; ++i) {
    const int y = t + m + int(int64_t(i) * (b - t - 2 * m) / gy);
    Line(dc, {{l + m, y}, {rr - m, y}});
  }

  const TRUI_Float2 value = xy->GetValue();
  const TRUI_Float2 min = xy->GetMin();
  const TRUI_Float2 max = xy->GetMax();
  const TRUI_Float2 def = xy->GetDefault();
  // Subtracting m again gives the offset inside the inner area, from 0 at min to its full width at
  // max.
  const int px = ValuePixel(xy->GetWidth(), m, value.x, min.x, max.x) - m;
  const int py = ValuePixel(xy->GetHeight(), m, value.y, min.y, max.y) - m;
  const int cx = l + m + px + 1;
  const int cy = t + m + py + 1;
  // Example m = 8: each arm runs from 4 to 8 pixels from the centre, leaving an 8-pixel gap around
  // the value point.
  const int k = m / 2;
  const bool atDefault = value.x == def.x && value.y == def.y;
  SetPen(dc, atDefault ? 0xE0E0E0 : ThemeColor(context, 3), 2);
  Line(dc, {{cx - k, cy}, {cx - m, cy}});
  Line(dc, {{cx + k, cy}, {cx + m, cy}});
  Line(dc, {{cx, cy - k}, {cx, cy - m}});
  Line(dc, {{cx, cy + k}, {cx, cy + m}});
  DrawHotFrame(dc, context, xy);
}

void TRUI_DrawSoftCursor(int originX, int originY, int clientWidth, int clientHeight, HDC canvas) {
  gdi::POINT cursor{};
  keys::GetCursorPos(&cursor);
  // Subtracting in 64 bits means a far-off cursor or origin cannot overflow before the bounds
  // test.
  const int64_t x = int64_t(cursor.x) - originX;
  const int64_t y = int64_t(cursor.y) - originY;
  if (x < 0 || x >= clientWidth || y < 0 || y >= clientHeight) return;
  const int32_t cx = int32_t(x), cy = int32_t(y);
  SetPen(canvas, kBlack);
  SetBrush(canvas, 0xFFFFFF);
  // The tip is at the cursor point; the seven points outline a white arrow with a black edge, 22
  // pixels tall.
  const gdi::POINT arrow[] = {{cx, cy},          {cx + 6, cy + 18}, {cx + 2, cy + 16}, {cx + 2, cy + 22},
                              {cx - 2, cy + 22}, {cx - 2, cy + 16}, {cx - 6, cy + 18}};
  gdi::Polygon(canvas, arrow, 7);
}
