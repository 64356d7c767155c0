#pragma once
// Materials: how a surface answers light. A diffuse colour with an optional texture, a
// specular highlight shaped by a precomputed curve (level, peak, hillside) with an optional
// specular texture, and an optional bump (normal-map) texture that bends the shading
// normal. The renderer reaches a material only through _I_MATERIAL and hands every
// operation the shading record of the hit.
//
// The six shading operations only read the material, the asset table's pictures and the
// mesh and write the caller's records: every render worker calls them on the same
// materials at once, with no lock and no allocation. SetParams must not run during a render.

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/matrix.h"
#include "core/vector.h"
#include "scene/asset_table.h"
#include "scene/mesh_buffer.h"

inline constexpr int kMaterialTextureSlotCount = 16;
inline constexpr int kMaterialSlotDiffuse = 0;
inline constexpr int kMaterialSlotSpecular = 1;
inline constexpr int kMaterialSlotBump = 2;

struct T_TextureSlot {
  int32_t On;            // the slot takes effect only while non-zero
  int32_t TextureIndex;  // into the scene's asset table; 0 = no texture
};

// The parameter block, copied in and out whole. Its field order is the order the scene
// file stores the fields in. Fields marked "carried" are kept, copied and stored but read
// by no shading step.
struct T_MaterialParams {
  T_Vector4f DiffuseColor{0.7f, 0.7f, 0.7f, 1.0f};   // alpha: weight against the texture
  T_Vector4f SpecularColor{1.0f, 1.0f, 1.0f, 1.0f};  // alpha: weight against the texture
  T_Vector4f ReflectColor{1.0f, 1.0f, 1.0f, 0.0f};   // carried
  T_Vector4f ExtraColor{1.0f, 1.0f, 1.0f, 0.0f};     // carried
  float SpecularLevel = 0.1f;                        // height of the specular curve
  float SpecularPeak = 2.0f;                         // first exponent of the curve
  float SpecularHillside = 2.0f;                     // second exponent of the curve
  float ReflectAmount = 1.0f;                        // carried
  float ExtraAmount = 1.0f;                          // carried
  int32_t SpecularOn = 1;
  int32_t ReflectOn = 0;    // adds the hit's reflection sum
  int32_t ExtraOn = 0;      // carried
  int32_t ReflectMode = 2;  // carried
  int32_t ExtraMode = 2;    // carried
  // 0 diffuse, 1 specular, 2 bump; the others are carried.
  T_TextureSlot TextureSlots[kMaterialTextureSlotCount] = {};
};
static_assert(sizeof(T_MaterialParams) == 232 && offsetof(T_MaterialParams, SpecularLevel) == 64 &&
              offsetof(T_MaterialParams, SpecularOn) == 84 &&
              offsetof(T_MaterialParams, TextureSlots) == 104);

// One ray hit as the tracer fills it for shading. The sums start at the values given here;
// only their red, green and blue are accumulated.
struct T_ShadeHit {
  const T_MeshBuffer* Mesh = nullptr;  // world-space render mesh of the hit geometry
  int32_t Face = 0;
  double Distance = -1.0;                          // from the ray origin; -1 before the cast
  T_Vector3d Point{};                              // world hit point
  T_Vector3d Normal{};                             // interpolated, then shading, then facing the ray
  T_Vector3d Uv{};                                 // map channel 0 at the hit (u, v, w)
  const T_Matrix4x4d* FaceFrame = nullptr;         // rows edge 1, edge 2, unit normal, vertex 0
  const T_Matrix4x4d* InverseFaceFrame = nullptr;  // world to face coordinates
  T_Ray3d Ray{};                                   // the incoming ray
  T_Vector4d SkySum{0.0, 0.0, 0.0, 1.0};
  T_Vector4d IndirectSum{0.0, 0.0, 0.0, 1.0};
  T_Vector4d AreaSum{0.0, 0.0, 0.0, 1.0};
  T_Vector4d SpecularSum{0.0, 0.0, 0.0, 0.0};
  T_Vector4d ReflectionSum{0.0, 0.0, 0.0, 1.0};
};

// {SpecularOn, 1, 1, 0, 0, 0, 0}.
struct T_ShadingFlags {
  int32_t Words[7];
};

struct T_ShadeResult {
  T_Vector4d Final;  // the only term the tracer uses
  T_Vector4d Diffuse;
  T_Vector4d Specular;    // (0, 0, 0, 1) with the specular term off
  T_Vector4d Reflection;  // (0, 0, 0, 1) with ReflectOn off
};

// Not deletable through the interface: the scene owns its materials as T_Material.
class _I_MATERIAL {
 public:
  virtual T_Vector4d* GetDiffuse(T_Vector4d* out, const T_ShadeHit* hit) const = 0;
  // The specular curve at x, ends clamped.
  virtual double SpecularCurve(double x, const T_ShadeHit* hit) const = 0;
  virtual double BounceCurve(double x, const T_ShadeHit* hit) const = 0;
  virtual T_Vector3d* GetShadingNormal(T_Vector3d* out, const T_ShadeHit* hit) const = 0;
  virtual int GetShadingFlags(T_ShadingFlags* out, const T_ShadeHit* hit) const = 0;
  virtual int Shade(T_ShadeResult* out, const T_ShadeHit* hit) const = 0;

 protected:
  ~_I_MATERIAL() = default;
};

class T_Material final : public _I_MATERIAL {
 public:
  // Entries 0..kCurveCount of each curve table.
  static constexpr int kCurveCount = 1000;

  // Default parameters, all texture slots off; textures resolve through `assets`.
  explicit T_Material(T_AssetTable* assets);
  T_Material(const T_Material&) = delete;
  T_Material& operator=(const T_Material&) = delete;

  T_Vector4d* GetDiffuse(T_Vector4d* out, const T_ShadeHit* hit) const override;
  double SpecularCurve(double x, const T_ShadeHit* hit) const override;
  // Nothing in the renderer calls it; it reads its own table, equal to the specular one.
  double BounceCurve(double x, const T_ShadeHit* hit) const override;
  T_Vector3d* GetShadingNormal(T_Vector3d* out, const T_ShadeHit* hit) const override;
  int GetShadingFlags(T_ShadingFlags* out, const T_ShadeHit* hit) const override;
  int Shade(T_ShadeResult* out, const T_ShadeHit* hit) const override;

  T_MaterialParams* GetParams(T_MaterialParams* out) const;
  // Takes the whole block and rebuilds both curve tables.
  void SetParams(const T_MaterialParams* params);
  T_AssetTable* GetAssetTable() const { return Assets; }

 private:
  using CurveTable = std::array<double, kCurveCount + 1>;

  void BuildCurves();
  // `color`, or with the slot on the slot's texel blended toward it by its alpha (the
  // texel's alpha kept).
  T_Vector4f* Textured(T_Vector4f* out, const T_Vector4f& color, int slot, const T_ShadeHit* hit) const;

  T_MaterialParams Params;
  CurveTable SpecularTable;
  CurveTable BounceTable;
  T_AssetTable* Assets;  // the scene's, not owned
};
