/*
 * Tests the colour conversions of core/color.h: single channels between bytes and float or double,
 * whole pixels between vectors, bytes and a packed 32-bit word with red in the low byte, and
 * bilinear blending of four float corners. Byte-to-real conversion multiplies by the 1/255
 * constant. Real-to-byte conversion gives results consistent with clamping, scaling by a factor
 * just under 256 and truncating. The tests pin exact outputs for edges such as NaN, infinities and
 * bucket boundaries.
 */
#include "core/color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kInff = std::numeric_limits<float>::infinity();

TEST(ColorConstants, AreTheFixedOnes) {
  // These are exact comparisons: the float constants are the double quotients rounded once to
  // single, and the byte scales sit just below 256 so that 1.0 maps to 255 rather than 256.
  EXPECT_EQ(kColorByteToFloat, static_cast<float>(1.0 / 255.0));
  EXPECT_EQ(kColorUShortToFloat, static_cast<float>(1.0 / 65535.0));
  EXPECT_EQ(kColorByteToDouble, 1.0 / 255.0);
  EXPECT_EQ(kColorFloatToByte, std::nextafter(256.0f, 0.0f));
  EXPECT_EQ(kColorDoubleToByte, 255.999999999998);
}

TEST(ColorSingle, ByteToFloatAndDouble) {
  struct Case {
    uint8_t x;
    float f;
    double d;
  };
  const Case cases[] = {
      {0, 0.0f, 0.0},
      {1, 0.0039215689f, 1.0 / 255.0},
      {51, 0.20000002f, 0.2},  // 51 x (1/255 in single) rounds above 0.2f
      {128, 0.5019608f, 128.0 / 255.0},
      {255, 1.0f, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Color_ByteToFloat(c.x), c.f) << int(c.x);
    EXPECT_EQ(Color_ByteToDouble(c.x), c.d) << int(c.x);
  }
}

