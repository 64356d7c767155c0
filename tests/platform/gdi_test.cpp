/*
 * Exercises the 2D drawing layer on in-memory Surface bitmaps. Each test builds a Page, a Surface
 * cleared to white, and draws through the gdi calls on its dc. It then checks pixels one at a time
 * through At, or as a whole through Picture, whose output is compared with strings built by Rows.
 * Selected keeps a pen or brush selected for the length of a test, then restores the old object
 * and deletes the test's own one, so nothing is deleted while still selected. The cases cover
 * exclusive right and bottom edges, clipping at the int32 limits, blits that overlap, selection
 * and deletion rules, setters, and the window hand-off through GetDC and ReleaseDC.
 */
#include "platform/gdi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/surface.h"

namespace {

// COLORREF keeps red in the low byte. The fill test below shows this: RGB(1, 2, 3) lands in memory
// as the bytes 3, 2, 1 only after DibWordFromColorRef swaps the low and high colour bytes.
constexpr gdi::COLORREF kRed = gdi::RGB(255, 0, 0);
constexpr gdi::COLORREF kBlue = gdi::RGB(0, 0, 255);
constexpr gdi::COLORREF kWhite = gdi::RGB(255, 255, 255);
constexpr gdi::COLORREF kBlack = 0;

// The pixels of a surface as a picture: '#' for `ink`, '.' for white, '?' for anything else.
std::string Picture(const Surface& s, gdi::COLORREF ink) {
  std::string out;
  for (int32_t y = 0; y < s.height; ++y) {
    // Each pixel is tested against ink before white, so ink that is itself white prints '#'. A
    // 6-wide page gives six characters and a newline per row.
    for (int32_t x = 0; x < s.width; ++x) out += s.At(x, y) == ink ? '#' : s.At(x, y) == kWhite ? '.' : '?';
    out += '\n';
  }
  return out;
}

// Cleared to white.
struct Page : Surface {
  Page(int32_t w, int32_t h) : Surface(w, h) { Fill(kWhite); }
};

// Builds the string in the layout Picture produces, so a whole bitmap compares as one string and a
// failing EXPECT_EQ prints both pictures.
std::string Rows(std::initializer_list<const char*> rows) {
  std::string out;
  for (const char* r : rows) out += std::string(r) + "\n";
  return out;
}

// Selects a pen or brush for one test and deletes it afterwards.
struct Selected {
  // SelectObject returns the object it displaces; that object is kept so the destructor can put it
  // back.
  Selected(gdi::HDC dc, gdi::HPEN pen) : dc_(dc), pen_(pen), oldPen_(gdi::SelectObject(dc, pen)) {}
  Selected(gdi::HDC dc, gdi::HBRUSH brush)
      : dc_(dc), brush_(brush), oldBrush_(gdi::SelectObject(dc, brush)) {}
  // Reselecting the old object releases the test's object from the context, and SelectObject's
  // return value, which is the test's own object, is then deleted. Deleting an object while it is
  // still selected fails, as SelectionAndDeletionRules shows.
  ~Selected() {
    if (pen_ != nullptr) gdi::DeleteObject(gdi::SelectObject(dc_, oldPen_));
    if (brush_ != nullptr) gdi::DeleteObject(gdi::SelectObject(dc_, oldBrush_));
  }
  gdi::HDC dc_;
  gdi::HPEN pen_ = nullptr, oldPen_ = nullptr;
  gdi::HBRUSH brush_ = nullptr, oldBrush_ = nullptr;
};

TEST(Gdi, ColorRefsBecomeDibWords) {
  // Bytes 0 and 2 swap and the top byte is kept: 0x12345678 becomes 0x12785634.
  EXPECT_EQ(gdi::DibWordFromColorRef(0x000000FF), 0x00FF0000u);
  EXPECT_EQ(gdi::DibWordFromColorRef(0x00FFE000), 0x0000E0FFu);
  EXPECT_EQ(gdi::DibWordFromColorRef(0x12345678), 0x12785634u);
  Page s(1, 1);
  const gdi::RECT all{0, 0, 1, 1};
  gdi::HBRUSH brush = gdi::CreateSolidBrush(gdi::RGB(1, 2, 3));
  gdi::FillRect(s.dc, &all, brush);
  gdi::DeleteObject(brush);
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.bits);
  // Reading the word's bytes from the lowest address gives blue, green, red, so the pixel's memory
  // layout is checked directly and not only through At.
  EXPECT_EQ(bytes[0], 3);  // blue first in memory
  EXPECT_EQ(bytes[1], 2);
  EXPECT_EQ(bytes[2], 1);
}

