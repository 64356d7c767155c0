#pragma once
// Lights, and the one kind there is: a one-sided rectangular area light in its object's
// z = 0 plane, drawn like a plane and sampled by the renderer through a light sample set.

#include <cstdint>

#include "core/vector.h"
#include "scene/light_samples.h"
#include "scene/object3d.h"
#include "scene/param_table.h"

// The abstract base of lights.
class T_Light_Object : public T_Object3D {
 public:
  virtual int IsEnabled() const = 0;
  // Stores and returns the flag.
  virtual int SetEnabled(int enabled) = 0;
  virtual int IsLight() const = 0;
  // A new sample set for one render, owned by the caller; null when it cannot be built.
  virtual T_LightSampleSet* BuildLightSampler() const = 0;
  // The bytes of the set BuildLightSampler makes, counted before it is built.
  virtual uint64_t GetLightSamplerSize() const = 0;
};

class T_LightPlane : public T_ParamTableObject<T_Light_Object, T_LightPlane> {
 public:
  // NumPatterns has a name and a value but no type: editors that choose their controls by
  // type show none for it.
  static constexpr T_ParamDesc kParams[] = {{u"Enabled", PARAM_BOOL},       {u"Multiplier", PARAM_DOUBLE},
                                            {u"Color", PARAM_COLOR},        {u"Width", PARAM_FLOAT},
                                            {u"Length", PARAM_FLOAT},       {u"Width_Samples", PARAM_INT},
                                            {u"Length_Samples", PARAM_INT}, {u"NumPatterns", PARAM_NONE}};

  T_LightPlane(float width, float length);

  T_ObjectTypeId GetTypeId() const override { return TYPEID_LIGHTPLANE; }
  T_WireMesh* BuildWireMesh() const override;
  T_MeshBuffer* BuildRenderMesh(const T_Matrix4x4f* matrix) const override;
  const char16_t* GetClassName() const override { return u"TLightPlane"; }
  void* GetParam(int index, void* buffer) const override;
  int SetParam(int index, const void* buffer) override;
  int IsEnabled() const override { return Enabled; }
  int SetEnabled(int enabled) override;
  int IsLight() const override { return 1; }
  T_LightSampleSet* BuildLightSampler() const override;
  uint64_t GetLightSamplerSize() const override;
  bool GetRenderMeshSize(T_RenderMeshSize* out) const override;

  // Colour, multiplier and the enabled flag change nothing the viewports draw: they keep
  // the revision stamp.
  double GetMultiplier() const { return LightColor.w; }
  double SetMultiplier(double multiplier);
  void GetColor(double* rgb) const;
  void SetColor(double red, double green, double blue);
  // The display colour stays reachable beside the light colour.
  using T_Object3D::GetColor;
  using T_Object3D::SetColor;
  float GetWidth() const { return Width; }
  float GetLength() const { return Length; }
  void SetWidth(float width);
  void SetLength(float length);
  int32_t GetWidthSamples() const { return WidthSamples; }
  int32_t GetLengthSamples() const { return LengthSamples; }
  int32_t GetNumPatterns() const { return NumPatterns; }
  // Counts below 1 are stored as 1; each returns the stored count.
  int32_t SetWidthSamples(int32_t count);
  int32_t SetLengthSamples(int32_t count);
  int32_t SetNumPatterns(int32_t count);

 private:
  int32_t Enabled = 1;
  T_Vector4d LightColor{1.0, 1.0, 1.0, 1.0};  // linear R, G, B and the multiplier
  float Width;
  float Length;
  int32_t WidthSamples = 4;   // sample columns across the width
  int32_t LengthSamples = 4;  // sample rows along the length
  int32_t NumPatterns = 64;   // jittered patterns
};
