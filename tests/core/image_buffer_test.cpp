/*
 * Exercises the image buffer API: creation and its refusals, the memory block layout behind a
 * handle, gamma decode tables, channel expansion to RGBA, the four wrap modes under nearest and
 * bilinear sampling, pixel range copies, cloning and screen capture, plus the key-state queries.
 * Images come from the Image wrapper, which destroys its handle at scope end. Grey float rows
 * whose texels hold their own indices let each sample show which texel was addressed. Desc gives
 * every channel one gamma tag and a border of -1, -2, -3, -4, so a border read is easy to
 * recognise. Only the key test touches shared state, and it resets the key table first and last.
 */
#include "core/image_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/engine_object.h"
#include "platform/gdi.h"
#include "platform/keys.h"
#include "tests/platform/surface.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Gamma is a fixed-point tag where 10000 stands for an exponent of 1, as the capture tests show
// 2.2 becoming 22000. The border values are distinct negatives, so a border read can't be mistaken
// for a texel.
T_ImageDesc Desc(uint32_t w, uint32_t h, T_PixelFormat format, uint32_t gamma = 10000) {
  return {w, h, format, {gamma, gamma, gamma, gamma}, {-1.0f, -2.0f, -3.0f, -4.0f}};
}

// An image that frees itself.
struct Image {
  // A failed create is recorded but not fatal and leaves handle null. The destructor then skips
  // Image_Destroy, so tests that go on must check handle themselves.
  explicit Image(const T_ImageDesc& desc) { EXPECT_EQ(Image_Create(&handle, &desc), kStatusOk); }
  ~Image() {
    if (handle != nullptr) Image_Destroy(handle);
  }
  T_ImageBuffer* handle = nullptr;
};

// A failing status is recorded as a test failure, but the zeroed colour is still returned, so
// later expectations see zeros.
T_Vector4f Nearest(const T_ImageBuffer* image, float u, float v, T_ImageWrapMode wu = kWrapRepeat,
                   T_ImageWrapMode wv = kWrapRepeat) {
  T_Vector4f out{};
  EXPECT_EQ(Image_SampleNearest(image, &out, u, v, wu, wv), kStatusOk);
  return out;
}

void ExpectColor(const T_Vector4f& c, float r, float g, float b, float a) {
  EXPECT_EQ(c.x, r);
  EXPECT_EQ(c.y, g);
  EXPECT_EQ(c.z, b);
  EXPECT_EQ(c.w, a);
}

// Reads the object header at the start of the block Obj_Block returns. sizeLow is the block size's
// low 32 bits, which the layout test compares with fixed fields plus tables plus pixels.
uint32_t BlockSize(const T_ImageBuffer* image) {
  T_ObjHeader header;
  std::memcpy(&header, Obj_Block(image), sizeof header);
  return header.sizeLow;
}

// A row of `n` grey float texels whose values are their indices, so a sample tells which
// texel was read; the border colour is -1.
struct IndexRow {
  // A vertical row is a 1 × n column, so the same values test the v axis. Count 0 in
  // Image_WritePixels writes every pixel from index 0.
  explicit IndexRow(uint32_t n, bool vertical = false)
      : image(Desc(vertical ? 1 : n, vertical ? n : 1, kPixelGreyF32)) {
    std::vector<float> values(n);
    for (uint32_t i = 0; i < n; ++i) values[i] = float(i);
    EXPECT_EQ(Image_WritePixels(image.handle, values.data(), 0, 0), kStatusOk);
  }
  Image image;
};

// C++ % keeps the dividend's sign, so the extra + n and the second % bring negatives into 0..n-1:
// FloorMod(-1, 4) is (-1 + 4) % 4 = 3.
int64_t FloorMod(int64_t a, int64_t n) { return ((a % n) + n) % n; }

// Independent statement of the addressing modes, as a function of the texel coordinate.
int64_t ExpectedTexel(int64_t x, int64_t n, T_ImageWrapMode mode) {
  switch (mode) {
    case kWrapRepeat: return FloorMod(x, n);
    case kWrapMirror: {
      // Mirror repeats with period 2n and reflects the second half. For n = 4, x = 4 gives p = 4
      // and texel 2·4 - 1 - 4 = 3, while x = -1 gives p = 7 and texel 0.
      const int64_t p = FloorMod(x, 2 * n);
      return p < n ? p : 2 * n - 1 - p;
    }
    case kWrapClamp: return std::clamp<int64_t>(x, 0, n - 1);
    // Every mode other than the first three is treated as border here. The tests pass only
    // kWrapBorder into this branch.
    default: return x >= 0 && x < n ? x : -1;  // border colour
  }
}