TEST(Gdi, DibSectionsAreZeroedAndSized) {
  uint32_t* bits = nullptr;
  gdi::HBITMAP b = gdi::CreateDIBSection(3, 2, &bits);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(bits, nullptr);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(bits[i], 0u);
  EXPECT_TRUE(gdi::DeleteObject(b));
  // Zero, negative and oversized sizes must all fail. The 100000 x 100000 case asks for 4e10 bytes
  // of pixels, and INT32_MAX squared overflows any 32-bit product.
  for (auto [w, h] : {std::pair{0, 1}, {1, 0}, {-1, 5}, {100000, 100000}, {INT32_MAX, INT32_MAX}}) {
    // bits is pointed somewhere non-null first, so the following check proves that a failed call
    // writes nullptr back rather than leaving the pointer untouched.
    bits = reinterpret_cast<uint32_t*>(&b);
    EXPECT_EQ(gdi::CreateDIBSection(w, h, &bits), nullptr);
    EXPECT_EQ(bits, nullptr);
  }
}

TEST(Gdi, FillRectLeavesOutRightAndBottom) {
  Page s(6, 5);
  gdi::HBRUSH brush = gdi::CreateSolidBrush(kRed);
  // Right 4 and bottom 3 are excluded, so r covers columns 1..3 and rows 1..2, a 3 x 2 block.
  const gdi::RECT r{1, 1, 4, 3};
  EXPECT_EQ(gdi::FillRect(s.dc, &r, brush), 1);
  EXPECT_EQ(Picture(s, kRed), Rows({"......", ".###..", ".###..", "......", "......"}));
  // Empty, inverted and far-off rectangles draw nothing.
  for (gdi::RECT empty :
       {gdi::RECT{3, 3, 3, 5}, gdi::RECT{4, 4, 2, 2}, gdi::RECT{INT32_MIN, 4, INT32_MAX, 4}}) {
    // Each case starts from a white page so the red left by the earlier fill cannot hide a
    // failure.
    s.Fill(kWhite);
    // The third case has zero height but spans the whole int32 range across, so any width taken as
    // right minus left in 32 bits would overflow.
    gdi::FillRect(s.dc, &empty, brush);
    EXPECT_EQ(Picture(s, kRed), Rows({"......", "......", "......", "......", "......"}));
  }
  // A rectangle far larger than the bitmap fills all of it without overflow.
  const gdi::RECT huge{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  gdi::FillRect(s.dc, &huge, brush);
  EXPECT_EQ(Picture(s, kRed), Rows({"######", "######", "######", "######", "######"}));
  gdi::DeleteObject(brush);
  // The stock NULL_BRUSH is accepted but paints nothing, so the pixel inside r stays white.
  gdi::HBRUSH hollow = gdi::GetStockBrush(gdi::NULL_BRUSH);
  s.Fill(kWhite);
  gdi::FillRect(s.dc, &r, hollow);
  EXPECT_EQ(s.At(2, 2), kWhite);
  // A null rectangle or a null brush handle returns 0, where a drawn fill returned 1.
  EXPECT_EQ(gdi::FillRect(s.dc, nullptr, hollow), 0);
  EXPECT_EQ(gdi::FillRect(s.dc, &r, nullptr), 0);
}

TEST(Gdi, RectangleOutlinesWithThePenAndFillsWithTheBrush) {
  Page s(7, 6);
  Selected pen(s.dc, gdi::CreatePen(gdi::PS_SOLID, 1, kBlue));
  Selected brush(s.dc, gdi::CreateSolidBrush(kRed));
  // With a 1-pixel pen the outline covers columns 1..5 and rows 1..4, and the brush fills the
  // inside, columns 2..4 and rows 2..3.
  EXPECT_TRUE(gdi::Rectangle(s.dc, 1, 1, 6, 5));
  EXPECT_EQ(s.At(1, 1), kBlue);
  EXPECT_EQ(s.At(5, 4), kBlue);  // the outline's last column and row are right - 1, bottom - 1
  EXPECT_EQ(s.At(6, 4), kWhite);
  EXPECT_EQ(s.At(5, 5), kWhite);
  for (int x = 2; x <= 4; ++x) {
    for (int y = 2; y <= 3; ++y) EXPECT_EQ(s.At(x, y), kRed) << x << "," << y;
  }
  // Coordinates in either order draw the same rectangle.
  Page t(7, 6);
  Selected pen2(t.dc, gdi::CreatePen(gdi::PS_SOLID, 1, kBlue));
  Selected brush2(t.dc, gdi::CreateSolidBrush(kRed));
  // The swapped corners must normalise to the same box. The pictures compare the red fill, and the
  // blue outline shows as '?' in both.
  gdi::Rectangle(t.dc, 6, 5, 1, 1);
  EXPECT_EQ(Picture(t, kRed), Picture(s, kRed));
}

TEST(Gdi, LineToLeavesOutItsEndPoint) {
  Page s(10, 8);
  Selected pen(s.dc, gdi::CreatePen(gdi::PS_SOLID, 1, kBlack));
  // previous starts at (-1, -1), so reading back (0, 0) shows that a fresh context's current
  // position is the origin.
  gdi::POINT previous{-1, -1};
  EXPECT_TRUE(gdi::MoveToEx(s.dc, 1, 1, &previous));
  EXPECT_EQ(previous.x, 0);
  EXPECT_EQ(previous.y, 0);
  EXPECT_TRUE(gdi::LineTo(s.dc, 8, 1));  // across, leaving out (8, 1)
  EXPECT_TRUE(gdi::LineTo(s.dc, 8, 6));  // then down from (8, 1), which it draws
  gdi::MoveToEx(s.dc, 1, 3, nullptr);
  // Draws (1,3), (2,4), (3,5) and (4,6), leaving out the end point (5,7).
  gdi::LineTo(s.dc, 5, 7);  // diagonal
  EXPECT_EQ(Picture(s, kBlack), Rows({
                                    "..........",
                                    ".########.",
                                    "........#.",
                                    ".#......#.",
                                    "..#.....#.",
                                    "...#....#.",
                                    "....#.....",
                                    "..........",
                                }));
  // The current position after the last LineTo is its end point (5, 7), even though that pixel was
  // not drawn.
  gdi::MoveToEx(s.dc, 0, 0, &previous);
  EXPECT_EQ(previous.x, 5);
  EXPECT_EQ(previous.y, 7);
}

TEST(Gdi, ThinLinesInEveryDirectionFollowTheExactLine) {
  // Every line between points of a 9 x 9 grid inside a 12 x 12 bitmap: the start is drawn,
  // the end is not, one pixel per step along the longer axis, each within half a pixel of
  // the exact line across it.
  Page s(12, 12);
  Selected pen(s.dc, gdi::CreatePen(gdi::PS_SOLID, 1, kBlack));
  for (int a = 0; a < 81; ++a) {
    for (int b = 0; b < 81; ++b) {
      // a and b number the 81 grid points row by row: a = 10 gives x0 = 1 + 10 % 9 = 2 and y0 = 1
      // + 10 / 9 = 2.
      const int x0 = 1 + a % 9, y0 = 1 + a / 9, x1 = 1 + b % 9, y1 = 1 + b / 9;
      if (a == b) continue;
      s.Fill(kWhite);
      gdi::MoveToEx(s.dc, x0, y0, nullptr);
      gdi::LineTo(s.dc, x1, y1);
      ASSERT_EQ(s.At(x0, y0), kBlack) << x0 << "," << y0 << " -> " << x1 << "," << y1;
      ASSERT_EQ(s.At(x1, y1), kWhite) << x0 << "," << y0 << " -> " << x1 << "," << y1;
      int drawn = 0;
      for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
          if (s.At(x, y) != kBlack) continue;
          ++drawn;
          // The major axis is the longer one, and ties go to x. For (1,1)->(5,3), pixel (3,2) has
          // t = 0.5 and its exact y is 1 + 0.5 * 2 = 2, so across is 0.
          const bool xMajor = std::abs(x1 - x0) >= std::abs(y1 - y0);
          const double t = xMajor ? double(x - x0) / (x1 - x0) : double(y - y0) / (y1 - y0);
          const double across = xMajor ? y0 + t * (y1 - y0) - y : x0 + t * (x1 - x0) - x;
          // t < 1 rejects the end pixel, and the <= 0.5 bound allows either pixel when the exact
          // line passes half-way between two.
          EXPECT_TRUE(t >= 0 && t < 1 && std::abs(across) <= 0.5) << x << "," << y;
        }
      }
      // One pixel per step along the major axis: the (1,1)->(5,3) line has exactly four.
      ASSERT_EQ(drawn, std::max(std::abs(x1 - x0), std::abs(y1 - y0)));
    }
  }
}

