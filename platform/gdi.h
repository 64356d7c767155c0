#pragma once
// The 2D drawing layer that stands in for GDI: device contexts over 32-bit top-down bitmaps
// whose memory is blue, green, red and a fourth byte (the DIB layout), with pens, brushes,
// fonts, primitives, text and blits. Drawing goes through QPainter with antialiasing off;
// the pixel rules that callers rely on are GDI's: right and bottom edges exclusive, LineTo
// leaves out its end point, Polygon closes and fills with the alternate rule, text is placed
// by its top, font heights are in pixels. Colours are COLORREFs (0x00BBGGRR).
//
// No Qt type appears here, so engine code can draw without knowing Qt. Objects belong to one
// thread at a time.

#include <cstdint>

namespace gdi {

using COLORREF = uint32_t;

inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
  return COLORREF(r) | COLORREF(g) << 8 | COLORREF(b) << 16;
}

// The 32-bit pixel word a COLORREF becomes in a bitmap: red and blue exchanged, the top
// byte kept (it lands in the fourth byte).
constexpr uint32_t DibWordFromColorRef(COLORREF c) {
  return (c & 0xFF00FF00u) | (c & 0xFFu) << 16 | (c >> 16 & 0xFFu);
}

struct POINT {
  int32_t x, y;
};

struct RECT {
  int32_t left, top, right, bottom;
};

struct SIZE {
  int32_t cx, cy;
};

// Pen styles (anything else draws solid).
inline constexpr uint32_t PS_SOLID = 0;
inline constexpr uint32_t PS_NULL = 5;

struct LOGPEN {
  uint32_t lopnStyle;
  POINT lopnWidth;  // x is the width in pixels; 0 and 1 draw one pixel wide
  COLORREF lopnColor;
};

// Brush styles (anything else fills solid).
inline constexpr uint32_t BS_SOLID = 0;
inline constexpr uint32_t BS_NULL = 1;
inline constexpr uint32_t BS_HOLLOW = BS_NULL;

struct LOGBRUSH {
  uint32_t lbStyle;
  COLORREF lbColor;
  uintptr_t lbHatch;  // unused
};

inline constexpr int32_t FW_DONTCARE = 0;
inline constexpr int32_t FW_NORMAL = 400;
inline constexpr int32_t FW_BOLD = 700;
inline constexpr uint8_t DEFAULT_CHARSET = 1;
inline constexpr int LF_FACESIZE = 32;

// lfHeight > 0 is the cell height in pixels, < 0 the character height, 0 a default size;
// lfWidth is the average character width (0: the font's own). Escapement, orientation,
// charset, precisions, quality and pitch are kept but do not change the drawing.
struct LOGFONTW {
  int32_t lfHeight;
  int32_t lfWidth;
  int32_t lfEscapement;
  int32_t lfOrientation;
  int32_t lfWeight;
  uint8_t lfItalic;
  uint8_t lfUnderline;
  uint8_t lfStrikeOut;
  uint8_t lfCharSet;
  uint8_t lfOutPrecision;
  uint8_t lfClipPrecision;
  uint8_t lfQuality;
  uint8_t lfPitchAndFamily;
  char16_t lfFaceName[LF_FACESIZE];
};

// Background modes.
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

// DrawTextExW formats. DT_VCENTER and DT_BOTTOM act only with DT_SINGLELINE.
inline constexpr uint32_t DT_TOP = 0x0;
inline constexpr uint32_t DT_LEFT = 0x0;
inline constexpr uint32_t DT_CENTER = 0x1;
inline constexpr uint32_t DT_RIGHT = 0x2;
inline constexpr uint32_t DT_VCENTER = 0x4;
inline constexpr uint32_t DT_BOTTOM = 0x8;
inline constexpr uint32_t DT_SINGLELINE = 0x20;
inline constexpr uint32_t DT_NOCLIP = 0x100;

struct DRAWTEXTPARAMS {
  uint32_t cbSize;
  int32_t iTabLength;  // unused
  int32_t iLeftMargin;
  int32_t iRightMargin;
  uint32_t uiLengthDrawn;
};

// Raster operations: only the plain copy exists.
inline constexpr uint32_t SRCCOPY = 0x00CC0020;

// Stock objects: never deleted, DeleteObject on them does nothing.
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int HOLLOW_BRUSH = NULL_BRUSH;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEFAULT_BITMAP = 21;  // the empty bitmap of a new context

class Dc;
class Pen;
class Brush;
class Font;
class Bitmap;
class Window;

using HDC = Dc*;
using HPEN = Pen*;
using HBRUSH = Brush*;
using HFONT = Font*;
using HBITMAP = Bitmap*;
using HWND = Window*;

// What a window offers the layer: a device context over the image it shows, and a request
// to show what was drawn into it (Qt paints only in its paint event).
class Window {
 public:
  virtual HDC AcquireDC() = 0;         // null when the window has nothing to draw into
  virtual void ReleaseDC(HDC dc) = 0;  // drawing is done: repaint from the image

 protected:
  ~Window() = default;
};

// ---- Objects ----
HPEN CreatePen(uint32_t style, int32_t width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* log);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateBrushIndirect(const LOGBRUSH* log);
HFONT CreateFontW(int32_t height, int32_t width, int32_t escapement, int32_t orientation, int32_t weight,
                  uint32_t italic, uint32_t underline, uint32_t strikeOut, uint32_t charSet,
                  uint32_t outPrecision, uint32_t clipPrecision, uint32_t quality, uint32_t pitchAndFamily,
                  const char16_t* faceName);
