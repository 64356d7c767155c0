#pragma once
// A memory device context over a 32-bit bitmap of its own, for tests that draw, blit or
// capture through the 2D layer.

#include <algorithm>
#include <cstdint>

#include "platform/gdi.h"

struct Surface {
  Surface(int32_t w, int32_t h) : width(w), height(h) {
    bitmap = gdi::CreateDIBSection(w, h, &bits);
    dc = gdi::CreateCompatibleDC(nullptr);
    gdi::SelectObject(dc, bitmap);
  }
  ~Surface() {
    gdi::DeleteDC(dc);
    gdi::DeleteObject(bitmap);
  }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  void FillWords(uint32_t word) { std::fill_n(bits, width * height, word); }
  void Fill(gdi::COLORREF c) { FillWords(gdi::DibWordFromColorRef(c)); }
  uint32_t Word(int32_t x, int32_t y) const { return bits[y * width + x]; }
  // The colour of a pixel as a COLORREF; the fourth byte, which drawing may set, is left out.
  gdi::COLORREF At(int32_t x, int32_t y) const {
    const uint32_t w = Word(x, y);
    return (w >> 16 & 0xFF) | (w & 0xFF00) | (w & 0xFF) << 16;
  }

  int32_t width, height;
  uint32_t* bits = nullptr;
  gdi::HBITMAP bitmap;
  gdi::HDC dc;
};