TEST(Gdi, LinesFromFarOffTheBitmapDrawOnlyTheirVisiblePart) {
  Page s(8, 6);
  Selected pen(s.dc, gdi::CreatePen(gdi::PS_SOLID, 1, kBlack));
  // Endpoints at the int32 limits make any 32-bit difference overflow. Only the visible part may
  // appear: row 2 across, column 5 down, and the pixels (x, x) of the diagonal.
  gdi::MoveToEx(s.dc, INT32_MIN, 2, nullptr);
  gdi::LineTo(s.dc, INT32_MAX, 2);
  gdi::MoveToEx(s.dc, 5, INT32_MAX, nullptr);
  gdi::LineTo(s.dc, 5, INT32_MIN);
  gdi::MoveToEx(s.dc, INT32_MIN, INT32_MIN, nullptr);
  gdi::LineTo(s.dc, INT32_MAX, INT32_MAX);  // the diagonal through the origin
  EXPECT_EQ(Picture(s, kBlack),
            Rows({"#....#..", ".#...#..", "########", "...#.#..", "....##..", ".....#.."}));
}

TEST(Gdi, WidePensCoverTheirCentreLine) {
  Page s(20, 12);
  // A width-3 pen from (3,5) to (16,5) must cover rows 4..6 over columns 4..15. The end columns
  // are not checked, and rows 1 and 9 must stay white.
  Selected pen(s.dc, gdi::CreatePen(gdi::PS_SOLID, 3, kBlue));
  gdi::MoveToEx(s.dc, 3, 5, nullptr);
  gdi::LineTo(s.dc, 16, 5);
  for (int x = 4; x <= 15; ++x) {
    for (int y = 4; y <= 6; ++y) EXPECT_EQ(s.At(x, y), kBlue) << x << "," << y;
    EXPECT_EQ(s.At(x, 1), kWhite);
    EXPECT_EQ(s.At(x, 9), kWhite);
  }
}