TEST(ImageCreate, RefusesBadArguments) {
  struct Case {
    uint32_t w, h;
    T_PixelFormat format;
    T_EngineStatus status;
  };
  const Case cases[] = {
      {0, 4, kPixelRgba8, kImageStatusBadSize},
      {4, 0, kPixelRgba8, kImageStatusBadSize},
      {4, 4, 0x04200000, kImageStatusBadFormat},  // float marker missing
      {4, 4, 0x04080101, kImageStatusBadFormat},
      {4, 4, 0x02080000, kImageStatusBadFormat},
      {4, 4, 0, kImageStatusBadFormat},
      // Beyond the header's 32-bit size, also where a 32-bit product would wrap to little.
      {65536, 65536, kPixelRgba8, kImageStatusNoMemory},
      {0x80000001, 2, kPixelGrey8, kImageStatusNoMemory},
      {0xFFFFFFFF, 0xFFFFFFFF, kPixelRgbaF32, kImageStatusNoMemory},
      {0x10000, 0x10000, kPixelGrey8, kImageStatusNoMemory},
  };
  // Each case starts from a null pointer, so the check below shows that a failed create leaves no
  // handle behind.
  for (const Case& c : cases) {
    T_ImageBuffer* image = nullptr;
    const T_ImageDesc desc = Desc(c.w, c.h, c.format);
    EXPECT_EQ(Image_Create(&image, &desc), c.status) << c.w << " x " << c.h << " " << std::hex << c.format;
    EXPECT_EQ(image, nullptr);
  }
  const T_ImageDesc desc = Desc(1, 1, kPixelRgba8);
  T_ImageBuffer* image = nullptr;
  // A null output or a null descriptor gives the plain invalid-argument status, distinct from the
  // image-specific size and format codes.
  EXPECT_EQ(Image_Create(nullptr, &desc), kStatusInvalid);
  EXPECT_EQ(Image_Create(&image, nullptr), kStatusInvalid);
}

TEST(ImageCreate, BlockHoldsTablesThenPixelsForEveryFormat) {
  struct Case {
    T_PixelFormat format;
    uint32_t bytesPerPixel;
    uint32_t tableBytes;
  };
  // Table bytes equal channels × 2^bits × 4: Rgb8 is 3 × 256 × 4 = 3072 and Rgba16 is 4 × 65536 ×
  // 4 = 1048576. Float formats carry no table.
  const Case cases[] = {
      {kPixelGrey8, 1, 1024}, {kPixelGrey16, 2, 262144},  {kPixelGreyF32, 4, 0},
      {kPixelRgb8, 3, 3072},  {kPixelRgb16, 6, 786432},   {kPixelRgbF32, 12, 0},
      {kPixelRgba8, 4, 4096}, {kPixelRgba16, 8, 1048576}, {kPixelRgbaF32, 16, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PixelFormat_IsInvalid(c.format), 0);
    EXPECT_EQ(PixelFormat_BytesPerPixel(c.format), int(c.bytesPerPixel));
    EXPECT_EQ(PixelFormat_RowBytes(c.format, 5), 5u * c.bytesPerPixel);
    Image image(Desc(5, 3, c.format, 22000));
    ASSERT_NE(image.handle, nullptr);
    // For Rgba8 at 5 × 3, the block is kImageFixedSize + 4096 table bytes + 15 pixels × 4 =
    // kImageFixedSize + 4156.
    EXPECT_EQ(BlockSize(image.handle), kImageFixedSize + c.tableBytes + 15 * c.bytesPerPixel);

    // The relative pointers: tables right after the fixed fields, pixels after the tables
    // (a float image's pixels start right after the fixed fields).
    const auto* block = static_cast<const uint8_t*>(Obj_Block(image.handle));
    T_RelPtr tables, pixels;
    // Each relative pointer counts from its own field's position, so field offset plus stored
    // offset gives an absolute offset into the block.
    std::memcpy(&tables, block + 68, sizeof tables);
    std::memcpy(&pixels, block + 76, sizeof pixels);
    EXPECT_EQ(68 + tables.offset, kImageFixedSize);
    EXPECT_EQ(76 + pixels.offset, kImageFixedSize + c.tableBytes);
    uint32_t bpp;
    std::memcpy(&bpp, block + 64, sizeof bpp);
    EXPECT_EQ(bpp, c.bytesPerPixel);

    const T_ImageDesc expected = Desc(5, 3, c.format, 22000);
    T_ImageDesc back{};
    EXPECT_EQ(Image_GetDesc(image.handle, &back), kStatusOk);
    // The descriptor round-trips byte for byte, gamma tags and border included.
    EXPECT_EQ(std::memcmp(&back, &expected, sizeof back), 0);
  }
  EXPECT_EQ(PixelFormat_IsInvalid(0x04200000), 1);
}

