/*
 * Implements the canvas declared in the header. MakePixels builds a filled top-down bitmap and its
 * row table, Init and Resize put that bitmap into a memory context and into the canvas fields, and
 * Destroy takes it all apart again. IsLive guards every public entry, and drawing and text calls
 * forward straight to the context. The pixel calls go through the row table, which points into the
 * bitmap's own memory. Pens, brushes and fonts pass to the canvas through SelectOwned, and only
 * Destroy hands the last ones back for deletion.
 */
#include "core/dib_canvas.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace {

// A canvas whose Init failed or was never run has a clear tag, so it is refused like a null
// handle.
bool IsLive(const T_DibCanvas* canvas) { return canvas != nullptr && canvas->tag == kDibCanvasTag; }

// A bitmap with its row table.
struct Pixels {
  gdi::HBITMAP bitmap = nullptr;
  uint32_t** rows = nullptr;
};

// Takes a Pixels with either or both members null, as MakePixels leaves it after a failure or for
// a side of 0.
void ReleasePixels(const Pixels& pixels) {
  delete[] pixels.rows;
  gdi::DeleteObject(pixels.bitmap);
}

// A bitmap of width x height filled with the colour, or none for a side of 0. False when
// it cannot be made.
bool MakePixels(uint32_t width, uint32_t height, gdi::COLORREF color, Pixels* out) {
  *out = {};
  // A side of 0 succeeds with both members null; Selectable then gives the context the stock
  // bitmap instead.
  if (width == 0 || height == 0) return true;
  // CreateDIBSection takes signed sizes, so a side above INT32_MAX would not survive the cast.
  if (width > INT32_MAX || height > INT32_MAX) return false;
  uint32_t* bits = nullptr;
  out->bitmap = gdi::CreateDIBSection(int32_t(width), int32_t(height), &bits);
  // The row table is only tried once the bitmap exists, so a null rows covers both failures in the
  // one test below.
  if (out->bitmap != nullptr) out->rows = new (std::nothrow) uint32_t*[height];
  if (out->rows == nullptr) {
    ReleasePixels(*out);
    return false;
  }
  // Row y starts y * width words into the bits, computed in size_t so the product cannot wrap in
  // 32 bits; for width 100, row 3 starts at word 300.
  for (uint32_t y = 0; y < height; ++y) out->rows[y] = bits + size_t(y) * width;
  std::fill_n(bits, size_t(width) * height, gdi::DibWordFromColorRef(color));
  return true;
}

// The bitmap to select for a set of pixels: a canvas without pixels holds the empty one.
gdi::HBITMAP Selectable(const Pixels& pixels) {
  return pixels.bitmap != nullptr ? pixels.bitmap : gdi::GetStockBitmap(gdi::DEFAULT_BITMAP);
}

// The canvas owns what is selected into it: the object replaced is deleted (stock objects
// survive that), and an object that cannot be selected is deleted at once.
template <class Handle> int SelectOwned(T_DibCanvas* canvas, Handle object) {
  if (!IsLive(canvas) || object == nullptr) {
    gdi::DeleteObject(object);
    return 0;
  }
  gdi::DeleteObject(gdi::SelectObject(canvas->dc, object));
  return 1;
}

}  // namespace

T_DibCanvas* DibCanvas_Create(uint32_t width, uint32_t height, gdi::COLORREF color) {
  auto* canvas = new (std::nothrow) T_DibCanvas{};
  if (canvas == nullptr) return nullptr;
  if (!DibCanvas_Init(canvas, width, height, color)) {
    delete canvas;
    return nullptr;
  }
  return canvas;
}

bool DibCanvas_Init(T_DibCanvas* canvas, uint32_t width, uint32_t height, gdi::COLORREF color) {
  if (canvas == nullptr) return false;
  *canvas = {};
  Pixels pixels;
  if (!MakePixels(width, height, color, &pixels)) return false;
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  if (dc == nullptr) {
    ReleasePixels(pixels);
    return false;
  }
  // The pixel-less canvas still selects a bitmap, so the context holds one in either case and
  // Resize can later swap it.
  gdi::SelectObject(dc, Selectable(pixels));
  *canvas = {width, height, width, height, pixels.rows, pixels.bitmap, dc, kDibCanvasTag};
  return true;
}