TEST(Gdi, PolygonClosesAndFillsWithTheAlternateRule) {
  Page s(8, 7);
  {
    // With NULL_PEN only the fill draws, and it keeps the exclusive right and bottom edge: the
    // square (1,1)-(5,5) fills columns 1..4 and rows 1..4.
    Selected pen(s.dc, gdi::GetStockPen(gdi::NULL_PEN));
    Selected brush(s.dc, gdi::CreateSolidBrush(kRed));
    const gdi::POINT square[] = {{1, 1}, {5, 1}, {5, 5}, {1, 5}};
    EXPECT_TRUE(gdi::Polygon(s.dc, square, 4));
  }
  // The scoped Selected objects have already restored the default pen and brush here and deleted
  // their own.
  EXPECT_EQ(Picture(s, kRed),
            Rows({"........", ".####...", ".####...", ".####...", ".####...", "........", "........"}));

  // The same square with a pen: the closed outline through every vertex, filled inside.
  s.Fill(kWhite);
  // With a pen, the outline passes through the vertex (5,5), so it spans columns and rows 1..5,
  // one more than the fill, and the red inside reads as '?' against blue.
  Selected pen(s.dc, gdi::CreatePen(gdi::PS_SOLID, 1, kBlue));
  Selected brush(s.dc, gdi::CreateSolidBrush(kRed));
  const gdi::POINT square[] = {{1, 1}, {5, 1}, {5, 5}, {1, 5}};
  gdi::Polygon(s.dc, square, 4);
  EXPECT_EQ(Picture(s, kBlue),
            Rows({"........", ".#####..", ".#???#..", ".#???#..", ".#???#..", ".#####..", "........"}));
  EXPECT_EQ(s.At(3, 3), kRed);
  // Polygon fails for a single point or for a null point array.
  EXPECT_FALSE(gdi::Polygon(s.dc, square, 1));
  EXPECT_FALSE(gdi::Polygon(s.dc, nullptr, 4));
}

