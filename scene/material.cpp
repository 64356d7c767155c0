/*
 * Shades a surface hit from one parameter block. The constructor and SetParams both rebuild the
 * two curve tables from the specular level, peak and hillside, so the tables always match the
 * current parameters. Shade builds the result: GetDiffuse and the specular step both pass a base
 * colour through Textured, which may replace it with a blend toward the slot's texel.
 * GetShadingNormal takes the hit's face corners from map channel 0 through FaceMapCoords and bends
 * the normal along the face's directions of rising u and v.
 */
#include "scene/material.h"

#include <cmath>

#include "core/color.h"

namespace {

// x < 0 (and NaN) reads the first entry, x > 1 the last; x is scaled only once in range,
// so the conversion to an index is always defined.
double ReadCurve(const double* table, double x) {
  if (!(x >= 0.0)) return table[0];
  if (x > 1.0) return table[T_Material::kCurveCount];
  // Truncation picks the entry: x = 0.4567 reads entry 456, and x = 1.0 exactly reads entry
  // kCurveCount.
  return table[static_cast<int>(x * T_Material::kCurveCount)];
}

// Map-channel-0 coordinates of the face's three corners; false when the mesh does not
// have them (no map channel 0, a face or index out of range).
bool FaceMapCoords(const T_MeshBuffer* mesh, int32_t face, T_Vector3f corners[3]) {
  const T_MeshChannel* channel = Mesh_GetMapChannel(mesh, 0);
  T_Vector3i triple;
  if (MeshChannel_GetFaces(channel, &triple, static_cast<uint32_t>(face), 1) != kStatusOk) return false;
  const int32_t index[3] = {triple.x, triple.y, triple.z};
  for (int k = 0; k < 3; ++k) {
    if (MeshChannel_GetVertices(channel, &corners[k], static_cast<uint32_t>(index[k]), 1) != kStatusOk)
      return false;
  }
  return true;
}

}  // namespace

T_Material::T_Material(T_AssetTable* assets) : Assets(assets) { BuildCurves(); }

T_MaterialParams* T_Material::GetParams(T_MaterialParams* out) const {
  *out = Params;
  return out;
}

void T_Material::SetParams(const T_MaterialParams* params) {
  Params = *params;
  BuildCurves();
}

void T_Material::BuildCurves() {
  const double level = Params.SpecularLevel;
  const double peak = Params.SpecularPeak;
  const double hillside = Params.SpecularHillside;
  // The step is a hair under 1/kCurveCount, so at the last entry 1 - i*step is a tiny positive
  // number rather than zero, and pow never sees a zero base.
  const double step = 1.0 / (kCurveCount + 1e-9);
  for (int i = 0; i <= kCurveCount; ++i) {
    // With the defaults (level 0.1, peak 2, hillside 2), entry 0 is 0 and entry 500 is about 0.1 *
    // (1 - 0.5^2)^2 = 0.05625. Entry kCurveCount comes out close to the level.
    const double value = level * std::pow(1.0 - std::pow(1.0 - i * step, peak), hillside);
    SpecularTable[i] = value;
    BounceTable[i] = value;
  }
}

double T_Material::SpecularCurve(double x, const T_ShadeHit*) const {
  return ReadCurve(SpecularTable.data(), x);
}

double T_Material::BounceCurve(double x, const T_ShadeHit*) const { return ReadCurve(BounceTable.data(), x); }

T_Vector4f* T_Material::Textured(T_Vector4f* out, const T_Vector4f& color, int slot,
                                 const T_ShadeHit* hit) const {
  const T_TextureSlot& texture = Params.TextureSlots[slot];
  if (texture.On == 0) {
    *out = color;
    return out;
  }
  T_Vector4f texel;
  Assets->SampleTexture(texture.TextureIndex, &texel, static_cast<float>(hit->Uv.x),
                        static_cast<float>(hit->Uv.y));
  Vector4f_Lerp(out, &texel, &color, color.w);
  out->w = texel.w;
  return out;
}

T_Vector4d* T_Material::GetDiffuse(T_Vector4d* out, const T_ShadeHit* hit) const {
  T_Vector4f color;
  return Color_Float4ToDouble4(out, Textured(&color, Params.DiffuseColor, kMaterialSlotDiffuse, hit));
}