TEST(ImageGamma, TablesMatchTheStoredConstantsToTheBit) {
  struct Case {
    T_PixelFormat format;
    uint32_t gamma;
    uint32_t stored;  // channel value
    uint32_t bits;    // expected float bits
  };
  const Case cases[] = {
      {kPixelRgba8, 22000, 255, 0x3F800001},  // 1.0000001: slightly above 1
      {kPixelRgba8, 22000, 128, 0x3E60C9C9},  // 0.21952
      {kPixelRgba8, 22000, 1, 0x36AA5B90},      {kPixelRgba8, 10000, 51, 0x3E4CCCCE},  // 0.20000002
      {kPixelRgba8, 10000, 255, 0x3F800000},                                           // exactly 1
      {kPixelRgba8, 18000, 200, 0x3F25518F},    {kPixelRgba8, 0, 0, 0x3F800000},  // gamma 0: every entry 1
      {kPixelRgba8, 0, 77, 0x3F800000},         {kPixelRgba16, 10000, 65535, 0x3F800000},
      {kPixelRgba16, 22000, 32768, 0x3E5EDE52},
  };
  for (const Case& c : cases) {
    Image image(Desc(1, 1, c.format, c.gamma));
    // The format's third byte selects whether 8-bit or 16-bit sample arrays are written here.
    if ((c.format >> 16 & 0xFF) == 8) {
      const uint8_t px[4] = {uint8_t(c.stored), uint8_t(c.stored), uint8_t(c.stored), uint8_t(c.stored)};
      // Count 1 writes the single pixel. Every channel gets the same stored value, so all four
      // decode through their own tables to the same bits.
      Image_WritePixels(image.handle, px, 0, 1);
    } else {
      const uint16_t px[4] = {uint16_t(c.stored), uint16_t(c.stored), uint16_t(c.stored), uint16_t(c.stored)};
      Image_WritePixels(image.handle, px, 0, 1);
    }
    const T_Vector4f s = Nearest(image.handle, 0.5f, 0.5f);
    // Alpha has a table of its own and decodes like the colour channels.
    for (float channel : {s.x, s.y, s.z, s.w}) {
      // Bits are compared rather than values, so a table entry off by one ulp fails.
      EXPECT_EQ(std::bit_cast<uint32_t>(channel), c.bits) << "gamma " << c.gamma << " value " << c.stored;
    }
  }
}

TEST(ImageGamma, EachChannelUsesItsOwnExponent) {
  // The per-channel tags 10000, 22000, 0, 10000 with stored values 51, 128, 9, 255 reproduce
  // single-channel cases. Blue at gamma 0 reads 1 whatever its value, and alpha at 10000 with 255
  // is exactly 1.
  const T_ImageDesc desc{1, 1, kPixelRgba8, {10000, 22000, 0, 10000}, {0, 0, 0, 0}};
  Image image(desc);
  const uint8_t px[4] = {51, 128, 9, 255};
  Image_WritePixels(image.handle, px, 0, 1);
  const T_Vector4f s = Nearest(image.handle, 0.5f, 0.5f);
  EXPECT_EQ(std::bit_cast<uint32_t>(s.x), 0x3E4CCCCEu);
  EXPECT_EQ(std::bit_cast<uint32_t>(s.y), 0x3E60C9C9u);
  EXPECT_EQ(s.z, 1.0f);
  EXPECT_EQ(s.w, 1.0f);
}