TEST(Gdi, PolygonLeavesTheCentreOfAStarEmpty) {
  Page s(41, 41);
  Selected pen(s.dc, gdi::GetStockPen(gdi::NULL_PEN));
  Selected brush(s.dc, gdi::CreateSolidBrush(kRed));
  // A pentagram: its centre is wound twice, which the alternate rule leaves unfilled.
  const gdi::POINT star[] = {{20, 0}, {32, 40}, {0, 14}, {40, 14}, {8, 40}};
  gdi::Polygon(s.dc, star, 5);
  // The five edges cross the inner pentagon around this point, so alternate fill leaves it white
  // while the star's points are red.
  EXPECT_EQ(s.At(20, 22), kWhite);
  EXPECT_EQ(s.At(20, 6), kRed);    // the top point
  EXPECT_EQ(s.At(4, 15), kRed);    // the left point
  EXPECT_EQ(s.At(2, 30), kWhite);  // outside
}

TEST(Gdi, PolylineStaysOpenAndLeavesOutTheLastPoint) {
  Page s(7, 6);
  // A width of 0 is accepted and draws one pixel wide, as the picture shows.
  Selected pen(s.dc, gdi::CreatePen(gdi::PS_SOLID, 0, kBlack));
  const gdi::POINT points[] = {{1, 1}, {5, 1}, {5, 4}, {1, 4}};
  EXPECT_TRUE(gdi::Polyline(s.dc, points, 4));
  // Segments (1,1)->(5,1)->(5,4)->(1,4): each segment draws its start, and only the final point
  // (1,4) is left out, so the bottom row runs across columns 2..5.
  EXPECT_EQ(Picture(s, kBlack), Rows({".......", ".#####.", ".....#.", ".....#.", "..####.", "......."}));
  // A single point is not a polyline and fails.
  EXPECT_FALSE(gdi::Polyline(s.dc, points, 1));
}

TEST(Gdi, NullPenDrawsNoOutline) {
  Page s(6, 6);
  Selected pen(s.dc, gdi::CreatePen(gdi::PS_NULL, 1, kBlack));
  gdi::MoveToEx(s.dc, 0, 2, nullptr);
  // The line even runs one past the right edge, at x = 6, yet with PS_NULL the page stays white.
  gdi::LineTo(s.dc, 6, 2);
  EXPECT_EQ(Picture(s, kBlack), Rows({"......", "......", "......", "......", "......", "......"}));
}

