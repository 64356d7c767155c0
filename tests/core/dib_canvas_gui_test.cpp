/*
 * Tests T_DibCanvas, a pixel canvas with its own drawing context, through creation, resizing,
 * drawing, text, blits to a context or window, and concurrent pixel stores. Pixels are 32-bit
 * words in top-down rows, with a COLORREF's low and third bytes exchanged. The canvas keeps an
 * allocation size apart from the size in use. It shrinks within the allocation and reallocates to
 * the exact new size when growing, while its handle, context and selected objects stay the same.
 * The functions are checked to do nothing on a null handle, and the canvas owns and frees the
 * objects selected into it.
 */
#include "core/dib_canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/platform/gui_test_main.h"
#include "tests/platform/surface.h"

namespace {

// COLORREF values keep red in the low byte; the canvas word for each is formed by
// gdi::DibWordFromColorRef.
constexpr gdi::COLORREF kRed = 0x0000FF;
constexpr gdi::COLORREF kBlue = 0xFF0000;
constexpr gdi::COLORREF kGreen = 0x00FF00;

// The canvas word of a COLORREF, the fourth byte cleared: the drawing layer may set it.
uint32_t Rgb(const T_DibCanvas* canvas, uint32_t x, uint32_t y) {
  return *DibCanvas_GetPixelPtr(canvas, x, y) & 0xFFFFFF;
}

// Owns one canvas for a test's scope and destroys it on exit; the handle is null when creation
// fails.
struct Canvas {
  Canvas(uint32_t w, uint32_t h, gdi::COLORREF c) : handle(DibCanvas_Create(w, h, c)) {}
  ~Canvas() { DibCanvas_Destroy(handle); }
  T_DibCanvas* handle;
};

// A target image for blits, filled with a word no canvas holds.
struct Target : Surface {
  Target(int32_t w, int32_t h) : Surface(w, h) { FillWords(0xABABABABu); }
};

TEST(DibCanvas, CreateFillsEveryPixelWithTheColour) {
  Canvas c(4, 3, 0x000000FF);  // pure red
  ASSERT_NE(c.handle, nullptr);
  EXPECT_EQ(c.handle->tag, kDibCanvasTag);
  EXPECT_EQ(DibCanvas_GetWidth(c.handle), 4u);
  EXPECT_EQ(DibCanvas_GetHeight(c.handle), 3u);
  EXPECT_NE(DibCanvas_GetDC(c.handle), nullptr);
  for (uint32_t y = 0; y < 3; ++y) {
    // Each row starts exactly width words after the one above, so the stride has no padding and
    // row 0 is the top.
    EXPECT_EQ(c.handle->rows[y], c.handle->rows[0] + 4 * y);  // rows back to back, top-down
    for (uint32_t x = 0; x < 4; ++x) {
      EXPECT_EQ(*DibCanvas_GetPixelPtr(c.handle, x, y), 0x00FF0000u);  // red in the third byte
      const auto* bytes = reinterpret_cast<const uint8_t*>(DibCanvas_GetPixelPtr(c.handle, x, y));
      EXPECT_EQ(bytes[2], 0xFF);
      EXPECT_EQ(bytes[3], 0);
    }
  }
  // The COLORREF's top byte lands in the fourth byte.
  Canvas d(1, 1, 0x80123456);
  // The low and third bytes swap places while the top byte stays: 0x80123456 becomes 0x80563412.
  EXPECT_EQ(*DibCanvas_GetPixelPtr(d.handle, 0, 0), 0x80563412u);
}

TEST(DibCanvas, ShrinkingKeepsTheAllocationAndItsPixels) {
  Canvas c(4, 3, 0);
  // The values i + 1 are distinct and never 0, so a pixel lost or moved by the resize cannot pass
  // for the fill colour.
  for (uint32_t i = 0; i < 12; ++i) *DibCanvas_GetPixelPtr(c.handle, i % 4, i / 4) = i + 1;
  ASSERT_TRUE(DibCanvas_Resize(c.handle, 2, 2, kBlue));
  EXPECT_EQ(DibCanvas_GetWidth(c.handle), 2u);
  EXPECT_EQ(DibCanvas_GetHeight(c.handle), 2u);
  EXPECT_EQ(c.handle->allocWidth, 4u);
  EXPECT_EQ(c.handle->allocHeight, 3u);
  // Growing back within the allocation neither reallocates nor refills, so the shrunk-away pixels
  // reappear untouched instead of blue.
  ASSERT_TRUE(DibCanvas_Resize(c.handle, 4, 3, kBlue));
  for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(*DibCanvas_GetPixelPtr(c.handle, i % 4, i / 4), i + 1);
}

TEST(DibCanvas, GrowingReallocatesExactlyAndKeepsTheHandle) {
  Canvas c(4, 3, 0);
  for (uint32_t i = 0; i < 12; ++i) *DibCanvas_GetPixelPtr(c.handle, i % 4, i / 4) = i + 1;
  T_DibCanvas* const before = c.handle;
  // One column wider than the allocation forces a reallocation of exactly 5 × 3. The handle
  // pointer is kept, the old 4 × 3 is copied, and the new column takes the fill colour.
  ASSERT_TRUE(DibCanvas_Resize(c.handle, 5, 3, kBlue));
  EXPECT_EQ(c.handle, before);
  EXPECT_EQ(c.handle->allocWidth, 5u);
  EXPECT_EQ(c.handle->allocHeight, 3u);
  for (uint32_t y = 0; y < 3; ++y) {
    for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(*DibCanvas_GetPixelPtr(c.handle, x, y), y * 4 + x + 1);
    EXPECT_EQ(*DibCanvas_GetPixelPtr(c.handle, 4, y), gdi::DibWordFromColorRef(kBlue));
  }
  // Narrower but taller: exactly the new size, the old top-left 2 x 3 kept.
  ASSERT_TRUE(DibCanvas_Resize(c.handle, 2, 5, kGreen));
  EXPECT_EQ(c.handle->allocWidth, 2u);
  EXPECT_EQ(c.handle->allocHeight, 5u);
  // Pixel (1, 2) held 2 × 4 + 1 + 1 = 10 before, and that value survives the move to the new
  // stride.
  EXPECT_EQ(*DibCanvas_GetPixelPtr(c.handle, 1, 2), 10u);
  EXPECT_EQ(*DibCanvas_GetPixelPtr(c.handle, 0, 3), gdi::DibWordFromColorRef(kGreen));
}

TEST(DibCanvas, GrowingCopiesOnlyTheSizeInUse) {
  Canvas c(4, 3, kRed);
  // After shrinking to 2 × 2 only that corner counts as content, so pixel (2, 0), red in the old
  // allocation, comes out blue after growing to 5 × 3.
  DibCanvas_Resize(c.handle, 2, 2, 0);
  DibCanvas_Resize(c.handle, 5, 3, kBlue);
  EXPECT_EQ(Rgb(c.handle, 1, 1), gdi::DibWordFromColorRef(kRed));
  EXPECT_EQ(Rgb(c.handle, 2, 0), gdi::DibWordFromColorRef(kBlue));
  EXPECT_EQ(Rgb(c.handle, 0, 2), gdi::DibWordFromColorRef(kBlue));
}

TEST(DibCanvas, AReallocatedCanvasKeepsItsDrawingState) {
  Canvas c(4, 4, 0xFFFFFF);
  gdi::HDC dc = DibCanvas_GetDC(c.handle);
  ASSERT_EQ(DibCanvas_SelectPen(c.handle, gdi::CreatePen(gdi::PS_SOLID, 1, kRed)), 1);
  ASSERT_EQ(DibCanvas_SelectBrush(c.handle, gdi::CreateSolidBrush(kGreen)), 1);
  DibCanvas_SetBkMode(c.handle, gdi::TRANSPARENT);
  DibCanvas_SetTextColor(c.handle, kBlue);
  // The growth to 12 × 10 reallocates, yet the same context keeps its pen, brush, background mode
  // and text colour, as the values returned below show.
  ASSERT_TRUE(DibCanvas_Resize(c.handle, 12, 10, 0xFFFFFF));
  EXPECT_EQ(DibCanvas_GetDC(c.handle), dc);  // a context a caller kept still draws here
  EXPECT_EQ(DibCanvas_SetBkMode(c.handle, gdi::OPAQUE), gdi::TRANSPARENT);
  EXPECT_EQ(DibCanvas_SetTextColor(c.handle, 0), kBlue);
  // Right and bottom are exclusive, so the red border's last pixel is (10, 8), and the green brush
  // fills the inside.
  DibCanvas_Rectangle(c.handle, 1, 1, 11, 9);
  EXPECT_EQ(Rgb(c.handle, 1, 1), gdi::DibWordFromColorRef(kRed));
  EXPECT_EQ(Rgb(c.handle, 10, 8), gdi::DibWordFromColorRef(kRed));
  EXPECT_EQ(Rgb(c.handle, 5, 5), gdi::DibWordFromColorRef(kGreen));
}

TEST(DibCanvas, AFailedResizeKeepsTheOldCanvas) {
  Canvas c(3, 2, kRed);
  T_DibCanvas copy = *c.handle;
  EXPECT_FALSE(DibCanvas_Resize(c.handle, 100000, 100000, 0));
  EXPECT_FALSE(DibCanvas_Resize(c.handle, 0x80000000u, 1, 0));
  // After both failures the whole struct is bytewise as before, and the old pixels can still be
  // drawn over.
  EXPECT_EQ(std::memcmp(&copy, c.handle, sizeof copy), 0);
  EXPECT_EQ(*DibCanvas_GetPixelPtr(c.handle, 2, 1), gdi::DibWordFromColorRef(kRed));
  gdi::HBRUSH blue = gdi::CreateSolidBrush(kBlue);
  const gdi::RECT all{0, 0, 3, 2};
  EXPECT_EQ(DibCanvas_FillRect(c.handle, blue, &all), 1);
  gdi::DeleteObject(blue);
  EXPECT_EQ(Rgb(c.handle, 2, 1), gdi::DibWordFromColorRef(kBlue));
}

TEST(DibCanvas, ACanvasThatCannotBeMadeIsNull) {
  EXPECT_EQ(DibCanvas_Create(100000, 100000, 0), nullptr);
  EXPECT_EQ(DibCanvas_Create(0x80000000u, 2, 0), nullptr);
  EXPECT_FALSE(DibCanvas_Init(nullptr, 1, 1, 0));
}

TEST(DibCanvas, AnEmptyCanvasDoesNothingUntilItGrows) {
  Canvas c(0, 0, kRed);
  ASSERT_NE(c.handle, nullptr);
  // With nothing allocated there is no pixel to point at, drawing reports failure, and the blit
  // leaves the target's marker word alone; the store just below is ignored.
  EXPECT_EQ(DibCanvas_GetPixelPtr(c.handle, 0, 0), nullptr);
  EXPECT_EQ(DibCanvas_Rectangle(c.handle, 0, 0, 5, 5), 0);
  EXPECT_EQ(DibCanvas_LineTo(c.handle, 5, 5), 0);
  Target target(2, 2);
  EXPECT_EQ(DibCanvas_BlitToDC(c.handle, 0, 0, target.dc), 0);
  EXPECT_EQ(target.Word(0, 0), 0xABABABABu);
  DibCanvas_StorePixel(c.handle, 0, 0, 1);
  ASSERT_TRUE(DibCanvas_Resize(c.handle, 3, 2, kRed));
  EXPECT_EQ(*DibCanvas_GetPixelPtr(c.handle, 2, 1), gdi::DibWordFromColorRef(kRed));
  EXPECT_EQ(DibCanvas_Rectangle(c.handle, 0, 0, 3, 2), 1);
  // Back to nothing in use: the allocation stays, blits copy nothing.
  ASSERT_TRUE(DibCanvas_Resize(c.handle, 0, 0, 0));
  // With an allocation but a size in use of zero, the blit reports success yet changes no target
  // pixel.
  EXPECT_EQ(DibCanvas_BlitToDC(c.handle, 0, 0, target.dc), 1);
  EXPECT_EQ(target.Word(0, 0), 0xABABABABu);
}

TEST(DibCanvas, ANullHandleDoesNothing) {
  T_DibCanvas* none = nullptr;
  gdi::RECT r{0, 0, 1, 1};
  gdi::POINT p[2] = {{0, 0}, {1, 1}};
  EXPECT_FALSE(DibCanvas_Resize(none, 1, 1, 0));
  DibCanvas_Destroy(none);
  // The objects handed over are deleted all the same (the leak checker watches).
  EXPECT_EQ(DibCanvas_SelectPen(none, gdi::CreatePen(gdi::PS_SOLID, 1, 0)), 0);
  EXPECT_EQ(DibCanvas_SelectBrush(none, gdi::CreateSolidBrush(0)), 0);
  EXPECT_EQ(DibCanvas_SelectFont(none, gdi::CreateFontW(10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, u"x")), 0);
  EXPECT_EQ(DibCanvas_Rectangle(none, 0, 0, 1, 1), 0);
  EXPECT_EQ(DibCanvas_FillRect(none, gdi::GetStockBrush(gdi::WHITE_BRUSH), &r), 0);
  EXPECT_EQ(DibCanvas_MoveTo(none, 0, 0), 0);
  EXPECT_EQ(DibCanvas_LineTo(none, 1, 1), 0);
  EXPECT_EQ(DibCanvas_Polygon(none, p, 2), 0);
  EXPECT_EQ(DibCanvas_Polyline(none, p, 2), 0);
  EXPECT_EQ(DibCanvas_TextOut(none, 0, 0, u"x", 1), 0);
  EXPECT_EQ(DibCanvas_DrawText(none, u"x", 1, &r, 0, nullptr), 0);
  EXPECT_EQ(DibCanvas_SetBkMode(none, gdi::OPAQUE), 0);
  // The colour setters report CLR_INVALID where the other calls report 0.
  EXPECT_EQ(DibCanvas_SetBkColor(none, 0), gdi::CLR_INVALID);
  EXPECT_EQ(DibCanvas_SetTextColor(none, 0), gdi::CLR_INVALID);
  EXPECT_EQ(DibCanvas_BlitToDC(none, 0, 0, nullptr), 0);
  EXPECT_EQ(DibCanvas_BlitToWindow(none, 0, 0, nullptr), 0);
  EXPECT_EQ(DibCanvas_GetWidth(none), 0u);
  EXPECT_EQ(DibCanvas_GetHeight(none), 0u);
  EXPECT_EQ(DibCanvas_GetDC(none), nullptr);
  EXPECT_EQ(DibCanvas_GetPixelPtr(none, 0, 0), nullptr);
  DibCanvas_StorePixel(none, 0, 0, 0);
}

TEST(DibCanvas, TheCanvasOwnsWhatIsSelectedIntoIt) {
  // Each selection replaces and frees the one before; destroying frees the last ones. The
  // leak checker fails the program if any of these survives.
  T_DibCanvas* c = DibCanvas_Create(8, 8, 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(DibCanvas_SelectPen(c, gdi::CreatePen(gdi::PS_SOLID, i, kRed)), 1);
    EXPECT_EQ(DibCanvas_SelectBrush(c, gdi::CreateSolidBrush(kBlue)), 1);
    gdi::LOGFONTW log{};
    log.lfWidth = 10;
    log.lfWeight = gdi::FW_NORMAL;
    std::copy_n(u"Courier New", 12, log.lfFaceName);
    EXPECT_EQ(DibCanvas_SelectFont(c, gdi::CreateFontIndirectW(&log)), 1);
  }
  // A null pen is refused, and the call reports 0.
  EXPECT_EQ(DibCanvas_SelectPen(c, nullptr), 0);
  // Stock objects can be handed over too; they are never freed.
  EXPECT_EQ(DibCanvas_SelectPen(c, gdi::GetStockPen(gdi::NULL_PEN)), 1);
  EXPECT_EQ(DibCanvas_SelectPen(c, gdi::CreatePen(gdi::PS_SOLID, 1, kRed)), 1);
  DibCanvas_Destroy(c);
}

TEST(DibCanvas, BlitsCopyTheSizeInUseOnly) {
  Canvas c(4, 3, kRed);
  DibCanvas_Resize(c.handle, 2, 2, 0);
  Target target(6, 5);
  // The 2 × 2 in use lands at (1, 2) and covers x 1..2 and y 2..3; every other target word keeps
  // the marker.
  EXPECT_EQ(DibCanvas_BlitToDC(c.handle, 1, 2, target.dc), 1);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) {
      const bool inside = x >= 1 && x < 3 && y >= 2 && y < 4;
      EXPECT_EQ(target.Word(x, y), inside ? gdi::DibWordFromColorRef(kRed) : 0xABABABABu) << x << "," << y;
    }
  }
}

