/*
 * Float or double to byte goes through UnitToByte with the scale of its precision, and byte to
 * float or double multiplies in double. The pixel forms apply these channel by channel, write the
 * result to out and return out. An alpha given as an argument is passed through unchanged.
 */
#include "core/color.h"

namespace {

// Clamps before truncating: an out-of-range float-to-integer conversion is undefined.
// The product is formed in double and not rounded back to the source precision.
uint8_t UnitToByte(double v, double scale) {
  // v = 1.0 is not above 1, so it scales to 255.99998 and truncates to 255; v = 0.5 scales to
  // about 127.99999 and gives 127.
  if (v > 1.0) return 0xFF;
  if (v >= 0.0) return static_cast<uint8_t>(v * scale);
  return 0;  // below 0 or NaN
}

// t is not clamped: a = 1, b = 3 and t = 2 give 5.
double Lerp(double a, double b, double t) { return a + t * (b - a); }

// Blends along x on both rows first, then along y, all in double, rounding to float once at the
// end.
float Bilerp(float c00, float c10, float c01, float c11, double fx, double fy) {
  return static_cast<float>(Lerp(Lerp(c00, c10, fx), Lerp(c01, c11, fx), fy));
}

}  // namespace

float Color_ByteToFloat(uint8_t x) {
  return static_cast<float>(static_cast<double>(x) * static_cast<double>(kColorByteToFloat));
}

double Color_ByteToDouble(uint8_t x) { return static_cast<double>(x) * kColorByteToDouble; }

uint8_t Color_FloatToByte(float v) { return UnitToByte(v, static_cast<double>(kColorFloatToByte)); }

uint8_t Color_DoubleToByte(double v) { return UnitToByte(v, kColorDoubleToByte); }

// Each byte is multiplied by 1/255 in double, so 255 gives 1.0 and 51 gives about 0.2.
T_Vector3d* Color_Byte3ToDouble3(T_Vector3d* out, const uint8_t* rgb) {
  *out = {Color_ByteToDouble(rgb[0]), Color_ByteToDouble(rgb[1]), Color_ByteToDouble(rgb[2])};
  return out;
}

T_ColorPacked Color_Byte3ToPacked(const uint8_t* rgb, uint8_t alpha) {
  return Color_MakePacked(rgb[0], rgb[1], rgb[2], alpha);
}

T_Vector4f* Color_Byte3ToFloat4(T_Vector4f* out, const uint8_t* rgb, float alpha) {
  *out = {Color_ByteToFloat(rgb[0]), Color_ByteToFloat(rgb[1]), Color_ByteToFloat(rgb[2]), alpha};
  return out;
}

// Channel 3, alpha, is dropped.
T_Vector3f* Color_PackedToFloat3(T_Vector3f* out, T_ColorPacked c) {
  *out = {Color_ByteToFloat(Color_PackedChannel(c, 0)), Color_ByteToFloat(Color_PackedChannel(c, 1)),
          Color_ByteToFloat(Color_PackedChannel(c, 2))};
  return out;
}

T_Vector4f* Color_PackedToFloat4(T_Vector4f* out, T_ColorPacked c) {
  *out = {Color_ByteToFloat(Color_PackedChannel(c, 0)), Color_ByteToFloat(Color_PackedChannel(c, 1)),
          Color_ByteToFloat(Color_PackedChannel(c, 2)), Color_ByteToFloat(Color_PackedChannel(c, 3))};
  return out;
}

// Only R, G and B are clamped and scaled; alpha is stored as given.
T_ColorPacked Color_Float3ToPacked(const T_Vector3f* rgb, uint8_t alpha) {
  return Color_MakePacked(Color_FloatToByte(rgb->x), Color_FloatToByte(rgb->y), Color_FloatToByte(rgb->z),
                          alpha);
}

T_ColorPacked Color_Float4ToPacked(const T_Vector4f* rgba) {
  return Color_MakePacked(Color_FloatToByte(rgba->x), Color_FloatToByte(rgba->y), Color_FloatToByte(rgba->z),
                          Color_FloatToByte(rgba->w));
}

// Each float widens to double exactly.
T_Vector4d* Color_Float4ToDouble4(T_Vector4d* out, const T_Vector4f* rgba) {
  *out = {rgba->x, rgba->y, rgba->z, rgba->w};
  return out;
}

T_ColorPacked Color_Double3ToPacked(const T_Vector3d* rgb, uint8_t alpha) {
  return Color_MakePacked(Color_DoubleToByte(rgb->x), Color_DoubleToByte(rgb->y), Color_DoubleToByte(rgb->z),
                          alpha);
}

T_Vector4d* Color_Double3ToDouble4(T_Vector4d* out, const T_Vector3d* rgb, double alpha) {
  *out = {rgb->x, rgb->y, rgb->z, alpha};
  return out;
}

// Each channel is narrowed to float on its own, with no clamping.
T_Vector4f* Color_Double4ToFloat4(T_Vector4f* out, const T_Vector4d* rgba) {
  *out = {static_cast<float>(rgba->x), static_cast<float>(rgba->y), static_cast<float>(rgba->z),
          static_cast<float>(rgba->w)};
  return out;
}

// With fx = 0.5 and fy = 0, c00.x = 0 and c10.x = 1 give 0.5, whatever the bottom corners hold.
T_Vector4f* Color_Bilerp4f(T_Vector4f* out, const T_Vector4f* c00, const T_Vector4f* c10,
                           const T_Vector4f* c01, const T_Vector4f* c11, float fx, float fy) {
  // Every channel is computed before the output is written, so out may alias a corner.
  const T_Vector4f result = {
      Bilerp(c00->x, c10->x, c01->x, c11->x, fx, fy), Bilerp(c00->y, c10->y, c01->y, c11->y, fx, fy),
      Bilerp(c00->z, c10->z, c01->z, c11->z, fx, fy), Bilerp(c00->w, c10->w, c01->w, c11->w, fx, fy)};
  *out = result;
  return out;
}
