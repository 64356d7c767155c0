/*
 * Implements the rectangular area light: its outline and render mesh come from the plane
 * primitives at Width x Length, and BuildLightSampler builds a rectangular sample set of
 * WidthSamples x LengthSamples points in NumPatterns patterns, placed by the world matrix.
 * Parameter indices follow kParams order, and SetParam goes through the named setters so clamping
 * and revision stamps match direct calls. Setters of size or sample counts draw a new revision;
 * colour, multiplier and the enabled flag do not.
 */
#include "scene/plane_light.h"

#include "core/color.h"
#include "scene/prim_flat.h"
#include "scene/primitive.h"

T_LightPlane::T_LightPlane(float width, float length) : Width(width), Length(length) {
  // The base constructor has already drawn a random display colour; this replaces it with the
  // light's fixed one.
  Color = Color_MakePacked(255, 224, 0, 0);
}

T_WireMesh* T_LightPlane::BuildWireMesh() const { return Prim_BuildPlaneWire(Width, Length); }

T_MeshBuffer* T_LightPlane::BuildRenderMesh(const T_Matrix4x4f* matrix) const {
  // The plane's mesh with v running the other way.
  static constexpr T_Vector3f kMaps[4] = {
      {0.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
  return Prim_BuildPlaneMesh(Width, Length, Prim_RenderMatrix(matrix, *this), kMaps);
}

bool T_LightPlane::GetRenderMeshSize(T_RenderMeshSize* out) const {
  *out = Prim_PlaneMeshSize();
  return true;
}

uint64_t T_LightPlane::GetLightSamplerSize() const {
  // Counts are widened before multiplying: 65536 x 65536 samples would overflow int32 but give
  // 4294967296 here.
  return LightSamples_MemoryNeeded(uint64_t(NumPatterns), uint64_t(WidthSamples) * uint64_t(LengthSamples));
}

T_LightSampleSet* T_LightPlane::BuildLightSampler() const {
  T_Matrix4x4d world;
  Matrix4x4d_FromMatrix4x4f(&world, &Matrix);
  T_LightSampleSet* set = nullptr;
  // The setters keep every count at least 1, so the uint32 casts see positive values. The set is
  // placed by this object's own world matrix, not a matrix passed in.
  if (LightSamples_CreateRect(&set, static_cast<uint32_t>(NumPatterns), Width, Length,
                              static_cast<uint32_t>(WidthSamples), static_cast<uint32_t>(LengthSamples),
                              &world) != kStatusOk) {
    return nullptr;
  }
  // An area light; the colour's alpha carries the intensity.
  T_LightSampleParams params;
  // Params are read, changed and written back, so fields set by LightSamples_CreateRect stay as
  // they were.
  LightSamples_GetParams(set, &params);
  params.Kind = kLightSamplesKindPositions;
  Color_Double4ToFloat4(&params.Color, &LightColor);
  LightSamples_SetParams(set, &params);
  return set;
}

void* T_LightPlane::GetParam(int index, void* buffer) const {
  switch (index) {
    case 0: return Param_Write(buffer, static_cast<int32_t>(IsEnabled()));
    case 1: return Param_Write(buffer, LightColor.w);
    // Index 2 writes three doubles (24 bytes, the Param_Size of PARAM_COLOR); index 7 writes an
    // int32 although its type is PARAM_NONE.
    case 2: return Param_Write(buffer, T_Vector3d{LightColor.x, LightColor.y, LightColor.z});
    case 3: return Param_Write(buffer, Width);
    case 4: return Param_Write(buffer, Length);
    case 5: return Param_Write(buffer, WidthSamples);
    case 6: return Param_Write(buffer, LengthSamples);
    case 7: return Param_Write(buffer, NumPatterns);
    default: return nullptr;
  }
}

int T_LightPlane::SetParam(int index, const void* buffer) {
  switch (index) {
    case 0: SetEnabled(Param_Read<int32_t>(buffer)); return 1;
    case 1: SetMultiplier(Param_Read<double>(buffer)); return 1;
    case 2: {
      const auto rgb = Param_Read<T_Vector3d>(buffer);
      SetColor(rgb.x, rgb.y, rgb.z);
      return 1;
    }
    case 3: SetWidth(Param_Read<float>(buffer)); return 1;
    case 4: SetLength(Param_Read<float>(buffer)); return 1;
    case 5: SetWidthSamples(Param_Read<int32_t>(buffer)); return 1;
    case 6: SetLengthSamples(Param_Read<int32_t>(buffer)); return 1;
    case 7: SetNumPatterns(Param_Read<int32_t>(buffer)); return 1;
    default: return 0;
  }
}

int T_LightPlane::SetEnabled(int enabled) {
  Enabled = enabled;
  return Enabled;
}

double T_LightPlane::SetMultiplier(double multiplier) {
  LightColor.w = multiplier;
  return LightColor.w;
}

void T_LightPlane::GetColor(double* rgb) const {
  rgb[0] = LightColor.x;
  rgb[1] = LightColor.y;
  rgb[2] = LightColor.z;
}

void T_LightPlane::SetColor(double red, double green, double blue) {
  LightColor.x = red;
  LightColor.y = green;
  LightColor.z = blue;
}

void T_LightPlane::SetWidth(float width) {
  Width = width;
  NewRevision();
}

void T_LightPlane::SetLength(float length) {
  Length = length;
  NewRevision();
}

int32_t T_LightPlane::SetWidthSamples(int32_t count) {
  // Example: a count of 0 or -3 is stored as 1 and 5 stays 5; the stored value is returned so
  // callers see the clamp.
  WidthSamples = Param_ClampCount(count, 1);
  NewRevision();
  return WidthSamples;
}

int32_t T_LightPlane::SetLengthSamples(int32_t count) {
  LengthSamples = Param_ClampCount(count, 1);
  NewRevision();
  return LengthSamples;
}

int32_t T_LightPlane::SetNumPatterns(int32_t count) {
  NumPatterns = Param_ClampCount(count, 1);
  NewRevision();
  return NumPatterns;
}