TEST(ImageDecode, ChannelsExpandToRgba) {
  {
    Image grey(Desc(1, 1, kPixelGrey8));
    const uint8_t g = 255;
    Image_WritePixels(grey.handle, &g, 0, 1);
    // Grey fills r, g and b, and a format without alpha reads alpha as 1.
    ExpectColor(Nearest(grey.handle, 0, 0), 1, 1, 1, 1);
  }
  {
    Image rgb(Desc(1, 1, kPixelRgb16));
    const uint8_t px[6] = {0xFF, 0xFF, 0, 0, 0xFF, 0xFF};  // little-endian 65535, 0, 65535
    Image_WritePixels(rgb.handle, px, 0, 1);
    ExpectColor(Nearest(rgb.handle, 0, 0), 1, 0, 1, 1);
  }
  {
    Image grey(Desc(1, 1, kPixelGreyF32));
    const float g = -7.5f;
    Image_WritePixels(grey.handle, &g, 0, 1);
    // Float samples pass through unclamped, negatives included.
    ExpectColor(Nearest(grey.handle, 0, 0), -7.5f, -7.5f, -7.5f, 1);
  }
  {
    Image rgb(Desc(1, 1, kPixelRgbF32));
    const float px[3] = {2.5f, -1, 0.25f};
    Image_WritePixels(rgb.handle, px, 0, 1);
    ExpectColor(Nearest(rgb.handle, 0, 0), 2.5f, -1, 0.25f, 1);
  }
  {
    Image rgba(Desc(1, 1, kPixelRgbaF32));
    const float px[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    Image_WritePixels(rgba.handle, px, 0, 1);
    ExpectColor(Nearest(rgba.handle, 0, 0), 0.1f, 0.2f, 0.3f, 0.4f);
  }
}

TEST(ImageWrap, EveryModeOverARangeOfCoordinates) {
  for (const uint32_t n : {1u, 4u, 5u}) {
    for (const bool vertical : {false, true}) {
      IndexRow row(n, vertical);
      for (T_ImageWrapMode mode : {kWrapRepeat, kWrapMirror, kWrapClamp, kWrapBorder}) {
        for (int64_t x = -23; x <= 23; ++x) {
          // The texel centre, so that the floor lands on x.
          const float t = (float(x) + 0.5f) / float(n);
          // The other axis repeats at 0.5, the centre of the single row or column, so only the
          // tested axis picks the texel.
          const T_Vector4f s = vertical ? Nearest(row.image.handle, 0.5f, t, kWrapRepeat, mode)
                                        : Nearest(row.image.handle, t, 0.5f, mode, kWrapRepeat);
          // Each texel stores its index, so s.x is the index that was read, or -1 for the border.
          EXPECT_EQ(s.x, float(ExpectedTexel(x, n, mode))) << "n " << n << " mode " << mode << " x " << x;
        }
      }
    }
  }
}

TEST(ImageWrap, ExamplesOnAFourTexelRow) {
  IndexRow row(4);
  struct Case {
    T_ImageWrapMode mode;
    int x;
    float texel;
  };
  // Traced through the helper: repeat 5 gives 5 mod 4 = 1, mirror 7 gives p = 7 and 8 - 1 - 7 = 0,
  // and mirror -5 gives p = 3 and texel 3.
  const Case cases[] = {
      {kWrapRepeat, -1, 3}, {kWrapRepeat, 5, 1},  {kWrapMirror, 4, 3},   {kWrapMirror, 7, 0},
      {kWrapMirror, 8, 0},  {kWrapMirror, -1, 0}, {kWrapMirror, -5, 3},  {kWrapClamp, -3, 0},
      {kWrapClamp, 9, 3},   {kWrapBorder, 4, -1}, {kWrapBorder, -1, -1}, {7, -2, 0},  // any other mode clamps
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Nearest(row.image.handle, (float(c.x) + 0.5f) / 4, 0.5f, c.mode, kWrapRepeat).x, c.texel)
        << "mode " << c.mode << " x " << c.x;
  }
}

TEST(ImageWrap, BorderOnOneAxisWinsOverTheOther) {
  IndexRow row(4);
  // x = width with border on u: the border colour, whatever v does.
  ExpectColor(Nearest(row.image.handle, 1.1f, 0.5f, kWrapBorder, kWrapRepeat), -1, -2, -3, -4);
  // v = 7.5 on a height-1 image addresses row 7, which is outside, so border on v wins even though
  // u lands inside.
  ExpectColor(Nearest(row.image.handle, 0.3f, 7.5f, kWrapRepeat, kWrapBorder), -1, -2, -3, -4);
  // The same coordinates with repeat on v wrap row 7 to row 0, and u × 4 = 1.2 picks texel 1.
  EXPECT_EQ(Nearest(row.image.handle, 0.3f, 7.5f, kWrapBorder, kWrapRepeat).x, 1.0f);
}