class ImageWindow : public gdi::Window {
 public:
  ImageWindow() : target(4, 4) {}
  // The window hands out its target's context and counts each release as one repaint, so the test
  // sees how often the blit released it.
  gdi::HDC AcquireDC() override { return target.dc; }
  void ReleaseDC(gdi::HDC) override { ++repaints; }
  Target target;
  int repaints = 0;
};

TEST(DibCanvas, BlitToWindowDrawsIntoItsImageAndRepaints) {
  Canvas c(2, 2, kBlue);
  ImageWindow window;
  // At (2, 1) the 2 × 2 canvas covers x 2..3 and y 1..2 of the window image. Pixel (3, 2) turns
  // blue while (1, 1) keeps the marker, and the context is released once.
  EXPECT_EQ(DibCanvas_BlitToWindow(c.handle, 2, 1, &window), 1);
  EXPECT_EQ(window.repaints, 1);
  EXPECT_EQ(window.target.Word(3, 2), gdi::DibWordFromColorRef(kBlue));
  EXPECT_EQ(window.target.Word(1, 1), 0xABABABABu);
}

TEST(DibCanvas, DrawingOperationsReachThePixels) {
  Canvas c(40, 30, 0xFFFFFF);
  T_DibCanvas* h = c.handle;
  DibCanvas_SelectPen(h, gdi::CreatePen(gdi::PS_SOLID, 1, kBlue));
  DibCanvas_SelectBrush(h, gdi::CreateSolidBrush(kGreen));

  gdi::HBRUSH red = gdi::CreateSolidBrush(kRed);
  const gdi::RECT band{0, 0, 40, 3};
  // The band 0..40 × 0..3 stops before row 3, so (39, 2) is red and (39, 3) is still white.
  EXPECT_EQ(DibCanvas_FillRect(h, red, &band), 1);
  gdi::DeleteObject(red);
  EXPECT_EQ(Rgb(h, 39, 2), gdi::DibWordFromColorRef(kRed));
  EXPECT_EQ(Rgb(h, 39, 3), 0xFFFFFFu);

  EXPECT_EQ(DibCanvas_Rectangle(h, 2, 5, 10, 12), 1);
  EXPECT_EQ(Rgb(h, 2, 5), gdi::DibWordFromColorRef(kBlue));
  EXPECT_EQ(Rgb(h, 5, 8), gdi::DibWordFromColorRef(kGreen));
  EXPECT_EQ(Rgb(h, 10, 8), 0xFFFFFFu);

  EXPECT_EQ(DibCanvas_MoveTo(h, 12, 5), 1);
  // A line stops short of its end point: (19, 5) is blue and (20, 5) white, as is the polyline's
  // last point (12, 28) below.
  EXPECT_EQ(DibCanvas_LineTo(h, 20, 5), 1);
  EXPECT_EQ(Rgb(h, 19, 5), gdi::DibWordFromColorRef(kBlue));
  EXPECT_EQ(Rgb(h, 20, 5), 0xFFFFFFu);

  const gdi::POINT triangle[] = {{22, 5}, {38, 5}, {30, 20}};
  EXPECT_EQ(DibCanvas_Polygon(h, triangle, 3), 1);
  EXPECT_EQ(Rgb(h, 30, 9), gdi::DibWordFromColorRef(kGreen));
  const gdi::POINT line[] = {{2, 25}, {12, 25}, {12, 28}};
  EXPECT_EQ(DibCanvas_Polyline(h, line, 3), 1);
  EXPECT_EQ(Rgb(h, 12, 27), gdi::DibWordFromColorRef(kBlue));
  EXPECT_EQ(Rgb(h, 12, 28), 0xFFFFFFu);

  // Each setter returns the previous value: a white background, opaque mode and black text.
  EXPECT_EQ(DibCanvas_SetBkColor(h, kRed), 0xFFFFFFu);
  EXPECT_EQ(DibCanvas_SetBkMode(h, gdi::TRANSPARENT), gdi::OPAQUE);
  EXPECT_EQ(DibCanvas_SetTextColor(h, kRed), 0u);
}