TEST(ColorSingle, FloatToByteClampsAndTruncates) {
  struct Case {
    float v;
    uint8_t expected;
  };
  // Traced with the scale S just below 256: 0.5 × S ≈ 127.99 truncates to 127 and 0.25 × S ≈ 63.99
  // to 63. 1/256 × S falls a hair below 1 and gives 0, while the next float up reaches 1. NaN of
  // either sign, negatives and −inf all give 0; anything at or above 1 gives 255.
  const Case cases[] = {
      {0.0f, 0},
      {-0.0f, 0},
      {-0.2f, 0},
      {-kInff, 0},
      {kNaNf, 0},
      {-kNaNf, 0},
      {1.0f, 255},
      {0.99999f, 255},
      {0.999999f, 255},
      {1.5f, 255},
      {kInff, 255},
      {std::nextafter(1.0f, 2.0f), 255},
      {0.5f, 127},
      {0.25f, 63},
      {1.0f / 256.0f, 0},
      {std::nextafter(1.0f / 256.0f, 1.0f), 1},
      {254.0f / 255.0f, 254},
      {std::numeric_limits<float>::max(), 255},
      {std::numeric_limits<float>::denorm_min(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Color_FloatToByte(c.v), c.expected) << c.v;
}

TEST(ColorSingle, DoubleToByteClampsAndTruncates) {
  struct Case {
    double v;
    uint8_t expected;
  };
  const Case cases[] = {
      {0.0, 0},
      {-0.0, 0},
      {-1e-300, 0},
      {kNaN, 0},
      {-std::numeric_limits<double>::infinity(), 0},
      {1.0, 255},
      {0.999999, 255},
      {1e300, 255},
      {std::nextafter(1.0, 2.0), 255},
      {0.5, 127},
      {0.25, 63},
      {1e-300, 0},
      {1.0 / 256.0, 0},
      {254.0 / 255.0, 254},
  };
  for (const Case& c : cases) EXPECT_EQ(Color_DoubleToByte(c.v), c.expected) << c.v;
}

// Because S exceeds 255 by less than one, b/255 × S lies in [b, b + 1), so every byte comes back;
// for example 128 gives 128/255 × S ≈ 128.5, which truncates to 128.
TEST(ColorSingle, EveryByteSurvivesARoundTrip) {
  for (int b = 0; b < 256; ++b) {
    const auto x = static_cast<uint8_t>(b);
    ASSERT_EQ(Color_FloatToByte(Color_ByteToFloat(x)), x) << b;
    ASSERT_EQ(Color_DoubleToByte(Color_ByteToDouble(x)), x) << b;
  }
}

// [0, 1] falls into 256 buckets of equal width, in order.
TEST(ColorSingle, FloatToByteIsMonotonicAndHitsEveryByte) {
  int hits[256] = {};
  int previous = 0;
  constexpr int kSteps = 1 << 20;
  for (int i = 0; i <= kSteps; ++i) {
    // The division i / 2^20 is exact in float, since both values are at most 2^24 and the divisor
    // is a power of two, so the sweep adds no rounding of its own.
    const float v = static_cast<float>(i) / kSteps;
    const int b = Color_FloatToByte(v);
    ASSERT_GE(b, previous) << v;
    previous = b;
    ++hits[b];
  }
  for (int b = 0; b < 256; ++b) {
    EXPECT_GT(hits[b], 0) << b;
    // Equal widths: S lies a hair below 256, so a bucket spans 4096 or 4097 of the steps.
    EXPECT_GE(hits[b], kSteps / 256) << b;
    EXPECT_LE(hits[b], kSteps / 256 + 1) << b;
  }
}

TEST(ColorPixels, PackingFromFloatAndDouble) {
  const T_Vector4f half = {1.0f, 0.5f, 0.0f, 1.0f};
  // Red sits in the low byte: 1.0 becomes 0xFF, 0.5 becomes 0x7F, 0 stays 0x00 and alpha 1.0
  // becomes 0xFF, which reads from the top as 0xFF007FFF.
  EXPECT_EQ(Color_Float4ToPacked(&half), 0xFF007FFFu);
  const T_Vector4f wild = {1.5f, -0.2f, kNaNf, 0.99999f};
  // Each channel is clamped on its own: 1.5 gives 0xFF, −0.2 gives 0, NaN gives 0 and 0.99999
  // gives 0xFF.
  EXPECT_EQ(Color_Float4ToPacked(&wild), 0xFF0000FFu);
  const T_Vector3f white = {1.0f, 1.0f, 1.0f};
  EXPECT_EQ(Color_Float3ToPacked(&white, 0), 0x00FFFFFFu);
  const T_Vector3f mixed = {0.25f, kNaNf, 2.0f};
  // The three-channel forms take alpha as a byte and place it unchanged in the top byte; here 0.25
  // gives 0x3F, NaN gives 0 and 2.0 gives 0xFF, with 0x80 on top.
  EXPECT_EQ(Color_Float3ToPacked(&mixed, 0x80), 0x80FF003Fu);
  const T_Vector3d d = {0.5, -3.0, 1.0};
  EXPECT_EQ(Color_Double3ToPacked(&d, 0xC8), 0xC8FF007Fu);
  const T_Vector3d dnan = {kNaN, 0.999999, 1e300};
  EXPECT_EQ(Color_Double3ToPacked(&dnan, 0), 0x00FFFF00u);
}

TEST(ColorPixels, PackedIsRedInTheLowByte) {
  const T_ColorPacked c = Color_MakePacked(0x11, 0x22, 0x33, 0x44);
  EXPECT_EQ(c, 0x44332211u);
  unsigned char bytes[4];
  std::memcpy(bytes, &c, 4);
  EXPECT_EQ(bytes[0], 0x11);
  EXPECT_EQ(bytes[3], 0x44);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(Color_PackedChannel(c, k), 0x11 * (k + 1));
}

TEST(ColorPixels, UnpackingToFloat) {
  T_Vector4f f4;
  EXPECT_EQ(Color_PackedToFloat4(&f4, Color_MakePacked(0, 0, 0xFF, 0x80)), &f4);
  EXPECT_EQ(f4.x, 0.0f);
  EXPECT_EQ(f4.y, 0.0f);
  EXPECT_EQ(f4.z, 1.0f);
  EXPECT_EQ(f4.w, 0.5019608f);
  T_Vector3f f3;
  EXPECT_EQ(Color_PackedToFloat3(&f3, Color_MakePacked(51, 255, 1, 9)), &f3);
  EXPECT_EQ(f3.x, 0.20000002f);
  EXPECT_EQ(f3.y, 1.0f);
  EXPECT_EQ(f3.z, 0.0039215689f);
  for (uint32_t v = 0; v < 256; ++v) {
    // From red to alpha the bytes are v ^ 0xFF, v, v ^ 0xFF and v, so across the loop every
    // channel takes each of the 256 values once.
    const T_ColorPacked c = v * 0x01010101u ^ 0x00FF00FFu;
    ASSERT_EQ(Color_Float4ToPacked(Color_PackedToFloat4(&f4, c)), c);
  }
}

TEST(ColorPixels, FromBytes) {
  const uint8_t rgb[3] = {255, 51, 0};
  T_Vector3d d3;
  EXPECT_EQ(Color_Byte3ToDouble3(&d3, rgb), &d3);
  EXPECT_EQ(d3.x, 1.0);
  EXPECT_EQ(d3.y, 0.2);
  EXPECT_EQ(d3.z, 0.0);
  EXPECT_EQ(Color_Byte3ToPacked(rgb, 0x7F), 0x7F0033FFu);
  T_Vector4f f4;
  EXPECT_EQ(Color_Byte3ToFloat4(&f4, rgb, 0.25f), &f4);
  EXPECT_EQ(f4.x, 1.0f);
  EXPECT_EQ(f4.y, 0.20000002f);
  EXPECT_EQ(f4.z, 0.0f);
  EXPECT_EQ(f4.w, 0.25f);
}

TEST(ColorPixels, BetweenFloatAndDouble) {
  const T_Vector4f f = {0.1f, -2.5f, 1e30f, kNaNf};
  T_Vector4d d;
  // Widening is exact, so each double equals the float it came from, and NaN stays NaN.
  EXPECT_EQ(Color_Float4ToDouble4(&d, &f), &d);
  EXPECT_EQ(d.x, static_cast<double>(0.1f));
  EXPECT_EQ(d.y, -2.5);
  EXPECT_EQ(d.z, static_cast<double>(1e30f));
  EXPECT_TRUE(std::isnan(d.w));

  // Narrowing rounds to the nearest float: 1 + 1e−12 falls back to 1.0f, and 1e−50 underflows to
  // 0.
  const T_Vector4d back = {0.1, 1.0 + 1e-12, -3.0, 1e-50};
  T_Vector4f g;
  EXPECT_EQ(Color_Double4ToFloat4(&g, &back), &g);
  EXPECT_EQ(g.x, 0.1f);
  EXPECT_EQ(g.y, 1.0f);
  EXPECT_EQ(g.z, -3.0f);
  EXPECT_EQ(g.w, 0.0f);

  const T_Vector3d rgb = {0.5, 2.0, -1.0};
  EXPECT_EQ(Color_Double3ToDouble4(&d, &rgb, 0.75), &d);
  EXPECT_EQ(d.x, 0.5);
  EXPECT_EQ(d.y, 2.0);
  EXPECT_EQ(d.z, -1.0);
  EXPECT_EQ(d.w, 0.75);
}

TEST(ColorBlend, BilinearCornersMeanAndExtrapolation) {
  const T_Vector4f c00 = {0.0f, 1.0f, 0.1f, 1.0f};
  const T_Vector4f c10 = {1.0f, 1.0f, 0.2f, 0.0f};
  const T_Vector4f c01 = {0.0f, 0.0f, 0.3f, 0.5f};
  const T_Vector4f c11 = {1.0f, 0.0f, 0.7f, 0.25f};
  struct Case {
    float fx, fy;
    T_Vector4f expected;
  };
  // Outside [0, 1] the weights extrapolate without clamping. For example, fx = 2 gives w = 1 + 2 ×
  // (0 − 1) = −1, and fy = −1 gives y = 1 − (0 − 1) = 2 and w = 1 − (0.5 − 1) = 1.5.
  const Case cases[] = {
      {0.0f, 0.0f, c00},
      {1.0f, 0.0f, c10},
      {0.0f, 1.0f, c01},
      {1.0f, 1.0f, c11},
      // The mean of the four corners, each channel formed in double and rounded once.
      {0.5f,
       0.5f,
       {0.5f, 0.5f, static_cast<float>((double(0.1f) + double(0.2f) + double(0.3f) + double(0.7f)) / 4.0),
        0.4375f}},
      {2.0f,
       0.0f,
       {2.0f, 1.0f, static_cast<float>(double(0.1f) + 2.0 * (double(0.2f) - double(0.1f))), -1.0f}},
      {0.0f, -1.0f, {0.0f, 2.0f, static_cast<float>(double(0.1f) - (double(0.3f) - double(0.1f))), 1.5f}},
  };
  for (const Case& c : cases) {
    T_Vector4f out;
    EXPECT_EQ(Color_Bilerp4f(&out, &c00, &c10, &c01, &c11, c.fx, c.fy), &out);
    EXPECT_EQ(out.x, c.expected.x) << c.fx << "," << c.fy;
    EXPECT_EQ(out.y, c.expected.y) << c.fx << "," << c.fy;
    EXPECT_EQ(out.z, c.expected.z) << c.fx << "," << c.fy;
    EXPECT_EQ(out.w, c.expected.w) << c.fx << "," << c.fy;
  }
}

TEST(ColorBlend, OutputMayBeACorner) {
  T_Vector4f c00 = {0.0f, 0.0f, 0.0f, 0.0f};
  const T_Vector4f c10 = {1.0f, 1.0f, 1.0f, 1.0f};
  const T_Vector4f c01 = {2.0f, 2.0f, 2.0f, 2.0f};
  const T_Vector4f c11 = {3.0f, 3.0f, 3.0f, 3.0f};
  // The result 1.5 is the mean of 0, 1, 2 and 3, so every channel of the output corner is read
  // before it is overwritten.
  Color_Bilerp4f(&c00, &c00, &c10, &c01, &c11, 0.5f, 0.5f);
  EXPECT_EQ(c00.x, 1.5f);
  EXPECT_EQ(c00.w, 1.5f);
}

}  // namespace
