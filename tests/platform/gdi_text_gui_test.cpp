// Text through the 2D layer. Glyph pixels are never pinned: the checks look at where ink
// lands, its colour and the extents the layer reports.

#include "platform/gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "tests/platform/gui_test_main.h"
#include "tests/platform/surface.h"

namespace {

constexpr gdi::COLORREF kWhite = 0xFFFFFF;
constexpr gdi::COLORREF kInk = gdi::RGB(20, 40, 200);
constexpr gdi::COLORREF kBack = gdi::RGB(250, 10, 10);

struct Box {
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;  // inclusive
  bool empty() const { return left > right; }
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

// A white page with a font of its own selected and transparent text in kInk.
class Page : public Surface {
 public:
  Page(int32_t w, int32_t h, gdi::HFONT font) : Surface(w, h), oldFont_(gdi::SelectObject(dc, font)) {
    gdi::SetTextColor(dc, kInk);
    gdi::SetBkMode(dc, gdi::TRANSPARENT);
    Clear();
  }
  ~Page() { gdi::DeleteObject(gdi::SelectObject(dc, oldFont_)); }
  void Clear() { Fill(kWhite); }
  // Where pixels of the colour lie; every other pixel must be white (antialiasing is off).
  Box Extent(gdi::COLORREF color) const {
    Box box;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const gdi::COLORREF c = At(x, y);
        if (c == color)
          box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
                 std::max(box.bottom, y)};
        else EXPECT_EQ(c, kWhite) << "pixel " << x << "," << y;
      }
    }
    return box;
  }

 private:
  gdi::HFONT oldFont_;
};

gdi::HFONT Courier(int32_t height, int32_t width = 0) {
  return gdi::CreateFontW(height, width, 0, 0, 500, 0, 0, 0, 1, 0, 0, 0, 0, u"Courier New");
}

int LineHeight(gdi::HDC dc) {
  gdi::RECT r{0, 0, 10, 10};
  return gdi::DrawTextExW(dc, u"M", -1, &r, gdi::DT_NOCLIP, nullptr);
}

TEST(GdiText, TextOutPlacesTextByItsTopInTheTextColour) {
  Page page(200, 80, Courier(-20));
  ASSERT_TRUE(gdi::TextOutW(page.dc, 30, 25, u"HHHH", 4));
  const Box ink = page.Extent(kInk);
  ASSERT_FALSE(ink.empty());
  const int cell = LineHeight(page.dc);
  EXPECT_GE(ink.top, 25);
  EXPECT_LE(ink.top, 25 + cell / 2);
  EXPECT_LT(ink.bottom, 25 + cell);
  EXPECT_GE(ink.left, 29);
  EXPECT_FALSE(gdi::TextOutW(page.dc, 0, 0, u"x", -1));
  EXPECT_FALSE(gdi::TextOutW(page.dc, 0, 0, nullptr, 1));
}

TEST(GdiText, FontHeightsArePixels) {
  // A positive height is the cell: DrawTextExW reports it as the height of one line.
  for (int32_t cell : {12, 18, 30}) {
    Page page(10, 10, Courier(cell));
    EXPECT_NEAR(LineHeight(page.dc), cell, 1) << cell;
  }
  // A negative height is the character size: twice the size, twice the ink.
  Page small(300, 120, Courier(-20));
  Page large(300, 120, Courier(-40));
  gdi::TextOutW(small.dc, 5, 5, u"HHHH", 4);
  gdi::TextOutW(large.dc, 5, 5, u"HHHH", 4);
  const Box a = small.Extent(kInk);
  const Box b = large.Extent(kInk);
  EXPECT_NEAR(double(b.height()) / a.height(), 2.0, 0.3);
  EXPECT_NEAR(double(b.width()) / a.width(), 2.0, 0.3);
}

TEST(GdiText, AverageWidthStretchesTheFont) {
  Page narrow(400, 60, Courier(18, 8));
  Page wide(400, 60, Courier(18, 16));
  gdi::TextOutW(narrow.dc, 5, 5, u"MMMMMMMMMM", 10);
  gdi::TextOutW(wide.dc, 5, 5, u"MMMMMMMMMM", 10);
  // Ten fixed-pitch characters of the asked width.
  EXPECT_NEAR(narrow.Extent(kInk).width(), 80, 12);
  EXPECT_NEAR(wide.Extent(kInk).width(), 160, 20);
}