TEST(DibCanvas, TextLandsInsideItsPlace) {
  Canvas c(120, 60, 0xFFFFFF);
  T_DibCanvas* h = c.handle;
  DibCanvas_SelectFont(h, gdi::CreateFontW(18, 8, 0, 0, 500, 0, 0, 0, 1, 0, 0, 0, 0, u"Courier New"));
  DibCanvas_SetBkMode(h, gdi::TRANSPARENT);
  DibCanvas_SetTextColor(h, kBlue);
  gdi::RECT zone{60, 30, 120, 60};
  EXPECT_GT(DibCanvas_DrawText(h, u"GDI", -1, &zone, 0x25, nullptr), 0);
  EXPECT_EQ(DibCanvas_TextOut(h, 2, 2, u"Scene", 5), 1);
  // Ink is counted by quadrant, and any ink outside the top-left text and the lower-right zone
  // fails the test.
  int inZone = 0, inTopLeft = 0;
  for (uint32_t y = 0; y < 60; ++y) {
    for (uint32_t x = 0; x < 120; ++x) {
      const uint32_t c = Rgb(h, x, y);
      if (c == 0xFFFFFFu) continue;
      EXPECT_EQ(c, gdi::DibWordFromColorRef(kBlue));  // no antialiased shades
      if (x >= 60 && y >= 30) ++inZone;
      else if (x < 60 && y < 30) ++inTopLeft;
      else ADD_FAILURE() << "ink outside both texts at " << x << "," << y;
    }
  }
  EXPECT_GT(inZone, 10);
  EXPECT_GT(inTopLeft, 10);
}