TEST(ImageWrap, CoordinatesThatAreNotFiniteOrHugeStayInside) {
  IndexRow row(4);
  for (float u : {kNaN, kInf, -kInf}) {
    for (T_ImageWrapMode mode : {kWrapRepeat, kWrapMirror, kWrapClamp}) {
      // Non-finite coordinates land on texel 0 with zero blend weight under all three tested
      // modes.
      EXPECT_EQ(Nearest(row.image.handle, u, 0.5f, mode, mode).x, 0.0f);
      T_ImageTexelQuad q{};
      ASSERT_EQ(Image_GatherBilinear(row.image.handle, &q, u, 0.5f, mode, mode), kStatusOk);
      EXPECT_EQ(q.texel[0].x, 0.0f);
      EXPECT_EQ(q.fx, 0.0f);
    }
  }
  // Finite but far beyond any 32-bit texel index: still a texel of the row.
  for (float u :
       {1e30f, -1e30f, 3e9f, -3e9f, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()}) {
    for (T_ImageWrapMode mode : {kWrapRepeat, kWrapMirror, kWrapClamp}) {
      const float x = Nearest(row.image.handle, u, 0.5f, mode, mode).x;
      // Only the range is checked, because the exact texel at such magnitudes follows float
      // rounding of u × width.
      EXPECT_TRUE(x >= 0 && x <= 3) << u;
      T_Vector4f s;
      // Bilinear sampling returns its output pointer on success and null otherwise.
      EXPECT_NE(Image_SampleBilinear(row.image.handle, &s, u, 0.5f, mode, mode), nullptr);
    }
  }
  // A float that overflows to infinity in u x width addresses texel 0 too.
  EXPECT_EQ(Nearest(row.image.handle, 1e38f * 10.0f, 0.5f).x, 0.0f);
}

TEST(ImageBilinear, GatherAtCentresAndEdges) {
  IndexRow row(4);
  struct Case {
    float u;
    float fx;
    float t0, t1;  // texels x0 and x0 + 1 under repeat
  };
  // The gather subtracts half a texel. u × 4 - 0.5 gives x0 as its floor and fx as its fraction,
  // so 0.3125 × 4 - 0.5 = 0.75 yields x0 = 0 and fx = 0.75.
  const Case cases[] = {
      {0.5f / 4, 0.0f, 0, 1},                       // a texel centre: x0 = 0, fx = 0
      {0.0f, 0.5f, 3, 0},                           // x0 = -1 wraps to the last texel
      {1.5f / 4, 0.0f, 1, 2}, {0.25f, 0.5f, 0, 1},  // halfway between centres 0 and 1
      {1.0f, 0.5f, 3, 0},                           // right edge: x0 = 3, x0 + 1 = 4 wraps to 0
      {0.3125f, 0.75f, 0, 1},
  };
  for (const Case& c : cases) {
    T_ImageTexelQuad q{};
    ASSERT_EQ(Image_GatherBilinear(row.image.handle, &q, c.u, 0.5f, kWrapRepeat, kWrapRepeat), kStatusOk);
    EXPECT_EQ(q.fx, c.fx) << c.u;
    EXPECT_EQ(q.texel[0].x, c.t0) << c.u;
    EXPECT_EQ(q.texel[1].x, c.t1) << c.u;
    EXPECT_EQ(q.texel[2].x, c.t0) << c.u;  // one row: y0 + 1 wraps to the same row
    EXPECT_EQ(q.texel[3].x, c.t1) << c.u;
  }
}

TEST(ImageBilinear, EachCornerIsWrappedOnItsOwn) {
  // v x height = height - 0.25 reads rows height - 1 and height; only the second row goes
  // through the v mode, so with border on v the lower pair is the picture, the upper the border.
  IndexRow column(4, true);
  T_ImageTexelQuad q{};
  // u = 0.5 on a width-1 column gives 0 after the half-texel shift, and clamp sends x0 + 1 back to
  // 0, so both columns read the same texel.
  ASSERT_EQ(Image_GatherBilinear(column.image.handle, &q, 0.5f, 3.75f / 4, kWrapClamp, kWrapBorder),
            kStatusOk);
  // 3.75 - 0.5 = 3.25 gives y0 = 3 and fy = 0.25. y0 + 1 = 4 lies outside, which gives the
  // border's -1.
  EXPECT_EQ(q.fy, 0.25f);
  EXPECT_EQ(q.texel[0].x, 3.0f);
  EXPECT_EQ(q.texel[1].x, 3.0f);
  EXPECT_EQ(q.texel[2].x, -1.0f);
  EXPECT_EQ(q.texel[3].x, -1.0f);
}