bool DibCanvas_Resize(T_DibCanvas* canvas, uint32_t width, uint32_t height, gdi::COLORREF color) {
  if (!IsLive(canvas)) return false;
  // Both sides must fit: growing one side past the allocation while shrinking the other still
  // makes a new bitmap of exactly the requested size.
  if (width <= canvas->allocWidth && height <= canvas->allocHeight) {
    canvas->width = width;
    canvas->height = height;
    return true;
  }
  Pixels fresh;
  if (!MakePixels(width, height, color, &fresh)) return false;
  // Only the overlap of the old size in use and the new size is copied; pixels the old bitmap held
  // beyond its size in use are dropped.
  const size_t keepBytes = size_t(std::min(width, canvas->width)) * sizeof(uint32_t);
  const uint32_t keepRows = std::min(height, canvas->height);
  // The keepBytes test also keeps memcpy away from a fresh set without pixels, whose rows is null
  // when width is 0; a height of 0 already makes keepRows 0.
  for (uint32_t y = 0; keepBytes != 0 && y < keepRows; ++y)
    std::memcpy(fresh.rows[y], canvas->rows[y], keepBytes);

  // The same context takes the new bitmap, so pen, brush, font and settings carry over and
  // a context handle a caller holds stays good.
  gdi::SelectObject(canvas->dc, Selectable(fresh));
  // The old bitmap is freed only after the new one is selected, so the context never holds a
  // deleted bitmap.
  ReleasePixels({canvas->bitmap, canvas->rows});
  canvas->allocWidth = canvas->width = width;
  canvas->allocHeight = canvas->height = height;
  canvas->rows = fresh.rows;
  canvas->bitmap = fresh.bitmap;
  return true;
}

void DibCanvas_Destroy(T_DibCanvas* canvas) {
  if (!IsLive(canvas)) return;
  // Clearing the tag first makes the canvas fail IsLive from here on.
  canvas->tag = 0;
  gdi::HDC dc = canvas->dc;
  // Swapping in stock objects hands back the pen, brush and font the canvas owns so they can be
  // deleted; the stock ones stay selected as the context goes.
  gdi::DeleteObject(gdi::SelectObject(dc, gdi::GetStockPen(gdi::BLACK_PEN)));
  gdi::DeleteObject(gdi::SelectObject(dc, gdi::GetStockBrush(gdi::WHITE_BRUSH)));
  gdi::DeleteObject(gdi::SelectObject(dc, gdi::GetStockFont(gdi::SYSTEM_FONT)));
  gdi::DeleteDC(dc);
  ReleasePixels({canvas->bitmap, canvas->rows});
  delete canvas;
}

int DibCanvas_SelectPen(T_DibCanvas* canvas, gdi::HPEN pen) { return SelectOwned(canvas, pen); }
int DibCanvas_SelectBrush(T_DibCanvas* canvas, gdi::HBRUSH brush) { return SelectOwned(canvas, brush); }
int DibCanvas_SelectFont(T_DibCanvas* canvas, gdi::HFONT font) { return SelectOwned(canvas, font); }

int DibCanvas_Rectangle(T_DibCanvas* canvas, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return IsLive(canvas) ? gdi::Rectangle(canvas->dc, left, top, right, bottom) : 0;
}

int DibCanvas_FillRect(T_DibCanvas* canvas, gdi::HBRUSH brush, const gdi::RECT* rect) {
  return IsLive(canvas) ? gdi::FillRect(canvas->dc, rect, brush) : 0;
}

int DibCanvas_MoveTo(T_DibCanvas* canvas, int32_t x, int32_t y) {
  return IsLive(canvas) ? gdi::MoveToEx(canvas->dc, x, y, nullptr) : 0;
}