T_Vector3d* T_Material::GetShadingNormal(T_Vector3d* out, const T_ShadeHit* hit) const {
  const T_Vector3d normal = hit->Normal;
  *out = normal;
  const T_TextureSlot& bump = Params.TextureSlots[kMaterialSlotBump];
  T_Vector3f uv[3];
  if (bump.On == 0 || hit->FaceFrame == nullptr || !FaceMapCoords(hit->Mesh, hit->Face, uv)) return out;

  // Face coordinates (along edge 1 and edge 2) map to texture coordinates through m; the
  // rows of its inverse are the directions of rising u and rising v in face coordinates.
  T_Matrix2x2d m;
  // The rows are the uv change along edge 1 and along edge 2. Their order matches the edge rows of
  // the face frame.
  Matrix2x2d_Set(&m, static_cast<double>(uv[1].x) - uv[0].x, static_cast<double>(uv[1].y) - uv[0].y,
                 static_cast<double>(uv[2].x) - uv[0].x, static_cast<double>(uv[2].y) - uv[0].y);
  // A degenerate mapping (a NaN counts as one) has no directions to bend along.
  if (!(std::fabs(Matrix2x2d_Determinant(&m)) > 1e-5)) return out;
  T_Matrix2x2d inverse;
  Matrix2x2d_Inverse(&inverse, nullptr, &m);
  T_Vector3d tangent{inverse.m00, inverse.m01, 0.0};
  T_Vector3d bitangent{inverse.m10, inverse.m11, 0.0};
  // Takes the face-coordinate directions into world space through the face frame, then makes them
  // unit length.
  Vector3d_Normalize(&tangent, Vector3d_TransformNormal(&tangent, &tangent, hit->FaceFrame));
  Vector3d_Normalize(&bitangent, Vector3d_TransformNormal(&bitangent, &bitangent, hit->FaceFrame));

  // Made perpendicular to the interpolated normal, each keeping its side.
  T_Vector3d side;
  // For a unit normal, both double cross products equal the vector minus its component along the
  // normal. They are written in two orders so each result keeps its own side.
  Vector3d_Normalize(&tangent, Vector3d_Cross(&tangent, Vector3d_Cross(&side, &normal, &tangent), &normal));
  Vector3d_Normalize(&bitangent,
                     Vector3d_Cross(&bitangent, &normal, Vector3d_Cross(&side, &bitangent, &normal)));

  T_Vector4f texel;
  Assets->SampleTexture(bump.TextureIndex, &texel, static_cast<float>(hit->Uv.x),
                        static_cast<float>(hit->Uv.y));
  // The texel's channels map from 0..1 to -1..1 as weights on tangent, bitangent and normal. A
  // texel of (0.5, 0.5, 1) gives back the unbent normal. The sum is not normalised here.
  Vector3d_Scale(out, &tangent, 2.0 * texel.x - 1.0);
  Vector3d_AddScaled(out, out, &bitangent, 2.0 * texel.y - 1.0);
  return Vector3d_AddScaled(out, out, &normal, 2.0 * texel.z - 1.0);
}

int T_Material::GetShadingFlags(T_ShadingFlags* out, const T_ShadeHit*) const {
  *out = T_ShadingFlags{{Params.SpecularOn, 1, 1, 0, 0, 0, 0}};
  return 0;
}

int T_Material::Shade(T_ShadeResult* out, const T_ShadeHit* hit) const {
  const T_Vector4d& diffuse = *GetDiffuse(&out->Diffuse, hit);
  T_Vector4d light;
  // Only the three light sums are tinted by the diffuse colour. The specular and reflection terms
  // are added afterwards, untinted by it.
  Vector4d_Add(&light, Vector4d_Add(&light, &hit->AreaSum, &hit->SkySum), &hit->IndirectSum);
  Vector4d_Set(&out->Final, light.x * diffuse.x, light.y * diffuse.y, light.z * diffuse.z, 1.0);

  Vector4d_Set(&out->Specular, 0.0, 0.0, 0.0, 1.0);
  if (Params.SpecularOn != 0) {
    T_Vector4f color;
    Textured(&color, Params.SpecularColor, kMaterialSlotSpecular, hit);
    const T_Vector4d& sum = hit->SpecularSum;
    Vector4d_Set(&out->Specular, sum.x * static_cast<double>(color.x), sum.y * static_cast<double>(color.y),
                 sum.z * static_cast<double>(color.z), 1.0);
    // Only red, green and blue are added, so Final keeps the alpha of 1 set above.
    Vector4d_AddXYZW(&out->Final, &out->Final, out->Specular.x, out->Specular.y, out->Specular.z, 0.0);
  }

  Vector4d_Set(&out->Reflection, 0.0, 0.0, 0.0, 1.0);
  if (Params.ReflectOn != 0) {
    // The reflection sum is taken whole, alpha included. Neither ReflectColor nor ReflectAmount
    // scales it.
    out->Reflection = hit->ReflectionSum;
    Vector4d_AddXYZW(&out->Final, &out->Final, out->Reflection.x, out->Reflection.y, out->Reflection.z, 0.0);
  }
  return 0;
}