TEST(ImageBilinear, SampleBlendsTheGather) {
  Image image(Desc(2, 2, kPixelGreyF32));
  const float px[4] = {0, 4, 8, 16};  // rows 0 and 1
  Image_WritePixels(image.handle, px, 0, 0);
  T_Vector4f s{};
  ASSERT_EQ(Image_SampleBilinear(image.handle, &s, 0.5f, 0.5f, kWrapClamp, kWrapClamp), &s);
  // At (0.5, 0.5) both shifted coordinates are 0.5, so each weight is 1/4: (0 + 4 + 8 + 16) / 4 =
  // 7.
  EXPECT_EQ(s.x, 7.0f);  // the mean of the four corners
  ASSERT_EQ(Image_Sample(image.handle, &s, 0.25f, 0.75f, kWrapClamp, kWrapClamp, kFilterBilinear), &s);
  // (0.25, 0.75) shifts to (0, 1) with zero fractions, so the bilinear result equals texel (0, 1)
  // exactly.
  EXPECT_EQ(s.x, 8.0f);  // the centre of texel (0, 1)
  ASSERT_EQ(Image_Sample(image.handle, &s, 0.3f, 0.8f, kWrapClamp, kWrapClamp, kFilterNearest), &s);
  // Nearest floors 0.6 and 1.6 to (0, 1), the same texel.
  EXPECT_EQ(s.x, 8.0f);
}