TEST(Gdi, BitBltCopiesAllFourBytesAndClips) {
  Page from(4, 3);
  Page to(5, 4);
  // Word i carries i in both its top and bottom bytes, so word 5 is 0x05000005; a copy that
  // dropped or rewrote the top byte would fail the equality.
  for (int i = 0; i < 12; ++i) from.bits[i] = 0x01000000u * uint32_t(i) + uint32_t(i);
  to.Fill(0);
  EXPECT_TRUE(gdi::BitBlt(to.dc, 1, 1, 4, 3, from.dc, 0, 0, gdi::SRCCOPY));
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(to.bits[(y + 1) * 5 + x + 1], from.bits[y * 4 + x]);
  }
  // Pixel (0,0) lies outside the destination box that starts at (1,1).
  EXPECT_EQ(to.bits[0], 0u);

  // Negative positions and sizes beyond either bitmap copy only what lies on both.
  to.Fill(0);
  // A destination x of -1 shifts the source as well, so to's (x, y) takes from's (x + 1, y - 1).
  // Thus (0,2) gets (1,1) and (2,3) gets (3,2), while (3,3) would need from's x = 4, past its
  // edge, and stays 0.
  EXPECT_TRUE(gdi::BitBlt(to.dc, -1, 2, 100, 100, from.dc, 0, 1, gdi::SRCCOPY));
  EXPECT_EQ(to.bits[2 * 5 + 0], from.bits[1 * 4 + 1]);
  EXPECT_EQ(to.bits[3 * 5 + 2], from.bits[2 * 4 + 3]);
  EXPECT_EQ(to.bits[3 * 5 + 3], 0u);
  to.Fill(0);
  // A source at (-2,-1) shifts the other way: to's (2,1) takes from's (0,0), and to's (0,0) would
  // read (-2,-1), so it stays 0.
  EXPECT_TRUE(gdi::BitBlt(to.dc, 0, 0, 5, 4, from.dc, -2, -1, gdi::SRCCOPY));
  EXPECT_EQ(to.bits[1 * 5 + 2], from.bits[0]);
  EXPECT_EQ(to.bits[0], 0u);
  // No pixel lies on both bitmaps at these limits, yet the call still reports success.
  EXPECT_TRUE(
      gdi::BitBlt(to.dc, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX, from.dc, INT32_MIN, 0, gdi::SRCCOPY));

  EXPECT_FALSE(gdi::BitBlt(to.dc, 0, 0, 1, 1, from.dc, 0, 0, 0x00EE0086));  // SRCPAINT
  EXPECT_FALSE(gdi::BitBlt(nullptr, 0, 0, 1, 1, from.dc, 0, 0, gdi::SRCCOPY));
  // A context made from nullptr holds no bitmap pixels to read, so blitting from it fails.
  gdi::HDC empty = gdi::CreateCompatibleDC(nullptr);
  EXPECT_FALSE(gdi::BitBlt(to.dc, 0, 0, 1, 1, empty, 0, 0, gdi::SRCCOPY));
  gdi::DeleteDC(empty);
}

TEST(Gdi, BitBltWithinOneBitmapHandlesOverlap) {
  // Each offset makes the 3 x 3 block at (1,1) overlap its destination. The result must match a
  // copy taken before any write, whatever direction the offset points.
  for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {2, 1}, {-1, -1}}) {
    Page s(6, 5);
    std::vector<uint32_t> before(30);
    // Every pixel gets a distinct value i + 1, so a pixel read after it was already overwritten
    // shows up as a mismatch.
    for (int i = 0; i < 30; ++i) before[i] = s.bits[i] = uint32_t(i + 1);
    ASSERT_TRUE(gdi::BitBlt(s.dc, 1 + dx, 1 + dy, 3, 3, s.dc, 1, 1, gdi::SRCCOPY));
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(s.bits[(1 + dy + y) * 6 + 1 + dx + x], before[(1 + y) * 6 + 1 + x]) << dx << "," << dy;
      }
    }
  }
}