int DibCanvas_LineTo(T_DibCanvas* canvas, int32_t x, int32_t y) {
  return IsLive(canvas) ? gdi::LineTo(canvas->dc, x, y) : 0;
}

int DibCanvas_Polygon(T_DibCanvas* canvas, const gdi::POINT* points, int count) {
  return IsLive(canvas) ? gdi::Polygon(canvas->dc, points, count) : 0;
}

int DibCanvas_Polyline(T_DibCanvas* canvas, const gdi::POINT* points, int count) {
  return IsLive(canvas) ? gdi::Polyline(canvas->dc, points, count) : 0;
}

int DibCanvas_TextOut(T_DibCanvas* canvas, int32_t x, int32_t y, const char16_t* text, int length) {
  return IsLive(canvas) ? gdi::TextOutW(canvas->dc, x, y, text, length) : 0;
}

int DibCanvas_DrawText(T_DibCanvas* canvas, const char16_t* text, int length, gdi::RECT* rect,
                       uint32_t format, gdi::DRAWTEXTPARAMS* params) {
  return IsLive(canvas) ? gdi::DrawTextExW(canvas->dc, text, length, rect, format, params) : 0;
}

int DibCanvas_SetBkMode(T_DibCanvas* canvas, int mode) {
  return IsLive(canvas) ? gdi::SetBkMode(canvas->dc, mode) : 0;
}

gdi::COLORREF DibCanvas_SetBkColor(T_DibCanvas* canvas, gdi::COLORREF color) {
  return IsLive(canvas) ? gdi::SetBkColor(canvas->dc, color) : gdi::CLR_INVALID;
}

gdi::COLORREF DibCanvas_SetTextColor(T_DibCanvas* canvas, gdi::COLORREF color) {
  return IsLive(canvas) ? gdi::SetTextColor(canvas->dc, color) : gdi::CLR_INVALID;
}

int DibCanvas_BlitToDC(T_DibCanvas* canvas, int32_t x, int32_t y, gdi::HDC dc) {
  if (!IsLive(canvas)) return 0;
  // Only the size in use is copied, from the canvas's top-left corner, even when the bitmap is
  // larger.
  return gdi::BitBlt(dc, x, y, int32_t(canvas->width), int32_t(canvas->height), canvas->dc, 0, 0,
                     gdi::SRCCOPY);
}

int DibCanvas_BlitToWindow(T_DibCanvas* canvas, int32_t x, int32_t y, gdi::HWND window) {
  if (!IsLive(canvas)) return 0;
  // The window context is borrowed for this one blit and released on every path once it has been
  // obtained.
  gdi::HDC dc = gdi::GetDC(window);
  if (dc == nullptr) return 0;
  const int result = DibCanvas_BlitToDC(canvas, x, y, dc);
  gdi::ReleaseDC(window, dc);
  return result;
}

uint32_t DibCanvas_GetWidth(const T_DibCanvas* canvas) { return IsLive(canvas) ? canvas->width : 0; }
uint32_t DibCanvas_GetHeight(const T_DibCanvas* canvas) { return IsLive(canvas) ? canvas->height : 0; }
gdi::HDC DibCanvas_GetDC(const T_DibCanvas* canvas) { return IsLive(canvas) ? canvas->dc : nullptr; }

uint32_t* DibCanvas_GetPixelPtr(const T_DibCanvas* canvas, uint32_t x, uint32_t y) {
  if (!IsLive(canvas) || canvas->rows == nullptr) return nullptr;
  return canvas->rows[y] + x;
}

void DibCanvas_StorePixel(T_DibCanvas* canvas, uint32_t x, uint32_t y, uint32_t word) {
  // Bounds are the size in use, not the allocation, so pixels kept beyond a shrink cannot be
  // written.
  if (!IsLive(canvas) || x >= canvas->width || y >= canvas->height) return;
  // The relaxed order means the store is ordered against nothing else; only the one word's write
  // is atomic.
  std::atomic_ref<uint32_t>(canvas->rows[y][x]).store(word, std::memory_order_relaxed);
}