TEST(ImageSample, FailuresAreReportedNeverAsSuccess) {
  IndexRow row(4);
  const T_Vector4f untouched{9, 9, 9, 9};
  T_Vector4f out = untouched;
  // Filter values 2 and -1 lie outside the two known filters and return null without touching out.
  EXPECT_EQ(Image_Sample(row.image.handle, &out, 0.5f, 0.5f, 0, 0, 2), nullptr);
  EXPECT_EQ(Image_Sample(row.image.handle, &out, 0.5f, 0.5f, 0, 0, -1), nullptr);
  ExpectColor(out, 9, 9, 9, 9);

  // A block whose magic is one bit off.
  uint8_t fake[128] = {};
  const uint32_t wrong = kImageMagic ^ 1;
  // The magic is written at the very address passed as the handle, one bit from kImageMagic, so
  // each call below must reject it.
  std::memcpy(fake + 16, &wrong, 4);
  const auto* bad = reinterpret_cast<const T_ImageBuffer*>(fake + 16);
  for (const T_ImageBuffer* image : {bad, static_cast<const T_ImageBuffer*>(nullptr)}) {
    T_ImageTexelQuad q;
    EXPECT_EQ(Image_GatherBilinear(image, &q, 0, 0, 0, 0), kStatusInvalid);
    EXPECT_EQ(Image_SampleBilinear(image, &out, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(Image_SampleNearest(image, &out, 0, 0, 0, 0), kStatusInvalid);
    EXPECT_EQ(Image_Sample(image, &out, 0, 0, 0, 0, 0), nullptr);
    T_ImageDesc desc;
    EXPECT_EQ(Image_GetDesc(image, &desc), kStatusInvalid);
    EXPECT_EQ(Image_ReadPixels(image, &desc, 0, 1), kStatusInvalid);
  }
  // Neither the bad block nor null wrote to out.
  ExpectColor(out, 9, 9, 9, 9);
  EXPECT_EQ(Image_Destroy(reinterpret_cast<T_ImageBuffer*>(fake + 16)), kStatusInvalid);
  EXPECT_EQ(Image_Destroy(nullptr), kStatusInvalid);

  // Null outputs on a good image.
  EXPECT_EQ(Image_GatherBilinear(row.image.handle, nullptr, 0, 0, 0, 0), kStatusInvalid);
  EXPECT_EQ(Image_SampleBilinear(row.image.handle, nullptr, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(Image_SampleNearest(row.image.handle, nullptr, 0, 0, 0, 0), kStatusInvalid);
  EXPECT_EQ(Image_Sample(row.image.handle, nullptr, 0, 0, 0, 0, 1), nullptr);
  EXPECT_EQ(Image_GetDesc(row.image.handle, nullptr), kStatusInvalid);
}

TEST(ImagePixels, RangesAreCheckedWithoutWrapAround) {
  Image image(Desc(4, 3, kPixelRgb8));  // 12 pixels of 3 bytes
  std::vector<uint8_t> data(36);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
  struct Case {
    uint32_t first, count;
    T_EngineStatus status;
  };
  // first must lie below the 12-pixel count even when count is 0. first + count must not exceed
  // 12, checked without 32-bit wrap, since 4 + 0xFFFFFFFD would wrap to 1.
  const Case cases[] = {
      {0, 0, kStatusOk},
      {0, 12, kStatusOk},
      {11, 1, kStatusOk},
      {11, 0, kStatusOk},
      {12, 0, kImageStatusRange},
      {12, 1, kImageStatusRange},
      {5, 8, kImageStatusRange},
      {1, 0xFFFFFFFF, kImageStatusRange},  // 1 + count wraps to 0
      {0xFFFFFFFF, 1, kImageStatusRange},
      {4, 0xFFFFFFFD, kImageStatusRange},
  };
  for (const Case& c : cases) {
    // Writes and reads follow one range rule, so each case checks both.
    EXPECT_EQ(Image_WritePixels(image.handle, data.data(), c.first, c.count), c.status)
        << c.first << "+" << c.count;
    EXPECT_EQ(Image_ReadPixels(image.handle, data.data(), c.first, c.count), c.status)
        << c.first << "+" << c.count;
  }
  EXPECT_EQ(Image_WritePixels(image.handle, nullptr, 0, 1), kStatusInvalid);
  EXPECT_EQ(Image_ReadPixels(image.handle, nullptr, 0, 1), kStatusInvalid);

  // Count 0 copies from `first` to the end, at the right byte offset.
  std::vector<uint8_t> back(36, 0xEE);
  ASSERT_EQ(Image_WritePixels(image.handle, data.data(), 0, 0), kStatusOk);
  ASSERT_EQ(Image_ReadPixels(image.handle, back.data(), 10, 0), kStatusOk);
  // Pixels 10 and 11 are 6 bytes starting at byte 30. Byte 6 of back stays 0xEE, which shows no
  // more was copied.
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(back[i], data[30 + i]);
  EXPECT_EQ(back[6], 0xEE);
}

TEST(ImageClone, ACloneIsAWholeImage) {
  Image image(Desc(3, 2, kPixelRgba8, 22000));
  const uint8_t px[24] = {255, 0,  128, 255, 1,  2,  3,  4,  5,  6,  7,  8,
                          9,   10, 11,  12,  13, 14, 15, 16, 17, 18, 19, 20};
  Image_WritePixels(image.handle, px, 0, 0);
  void* copy = nullptr;
  // The clone is a separate object outside the Image wrapper, so it is destroyed by hand at the
  // end.
  ASSERT_EQ(Obj_Clone(image.handle, &copy), kStatusOk);
  auto* clone = static_cast<T_ImageBuffer*>(copy);
  for (float u : {0.1f, 0.5f, 0.9f}) {
    for (float v : {0.2f, 0.8f}) {
      const T_Vector4f a = Nearest(image.handle, u, v);
      const T_Vector4f b = Nearest(clone, u, v);
      // Comparing the bytes of samples at six points covers pixels, gamma tables and border
      // handling in one check.
      EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    }
  }
  EXPECT_EQ(Image_Destroy(clone), kStatusOk);
}

// ---- Capture ----

std::vector<uint8_t> AllBytes(const T_ImageBuffer* image) {
  T_ImageDesc desc;
  Image_GetDesc(image, &desc);
  // Sized at four bytes per pixel, which fits only Rgba8 images such as the captures produce.
  std::vector<uint8_t> bytes(size_t(desc.width) * desc.height * 4);
  // Count 0 reads from pixel 0 to the end.
  EXPECT_EQ(Image_ReadPixels(image, bytes.data(), 0, 0), kStatusOk);
  return bytes;
}

TEST(ImageCapture, StoresRowsBottomUpAsRgba) {
  Surface source(2, 2);
  // Words in the DIB layout: bytes blue, green, red, fourth.
  source.bits[0] = 0xFFFF0000;  // top-left red, fourth byte 0xFF
  source.bits[1] = 0x8000FF00;  // top-right green
  source.bits[2] = 0x000000FF;  // bottom-left blue
  source.bits[3] = 0x11223344;
  // The capture gamma 2.2 becomes tag 22000 on every channel, and the border is opaque black.
  T_ImageBuffer* image = Image_CaptureDC(source.dc, 2, 2, 2.2f);
  ASSERT_NE(image, nullptr);
  T_ImageDesc desc;
  Image_GetDesc(image, &desc);
  EXPECT_EQ(desc.format, kPixelRgba8);
  EXPECT_EQ(desc.gamma[0], 22000u);
  EXPECT_EQ(desc.gamma[3], 22000u);
  ExpectColor({desc.border[0], desc.border[1], desc.border[2], desc.border[3]}, 0, 0, 0, 1);
  // Image row 0 is the source's bottom row. Each word's bytes blue, green, red, fourth become red,
  // green, blue, fourth, so 0x11223344 gives 0x22, 0x33, 0x44, 0x11.
  const std::vector<uint8_t> expected = {
      0,    0, 0xFF, 0,    0x22, 0x33, 0x44, 0x11,  // image row 0: the picture's bottom row
      0xFF, 0, 0,    0xFF, 0,    0xFF, 0,    0x80,  // image row 1: its top row, red at index 2
  };
  EXPECT_EQ(AllBytes(image), expected);
  Image_Destroy(image);
}

TEST(ImageCapture, ARegionBeyondTheSourceIsBlack) {
  Surface source(1, 1);
  source.bits[0] = 0xFFFFFFFF;
  // The second column has no source pixel and reads as all zero, alpha included.
  T_ImageBuffer* image = Image_CaptureDC(source.dc, 2, 1, 1.0f);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(AllBytes(image), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
  Image_Destroy(image);
}

TEST(ImageCapture, GammaTagsAreTruncatedAndClamped) {
  Surface source(1, 1);
  struct Case {
    float gamma;
    uint32_t tag;
  };
  // Tags are gamma × 10000 truncated, and 1.8 in float is just below 1.8, so it gives 17999. Zero,
  // negatives and NaN clamp to 0, while infinity and huge values clamp to the 32-bit maximum.
  const Case cases[] = {{2.2f, 22000}, {1.0f, 10000}, {1.8f, 17999},      {0.0f, 0},          {-2.2f, 0},
                        {kNaN, 0},     {-kInf, 0},    {kInf, 0xFFFFFFFF}, {1e30f, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    T_ImageBuffer* image = Image_CaptureDC(source.dc, 1, 1, c.gamma);
    ASSERT_NE(image, nullptr);
    T_ImageDesc desc;
    Image_GetDesc(image, &desc);
    for (uint32_t g : desc.gamma) EXPECT_EQ(g, c.tag) << c.gamma;
    Image_Destroy(image);
  }
}

TEST(ImageCapture, RefusesWhatCannotBeCaptured) {
  Surface source(1, 1);
  // A null device, zero width, negative height and an oversized region are each refused with null.
  EXPECT_EQ(Image_CaptureDC(nullptr, 1, 1, 1.0f), nullptr);
  EXPECT_EQ(Image_CaptureDC(source.dc, 0, 1, 1.0f), nullptr);
  EXPECT_EQ(Image_CaptureDC(source.dc, 1, -1, 1.0f), nullptr);
  EXPECT_EQ(Image_CaptureDC(source.dc, 100000, 100000, 1.0f), nullptr);
}

TEST(KeyQueries, IsDownAndIsUpFollowTheKeyTable) {
  // The key table is shared state, so it is cleared before and after to leave other tests
  // unaffected.
  keys::ClearAll();
  EXPECT_EQ(Key_IsDown(keys::VK_MENU), 0);
  EXPECT_EQ(Key_IsUp(keys::VK_MENU), 1);
  keys::SetKeyDown(keys::VK_MENU, true);
  EXPECT_EQ(Key_IsDown(keys::VK_MENU), 1);
  EXPECT_EQ(Key_IsUp(keys::VK_MENU), 0);
  EXPECT_EQ(Key_IsDown(keys::VK_SHIFT), 0);
  keys::ClearAll();
  EXPECT_EQ(Key_IsDown(keys::VK_MENU), 0);
  // Key codes outside the table read as up rather than failing.
  EXPECT_EQ(Key_IsDown(-1), 0);
  EXPECT_EQ(Key_IsUp(4096), 1);
}

}  // namespace