HFONT CreateFontIndirectW(const LOGFONTW* log);
HPEN GetStockPen(int which);        // WHITE_PEN, BLACK_PEN, NULL_PEN; else null
HBRUSH GetStockBrush(int which);    // WHITE_BRUSH, BLACK_BRUSH, NULL_BRUSH; else null
HFONT GetStockFont(int which);      // SYSTEM_FONT; else null
HBITMAP GetStockBitmap(int which);  // DEFAULT_BITMAP (no pixels: drawing does nothing); else null

// A top-down 32-bit bitmap of width x height, its pixels zero-filled; *bits receives their
// address (rows back to back, width words each). Null when a side is not positive or the
// memory cannot be had.
HBITMAP CreateDIBSection(int32_t width, int32_t height, uint32_t** bits);

// False for null, and for an object that is still selected into a device context (deleting
// it would leave the context pointing at nothing). Stock objects are left alone (true).
bool DeleteObject(HPEN pen);
bool DeleteObject(HBRUSH brush);
bool DeleteObject(HFONT font);
bool DeleteObject(HBITMAP bitmap);

// ---- Device contexts ----
// A memory device context with the stock black pen, white brush and system font, no bitmap
// (it draws nothing until one is selected), opaque white background and black text.
// The argument is ignored (any context is compatible). Null when memory cannot be had.
HDC CreateCompatibleDC(HDC reference);
// Deselects what is selected (without deleting it) and frees the context.
bool DeleteDC(HDC dc);

// Each returns the object selected before, or null (nothing changes) for a null argument;
// a bitmap can be selected into one context at a time.
HPEN SelectObject(HDC dc, HPEN pen);
HBRUSH SelectObject(HDC dc, HBRUSH brush);
HFONT SelectObject(HDC dc, HFONT font);
HBITMAP SelectObject(HDC dc, HBITMAP bitmap);

// The object selected into a context, null for a null context.
HFONT GetCurrentFont(HDC dc);
// Copies the font's description; false for null.
bool GetLogFont(HFONT font, LOGFONTW* log);

// Previous mode, or 0 for a null context or a mode other than TRANSPARENT and OPAQUE.
int SetBkMode(HDC dc, int mode);
// Previous colour, or CLR_INVALID for a null context.
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF SetTextColor(HDC dc, COLORREF color);

// ---- Drawing ----
// The outline with the pen, the inside with the brush; (right, bottom) excluded.
bool Rectangle(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
// A rectangle with corners rounded by an ellipse of width x height, outlined with the pen
// and filled with the brush; (right, bottom) excluded.
bool RoundRect(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t width,
               int32_t height);
// The ellipse inscribed in the rectangle, outlined with the pen and filled with the brush.
bool Ellipse(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
// Fills left <= x < right, top <= y < bottom with the brush; nothing when empty.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
bool MoveToEx(HDC dc, int32_t x, int32_t y, POINT* previous);
// A line from the current position up to, not including, (x, y), which becomes current.
bool LineTo(HDC dc, int32_t x, int32_t y);
// Closed, filled with the alternate rule and outlined with the pen; at least 2 points.
bool Polygon(HDC dc, const POINT* points, int count);
// Open, the last point left out; at least 2 points; the current position is not used.
bool Polyline(HDC dc, const POINT* points, int count);
// Text whose top-left corner is (x, y); opaque background mode fills the text cell.
bool TextOutW(HDC dc, int32_t x, int32_t y, const char16_t* text, int length);
// Width and height of one line of text in the selected font; false (and a zero size) when
// no Qt application exists to provide fonts.
bool GetTextExtentPoint32W(HDC dc, const char16_t* text, int length, SIZE* size);
// Text laid out in rect (length -1: up to the terminating zero). Returns the height of the
// text, or, with DT_SINGLELINE and DT_VCENTER or DT_BOTTOM, the offset from rect->top to the
// bottom of the text; 0 on failure (also when no Qt application exists to provide fonts).
int DrawTextExW(HDC dc, const char16_t* text, int length, RECT* rect, uint32_t format,
                DRAWTEXTPARAMS* params);

// Copies width x height pixels, all four bytes of each, from (xSrc, ySrc) of src to (x, y)
// of dst; pixels outside either bitmap are skipped. Source and destination may be the same
// context and may overlap. Only SRCCOPY; false for anything else or a missing bitmap.
// Source pixels are read as relaxed atomic words, so render workers may be writing them
// (with atomic stores) while the interface thread copies.
bool BitBlt(HDC dst, int32_t x, int32_t y, int32_t width, int32_t height, HDC src, int32_t xSrc, int32_t ySrc,
            uint32_t rop);
// Scales (xSrc, ySrc, wSrc, hSrc) onto (x, y, width, height) by nearest pixel (every
// destination pixel takes the source pixel under its centre); destination pixels whose
// source lies off the source bitmap are left alone. All sizes positive, source and
// destination different contexts.
bool StretchBlt(HDC dst, int32_t x, int32_t y, int32_t width, int32_t height, HDC src, int32_t xSrc,
                int32_t ySrc, int32_t wSrc, int32_t hSrc, uint32_t rop);

// ---- Windows ----
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);

}  // namespace gdi