TEST(DibCanvas, WorkersStorePixelsWhileTheInterfaceBlits) {
  // Four workers fill disjoint rows while this thread keeps copying the canvas out, as the
  // frame-buffer window does during a render (ThreadSanitizer checks this in its build).
  constexpr uint32_t kSize = 64;
  Canvas c(kSize, kSize, 0);
  Target target(kSize, kSize);
  std::vector<std::thread> workers;
  for (uint32_t w = 0; w < 4; ++w) {
    workers.emplace_back([&, w] {
      for (int pass = 0; pass < 20; ++pass) {
        // Worker w owns rows w, w + 4, w + 8 and so on, so no two workers store the same pixel;
        // the main thread's blits race only with the stores.
        for (uint32_t y = w; y < kSize; y += 4) {
          for (uint32_t x = 0; x < kSize; ++x)
            DibCanvas_StorePixel(c.handle, x, y, y * kSize + x + uint32_t(pass));
        }
      }
    });
  }
  for (int i = 0; i < 50; ++i) DibCanvas_BlitToDC(c.handle, 0, 0, target.dc);
  for (std::thread& t : workers) t.join();
  DibCanvas_BlitToDC(c.handle, 0, 0, target.dc);
  for (uint32_t y = 0; y < kSize; ++y) {
    // After the joins every pixel holds the value from the last pass, 19: y × 64 + x + 19.
    for (uint32_t x = 0; x < kSize; ++x) ASSERT_EQ(target.Word(int(x), int(y)), y * kSize + x + 19);
  }
  // Outside the size in use nothing is stored.
  DibCanvas_Resize(c.handle, 8, 8, 0);
  DibCanvas_StorePixel(c.handle, 8, 0, 7);
  DibCanvas_StorePixel(c.handle, 0, 8, 7);
  // The stores at (8, 0) and (0, 8) were dropped. The pointer still reaches the kept allocation at
  // its old stride, where the last pass left 8 + 19 and 8 × 64 + 19.
  EXPECT_EQ(*DibCanvas_GetPixelPtr(c.handle, 8, 0), 8u + 19);
  EXPECT_EQ(*DibCanvas_GetPixelPtr(c.handle, 0, 8), 8 * kSize + 19);
}

}  // namespace