TEST(Gdi, StretchBltTakesTheNearestPixel) {
  Page from(2, 2);
  for (int i = 0; i < 4; ++i) from.bits[i] = uint32_t(i + 1);
  Page to(5, 4);
  to.Fill(0);
  // 2 x 2 onto 4 x 4: every source pixel becomes a 2 x 2 block.
  EXPECT_TRUE(gdi::StretchBlt(to.dc, 0, 0, 4, 4, from.dc, 0, 0, 2, 2, gdi::SRCCOPY));
  const uint32_t expected[4][5] = {{1, 1, 2, 2, 0}, {1, 1, 2, 2, 0}, {3, 3, 4, 4, 0}, {3, 3, 4, 4, 0}};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(to.bits[y * 5 + x], expected[y][x]) << x << "," << y;
  }
  // A source window reaching outside the bitmap leaves those destination pixels alone.
  to.Fill(0);
  // Each of the two source columns maps onto two destination columns. Columns 0..1 come from x =
  // -1, outside the bitmap, and stay 0; columns 2..3 come from (0,0), which holds 1.
  EXPECT_TRUE(gdi::StretchBlt(to.dc, 0, 0, 4, 2, from.dc, -1, 0, 2, 1, gdi::SRCCOPY));
  EXPECT_EQ(to.bits[0], 0u);
  EXPECT_EQ(to.bits[1], 0u);
  EXPECT_EQ(to.bits[2], 1u);
  EXPECT_EQ(to.bits[3], 1u);
  // Shrinking 2 x 2 onto 1 x 1 takes the pixel under the centre.
  to.Fill(0);
  EXPECT_TRUE(gdi::StretchBlt(to.dc, 0, 0, 1, 1, from.dc, 0, 0, 2, 2, gdi::SRCCOPY));
  // bits[3], source pixel (1,1), holds 4.
  EXPECT_EQ(to.bits[0], 4u);
  // A zero destination width fails, and so does stretching a context onto itself.
  EXPECT_FALSE(gdi::StretchBlt(to.dc, 0, 0, 0, 1, from.dc, 0, 0, 2, 2, gdi::SRCCOPY));
  EXPECT_FALSE(gdi::StretchBlt(to.dc, 0, 0, 1, 1, to.dc, 0, 0, 2, 2, gdi::SRCCOPY));
}

TEST(Gdi, SelectionAndDeletionRules) {
  Page s(2, 2);
  gdi::HPEN a = gdi::CreatePen(gdi::PS_SOLID, 1, kRed);
  gdi::HPEN b = gdi::CreatePen(gdi::PS_SOLID, 1, kBlue);
  // A fresh context starts with the stock black pen, which SelectObject hands back.
  EXPECT_EQ(gdi::SelectObject(s.dc, a), gdi::GetStockPen(gdi::BLACK_PEN));
  EXPECT_FALSE(gdi::DeleteObject(a));  // still selected
  EXPECT_EQ(gdi::SelectObject(s.dc, b), a);
  EXPECT_TRUE(gdi::DeleteObject(a));
  // Selecting a null pen fails with nullptr and leaves b selected, which is why b is swapped out
  // below before it can be deleted.
  EXPECT_EQ(gdi::SelectObject(s.dc, static_cast<gdi::HPEN>(nullptr)), nullptr);
  EXPECT_TRUE(gdi::DeleteObject(gdi::GetStockPen(gdi::NULL_PEN)));  // stock: left alone
  EXPECT_FALSE(gdi::DeleteObject(static_cast<gdi::HPEN>(nullptr)));

  // A bitmap lives in one context at a time.
  gdi::HDC other = gdi::CreateCompatibleDC(s.dc);
  // s.bitmap is already selected into s.dc, so a second context cannot take it, and it cannot be
  // deleted while held.
  EXPECT_EQ(gdi::SelectObject(other, s.bitmap), nullptr);
  EXPECT_FALSE(gdi::DeleteObject(s.bitmap));
  // The new context already held the stock default bitmap, so selecting it again returns that same
  // bitmap.
  gdi::HBITMAP empty = gdi::SelectObject(other, gdi::GetStockBitmap(gdi::DEFAULT_BITMAP));
  EXPECT_EQ(empty, gdi::GetStockBitmap(gdi::DEFAULT_BITMAP));
  EXPECT_FALSE(gdi::Rectangle(other, 0, 0, 2, 2));  // no pixels to draw on
  gdi::DeleteDC(other);

  // Deleting the context frees the hold on what was selected, not the objects themselves.
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  gdi::SelectObject(dc, b);
  // Deleting dc succeeds with b still selected in it; b stays selected in s.dc until the stock
  // black pen replaces it, and only then can it be deleted.
  EXPECT_TRUE(gdi::DeleteDC(dc));
  gdi::SelectObject(s.dc, gdi::GetStockPen(gdi::BLACK_PEN));
  EXPECT_TRUE(gdi::DeleteObject(b));
  EXPECT_FALSE(gdi::DeleteDC(nullptr));
}