TEST(GdiText, OpaqueBackgroundFillsTheTextCell) {
  Page page(120, 60, Courier(20));
  gdi::SetBkColor(page.dc, kBack);
  gdi::TextOutW(page.dc, 10, 15, u"    ", 4);  // spaces: the cell alone
  EXPECT_EQ(page.Extent(kInk).empty(), true);
  page.Clear();
  gdi::SetBkMode(page.dc, gdi::OPAQUE);
  gdi::TextOutW(page.dc, 10, 15, u"    ", 4);
  const Box cell = page.Extent(kBack);
  EXPECT_EQ(cell.left, 10);
  EXPECT_EQ(cell.top, 15);
  EXPECT_EQ(cell.height(), LineHeight(page.dc));
  EXPECT_GT(cell.width(), 4 * 5);
}

TEST(GdiText, DrawTextCentresASingleLine) {
  Page page(300, 100, Courier(18, 8));
  gdi::RECT rect{40, 20, 260, 80};
  const int lineHeight = LineHeight(page.dc);
  page.Clear();
  const int result = gdi::DrawTextExW(page.dc, u"CENTRE", -1, &rect,
                                      gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE, nullptr);
  // With DT_VCENTER the result is the offset from the top of the rectangle to the text's bottom.
  EXPECT_EQ(result, (60 - lineHeight) / 2 + lineHeight);
  const Box ink = page.Extent(kInk);
  EXPECT_NEAR(ink.left - rect.left, rect.right - 1 - ink.right, 3);
  EXPECT_NEAR((ink.top + ink.bottom) / 2.0, (rect.top + rect.bottom) / 2.0, lineHeight / 3.0);
}

TEST(GdiText, VerticalCentringNeedsASingleLine) {
  Page page(300, 100, Courier(18, 8));
  gdi::RECT rect{0, 30, 300, 100};
  const int lineHeight = LineHeight(page.dc);
  page.Clear();
  EXPECT_EQ(gdi::DrawTextExW(page.dc, u"x", 1, &rect, gdi::DT_CENTER | gdi::DT_VCENTER, nullptr), lineHeight);
  const Box ink = page.Extent(kInk);
  EXPECT_GE(ink.top, 30);
  EXPECT_LT(ink.bottom, 30 + lineHeight);
  EXPECT_NEAR((ink.left + ink.right) / 2.0, 150, 3);
}

TEST(GdiText, LinesStackAndTheRectangleClips) {
  Page page(200, 120, Courier(16));
  const int lineHeight = LineHeight(page.dc);
  gdi::RECT rect{10, 10, 190, 110};
  page.Clear();
  gdi::DRAWTEXTPARAMS params{sizeof(gdi::DRAWTEXTPARAMS), 0, 0, 0, 0};
  EXPECT_EQ(gdi::DrawTextExW(page.dc, u"AAA\nBBB\r\nCCC", -1, &rect, gdi::DT_LEFT, &params), 3 * lineHeight);
  EXPECT_EQ(params.uiLengthDrawn, 12u);
  const Box three = page.Extent(kInk);
  EXPECT_GT(three.height(), 2 * lineHeight);

  // A rectangle too small for the text cuts it; DT_NOCLIP lets it out.
  gdi::RECT tiny{20, 20, 30, 26};
  page.Clear();
  gdi::DrawTextExW(page.dc, u"WWWW", -1, &tiny, gdi::DT_LEFT | gdi::DT_SINGLELINE, nullptr);
  const Box cut = page.Extent(kInk);
  ASSERT_FALSE(cut.empty());
  EXPECT_GE(cut.left, 20);
  EXPECT_LE(cut.right, 29);
  EXPECT_GE(cut.top, 20);
  EXPECT_LE(cut.bottom, 25);
  page.Clear();
  gdi::DrawTextExW(page.dc, u"WWWW", -1, &tiny, gdi::DT_LEFT | gdi::DT_SINGLELINE | gdi::DT_NOCLIP, nullptr);
  EXPECT_GT(page.Extent(kInk).right, 29);
  EXPECT_EQ(gdi::DrawTextExW(page.dc, u"x", -1, nullptr, 0, nullptr), 0);
}

TEST(GdiText, DefaultFontDrawsToo) {
  Surface s(100, 40);
  EXPECT_TRUE(gdi::TextOutW(s.dc, 2, 2, u"Hello", 5));  // the stock system font, black on opaque white
  EXPECT_NE(std::count(s.bits, s.bits + 100 * 40, 0xFFFFFFFFu), 0);
  EXPECT_NE(std::count_if(s.bits, s.bits + 100 * 40, [](uint32_t w) { return (w & 0xFFFFFF) == 0; }), 0);
}

}  // namespace
