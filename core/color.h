#pragma once
// Conversions between the colour encodings of the program: linear float and double RGB(A),
// 8-bit RGB bytes and the packed 32-bit colour. All are pure functions.
//
// Unsigned channels stand for 0..1 with 0 and all ones at the ends; float and double
// channels are not limited. Float to byte clamps first (above 1 gives 255; below 0, -0 and
// NaN give 0), then truncates v * S with S just below 256, so exactly 1.0 gives 255 and
// [0, 1] falls into 256 buckets of equal width.

#include <cstdint>

#include "core/vector.h"

// 0xAABBGGRR: in memory the bytes R, G, B, A, so an array of them is an RGBA8 image.
using T_ColorPacked = uint32_t;

// Byte to float: 1/255 rounded to single precision, the product formed in double.
inline constexpr float kColorByteToFloat = 0.0039215689f;
inline constexpr double kColorByteToDouble = 1.0 / 255.0;
// 16-bit to float: 1/65535 rounded to single precision.
inline constexpr float kColorUShortToFloat = 1.5259022e-05f;
// Float or double to byte: the largest value below 256 in the source's precision.
inline constexpr float kColorFloatToByte = 255.99998f;
inline constexpr double kColorDoubleToByte = 255.999999999998;

constexpr T_ColorPacked Color_MakePacked(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return static_cast<T_ColorPacked>(r) | static_cast<T_ColorPacked>(g) << 8 |
         static_cast<T_ColorPacked>(b) << 16 | static_cast<T_ColorPacked>(a) << 24;
}

// Channel k (0 R, 1 G, 2 B, 3 A) of a packed colour.
constexpr uint8_t Color_PackedChannel(T_ColorPacked c, int k) { return static_cast<uint8_t>(c >> (8 * k)); }

// ---- Single values ----
float Color_ByteToFloat(uint8_t x);
double Color_ByteToDouble(uint8_t x);
uint8_t Color_FloatToByte(float v);
uint8_t Color_DoubleToByte(double v);

// ---- Pixels (rgb points at three bytes R, G, B) ----
T_Vector3d* Color_Byte3ToDouble3(T_Vector3d* out, const uint8_t* rgb);
T_ColorPacked Color_Byte3ToPacked(const uint8_t* rgb, uint8_t alpha);
T_Vector4f* Color_Byte3ToFloat4(T_Vector4f* out, const uint8_t* rgb, float alpha);
T_Vector3f* Color_PackedToFloat3(T_Vector3f* out, T_ColorPacked c);
T_Vector4f* Color_PackedToFloat4(T_Vector4f* out, T_ColorPacked c);
T_ColorPacked Color_Float3ToPacked(const T_Vector3f* rgb, uint8_t alpha);
T_ColorPacked Color_Float4ToPacked(const T_Vector4f* rgba);
T_Vector4d* Color_Float4ToDouble4(T_Vector4d* out, const T_Vector4f* rgba);
T_ColorPacked Color_Double3ToPacked(const T_Vector3d* rgb, uint8_t alpha);
T_Vector4d* Color_Double3ToDouble4(T_Vector4d* out, const T_Vector3d* rgb, double alpha);
T_Vector4f* Color_Double4ToFloat4(T_Vector4f* out, const T_Vector4d* rgba);

// Bilinear blend in double, stored as float: top = c00 + fx (c10 - c00), bottom = c01 + fx (c11 - c01),
// result top + fy (bottom - top). The fractions are not clamped, so they extrapolate outside [0, 1].
// The output may be one of the corners.
T_Vector4f* Color_Bilerp4f(T_Vector4f* out, const T_Vector4f* c00, const T_Vector4f* c10,
                           const T_Vector4f* c01, const T_Vector4f* c11, float fx, float fy);