TEST(Gdi, SettersReturnThePreviousValue) {
  Page s(1, 1);
  // A fresh context starts OPAQUE, with a white background and black text, and each setter returns
  // the value it replaces.
  EXPECT_EQ(gdi::SetBkMode(s.dc, gdi::TRANSPARENT), gdi::OPAQUE);
  // An unknown mode such as 7 returns 0 and leaves the mode unchanged, as the following call's
  // TRANSPARENT result shows.
  EXPECT_EQ(gdi::SetBkMode(s.dc, 7), 0);
  EXPECT_EQ(gdi::SetBkMode(s.dc, gdi::OPAQUE), gdi::TRANSPARENT);
  EXPECT_EQ(gdi::SetBkColor(s.dc, kRed), kWhite);
  EXPECT_EQ(gdi::SetBkColor(s.dc, kBlue), kRed);
  EXPECT_EQ(gdi::SetTextColor(s.dc, kRed), kBlack);
  EXPECT_EQ(gdi::SetTextColor(s.dc, kBlue), kRed);
  // A null context yields 0 for the mode and CLR_INVALID for both colours.
  EXPECT_EQ(gdi::SetBkMode(nullptr, gdi::OPAQUE), 0);
  EXPECT_EQ(gdi::SetBkColor(nullptr, kRed), gdi::CLR_INVALID);
  EXPECT_EQ(gdi::SetTextColor(nullptr, kRed), gdi::CLR_INVALID);
}

TEST(Gdi, TextNeedsAnApplicationForItsFonts) {
  // This program makes no Qt application: text draws nothing and says so.
  Page s(40, 20);
  gdi::RECT r{0, 0, 40, 20};
  EXPECT_FALSE(gdi::TextOutW(s.dc, 0, 0, u"x", 1));
  EXPECT_EQ(gdi::DrawTextExW(s.dc, u"x", -1, &r, gdi::DT_SINGLELINE, nullptr), 0);
  // Every word still equals white's DIB word, so the failed calls drew nothing at all.
  for (int i = 0; i < 40 * 20; ++i) EXPECT_EQ(s.bits[i], gdi::DibWordFromColorRef(kWhite));
}

// A window that is an image, counting how often it was asked to repaint.
class ImageWindow : public gdi::Window {
 public:
  ImageWindow() : surface(3, 3) {}
  // Counts each GetDC. ReleaseDC counts a repaint only when it gets back this window's own
  // context.
  gdi::HDC AcquireDC() override {
    ++acquired;
    return surface.dc;
  }
  void ReleaseDC(gdi::HDC dc) override { repaints += dc == surface.dc; }
  Page surface;
  int acquired = 0;
  int repaints = 0;
};

TEST(Gdi, WindowsHandOutTheirImageAndRepaint) {
  ImageWindow window;
  // GetDC and ReleaseDC go through the window's overrides, one call each, and ReleaseDC reports
  // success as 1.
  gdi::HDC dc = gdi::GetDC(&window);
  EXPECT_EQ(dc, window.surface.dc);
  EXPECT_EQ(gdi::ReleaseDC(&window, dc), 1);
  EXPECT_EQ(window.acquired, 1);
  EXPECT_EQ(window.repaints, 1);
  // With no window, GetDC gives nullptr and ReleaseDC gives 0.
  EXPECT_EQ(gdi::GetDC(nullptr), nullptr);
  EXPECT_EQ(gdi::ReleaseDC(nullptr, dc), 0);
}

}  // namespace
