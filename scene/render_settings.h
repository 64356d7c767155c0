#pragma once
// The render-settings record: kept by the scene, edited by the render-settings window, read
// by the renderer, and stored byte for byte (104 bytes) in the scene header of scene files.
// The member initialisers are the defaults of a new scene.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/bytes.h"
#include "core/vector.h"

inline constexpr size_t kRenderSettingsSize = 104;

// The ranges the render-settings window offers. Files can carry any value; the sky set
// (65536 x quality directions) and the indirect-ray tree grow with these, so they are
// clamped to them before use.
inline constexpr int32_t kRenderSettingsMaxSkyLightQuality = 256;
inline constexpr int32_t kRenderSettingsMaxGILevel = 10;

struct T_RenderSettings {
  int32_t Width = 256;           // 0 means 1024 to the renderer
  int32_t Height = 128;          // 0 means 512
  int32_t SamplesPerPixel = 3;   // n of the n x n sub-samples of a pixel
  int32_t FilterCode = 0x10001;  // shape << 16 | power, bit 15 = reciprocal power
  float FilterRadius = 0.5f;
  int32_t FilterTableSize = 100;                       // 0 means 100
  T_Vector4f BackgroundColor{0.0f, 0.0f, 0.0f, 1.0f};  // rays that hit nothing (rgb x a)
  T_Vector4f EnvColor{0.7f, 0.8f, 0.9f, 1.0f};         // linear sky colour, intensity in a
  int32_t SkyLightQuality = 32;                        // samples per sky direction pattern; 0 = no sky light
  T_Vector4f ReservedColor1{0.0f, 0.0f, 0.0f, 1.0f};   // read by nothing; stored in files
  T_Vector4f ReservedColor2{1.0f, 1.0f, 1.0f, 1.0f};   // read by nothing; stored in files
  int32_t GILevel = 0;                                 // depth of indirect ("Global Light") rays
  int32_t ReflectionDepth = 0;                         // read by nothing; stored in files
  int32_t BucketSize = 32;  // edge of a square render bucket, a power of two; 0 means 32
};
static_assert(sizeof(T_RenderSettings) == kRenderSettingsSize);

// Calls visit(field) for every scalar of the record in stored order; one list serves both
// directions of the copy below.
template <class Settings, class Visit> void RenderSettings_ForEachField(Settings& s, Visit&& visit) {
  const auto color = [&visit](auto& c) {
    visit(c.x);
    visit(c.y);
    visit(c.z);
    visit(c.w);
  };
  visit(s.Width);
  visit(s.Height);
  visit(s.SamplesPerPixel);
  visit(s.FilterCode);
  visit(s.FilterRadius);
  visit(s.FilterTableSize);
  color(s.BackgroundColor);
  color(s.EnvColor);
  visit(s.SkyLightQuality);
  color(s.ReservedColor1);
  color(s.ReservedColor2);
  visit(s.GILevel);
  visit(s.ReflectionDepth);
  visit(s.BucketSize);
}

// The stored record, field by field, little-endian: `out` and `in` hold 104 bytes.
inline void RenderSettings_Write(const T_RenderSettings* settings, void* out) {
  auto* at = static_cast<unsigned char*>(out);
  RenderSettings_ForEachField(*settings, [&at](const auto& field) {
    Bytes_Store(at, field);
    at += sizeof field;
  });
}

inline void RenderSettings_Read(T_RenderSettings* settings, const void* in) {
  const auto* at = static_cast<const unsigned char*>(in);
  RenderSettings_ForEachField(*settings, [&at](auto& field) {
    field = Bytes_Load<std::remove_reference_t<decltype(field)>>(at);
    at += sizeof field;
  });
}
