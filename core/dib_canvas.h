#pragma once
// The program's off-screen drawing surface: a 32-bit top-down bitmap with its own memory
// device context, reachable as a 2D drawing target (platform/gdi.h) and as raw pixel rows.
// Pixels are words whose bytes are blue, green, red and a fourth byte; colours passed in
// are COLORREFs (0x00BBGGRR), whose top byte lands in the fourth byte.
//
// Free functions on a handle. The handle stays valid for the canvas's life, across resizes.
// Every operation on a null handle, or one that draws on a canvas without pixels (0 wide or
// high), does nothing and reports failure (0, false, null or CLR_INVALID).
//
// Threads: the canvas has no lock. Render workers may write disjoint pixels with
// DibCanvas_StorePixel while the interface thread blits the canvas (a blit may then show a
// partly written bucket); everything else belongs to one thread.

#include <cstdint>

#include "platform/gdi.h"

inline constexpr uint32_t kDibCanvasTag = 0x1001C;

struct T_DibCanvas {
  uint32_t allocWidth;  // size of the bitmap
  uint32_t allocHeight;
  uint32_t width;  // size in use, at most the allocation
  uint32_t height;
  uint32_t** rows;      // allocHeight entries, entry y = start of pixel row y; null without pixels
  gdi::HBITMAP bitmap;  // null without pixels
  gdi::HDC dc;          // memory context with the bitmap selected
  uint32_t tag;         // kDibCanvasTag while the canvas lives
};

// ---- Life cycle ----
// A canvas of width x height filled with the colour; null when it cannot be made. A side of
// 0 gives a canvas without pixels, which a later resize can grow.
T_DibCanvas* DibCanvas_Create(uint32_t width, uint32_t height, gdi::COLORREF color);
// Makes the bitmap, its row table and the context in *canvas and fills the pixels; on
// failure releases what it made, leaves the tag clear and returns false.
bool DibCanvas_Init(T_DibCanvas* canvas, uint32_t width, uint32_t height, gdi::COLORREF color);
// Within the allocation only the size in use changes: pixels are kept, nothing is cleared,
// and pixels outside the new size come back when the canvas grows again. Beyond it, a new
// bitmap of exactly width x height is filled with the colour and the old top-left
// min(width) x min(height) pixels copied in; the context keeps its pen, brush, font and
// settings. False (and the canvas unchanged) when the new bitmap cannot be made.
bool DibCanvas_Resize(T_DibCanvas* canvas, uint32_t width, uint32_t height, gdi::COLORREF color);
// Frees the context, the bitmap, the pen, brush and font selected into it, and the canvas.
void DibCanvas_Destroy(T_DibCanvas* canvas);

// ---- Drawing state ----
// The canvas takes the object over: it selects it and deletes the one it replaces, and
// deletes it in turn when it is replaced or the canvas is destroyed. When it cannot be
// selected (null canvas) it is deleted at once. 1 when selected, else 0.
int DibCanvas_SelectPen(T_DibCanvas* canvas, gdi::HPEN pen);
int DibCanvas_SelectBrush(T_DibCanvas* canvas, gdi::HBRUSH brush);
int DibCanvas_SelectFont(T_DibCanvas* canvas, gdi::HFONT font);

// ---- Drawing, each the 2D layer's operation of the same name on the canvas context ----
int DibCanvas_Rectangle(T_DibCanvas* canvas, int32_t left, int32_t top, int32_t right, int32_t bottom);
int DibCanvas_FillRect(T_DibCanvas* canvas, gdi::HBRUSH brush, const gdi::RECT* rect);
int DibCanvas_MoveTo(T_DibCanvas* canvas, int32_t x, int32_t y);
int DibCanvas_LineTo(T_DibCanvas* canvas, int32_t x, int32_t y);
int DibCanvas_Polygon(T_DibCanvas* canvas, const gdi::POINT* points, int count);
int DibCanvas_Polyline(T_DibCanvas* canvas, const gdi::POINT* points, int count);
int DibCanvas_TextOut(T_DibCanvas* canvas, int32_t x, int32_t y, const char16_t* text, int length);
int DibCanvas_DrawText(T_DibCanvas* canvas, const char16_t* text, int length, gdi::RECT* rect,
                       uint32_t format, gdi::DRAWTEXTPARAMS* params);
int DibCanvas_SetBkMode(T_DibCanvas* canvas, int mode);
gdi::COLORREF DibCanvas_SetBkColor(T_DibCanvas* canvas, gdi::COLORREF color);
gdi::COLORREF DibCanvas_SetTextColor(T_DibCanvas* canvas, gdi::COLORREF color);

// ---- Output: the size in use, from the canvas's (0, 0) to (x, y) ----
int DibCanvas_BlitToDC(T_DibCanvas* canvas, int32_t x, int32_t y, gdi::HDC dc);
// Into the window's image, which the window then repaints.
int DibCanvas_BlitToWindow(T_DibCanvas* canvas, int32_t x, int32_t y, gdi::HWND window);

// ---- Access ----
uint32_t DibCanvas_GetWidth(const T_DibCanvas* canvas);
uint32_t DibCanvas_GetHeight(const T_DibCanvas* canvas);
gdi::HDC DibCanvas_GetDC(const T_DibCanvas* canvas);
// Address of pixel (x, y): rows[y] + x, without a bounds check; null without pixels.
uint32_t* DibCanvas_GetPixelPtr(const T_DibCanvas* canvas, uint32_t x, uint32_t y);
// Stores one pixel word as an aligned relaxed atomic, so render workers can write while
// the interface thread blits; nothing happens outside the size in use.
void DibCanvas_StorePixel(T_DibCanvas* canvas, uint32_t x, uint32_t y, uint32_t word);
