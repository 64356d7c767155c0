/*
 * Tests T_Material against an asset table of one-row BMP pictures written to a temp directory. The
 * checks cover default parameters and a byte-exact round trip of the parameter block. They cover
 * the specular and bounce curve tables that SetParams rebuilds, along with their clamped lookups,
 * and the shading flags. Diffuse and specular colours are blended toward a texture by the colour's
 * alpha, and Shade combines the light sums. GetShadingNormal's bump mapping is checked to tilt the
 * normal along the map's u and v directions. Meshes give each triangle its own corners, and face
 * frames are built as the octree keeps them, so shading normals can be checked against an
 * independent oracle.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "core/matrix.h"
#include "platform/picture.h"
#include "scene/asset_table.h"
#include "scene/material.h"
#include "tests/platform/temp_dir.h"
#include "tests/scene/mesh_checks.h"

namespace {

// Pictures are loaded with gamma 1, so byte 0 reads 0, 51 reads 0.2 and 255 reads 1.
constexpr int32_t kLinear = 10000;

// Adds a picture of width x 1 pixels (DIB words 0x00RRGGBB, left to right) to the table.
int AddPicture(T_AssetTable* table, const TempDir& dir, const char16_t* name,
               const std::vector<uint32_t>& words) {
  const std::u16string path = dir.File(name);
  EXPECT_TRUE(picture::EncodeFile(path, picture::Format::Bmp, uint32_t(words.size()), 1, words.data()));
  const int index = table->AddTexture(path.c_str(), kLinear);
  // The test takes a gamma of 22000 from the table as the sign that the picture did not load.
  EXPECT_NE(table->GetTextureGamma(index), 22000) << "picture not loaded";
  return index;
}

// Returns a modified copy, so calls can nest to switch on several slots.
T_MaterialParams WithSlot(T_MaterialParams params, int slot, int32_t texture) {
  params.TextureSlots[slot] = {1, texture};
  return params;
}

// One triangle: corner positions and their map-channel-0 coordinates.
struct Face {
  T_Vector3f p[3];
  T_Vector3f uv[3];
};

// Every face with corners of its own; map channel 0 only when asked for.
MeshPtr BuildMesh(const std::vector<Face>& faces, bool withMap = true) {
  // Each face gets three corners of its own (3f to 3f + 2), so no vertex is shared. One normal
  // vertex (0, 0, 1) serves every face through index 0. Map channel 0 uses the same indices as the
  // positions.
  const auto count = static_cast<int32_t>(faces.size());
  T_MeshDesc desc{};
  desc.FaceCount = count;
  desc.VertexCount[kMeshPositionChannel] = 3 * count;
  desc.VertexCount[kMeshNormalChannel] = 1;
  desc.VertexCount[kMeshFirstMapChannel] = withMap ? 3 * count : 0;
  T_MeshBuffer* mesh = nullptr;
  EXPECT_EQ(Mesh_Create(&mesh, &desc), kStatusOk);
  const T_Vector3f up{0, 0, 1};
  MeshChannel_SetVertices(Mesh_GetNormalChannel(mesh), &up, 0, 1);
  for (int32_t f = 0; f < count; ++f) {
    const T_Vector3i corners{3 * f, 3 * f + 1, 3 * f + 2};
    const T_Vector3i zero{0, 0, 0};
    MeshChannel_SetVertices(Mesh_GetVertexChannel(mesh), faces[f].p, 3 * f, 3);
    MeshChannel_SetFaces(Mesh_GetVertexChannel(mesh), &corners, f, 1);
    MeshChannel_SetFaces(Mesh_GetNormalChannel(mesh), &zero, f, 1);
    if (withMap) {
      MeshChannel_SetVertices(Mesh_GetMapChannel(mesh, 0), faces[f].uv, 3 * f, 3);
      MeshChannel_SetFaces(Mesh_GetMapChannel(mesh, 0), &corners, f, 1);
    }
  }
  return MeshPtr(mesh);
}

// The normal follows the winding, e1 × e2. kFlat's corners give +z.
T_Vector3d UnitNormal(const Face& face) {
  T_Vector3d n;
  const T_Vector3d e1 = Sub(Widen(face.p[1]), Widen(face.p[0])), e2 = Sub(Widen(face.p[2]), Widen(face.p[0]));
  return *Vector3d_Normalize(&n, Vector3d_Cross(&n, &e1, &e2));
}

// Rows edge 1, edge 2, unit normal, first corner, as the octree keeps them.
T_Matrix4x4d FaceFrame(const Face& face) {
  const T_Vector3d v0 = Widen(face.p[0]);
  const T_Vector3d e1 = Sub(Widen(face.p[1]), v0), e2 = Sub(Widen(face.p[2]), v0), n = UnitNormal(face);
  // Edges and the first corner are widened from float before the subtraction, so the frame matches
  // what UnitNormal and the oracle compute.
  return {e1.x, e1.y, e1.z, 0, e2.x, e2.y, e2.z, 0, n.x, n.y, n.z, 0, v0.x, v0.y, v0.z, 1};
}

T_ShadeHit HitOn(const T_MeshBuffer* mesh, int32_t face, const T_Matrix4x4d* frame, T_Vector3d normal) {
  T_ShadeHit hit;
  hit.Mesh = mesh;
  hit.Face = face;
  hit.FaceFrame = frame;
  hit.Normal = normal;
  // Hits sit at map coordinates (0.5, 0.5), the centre of a one-pixel picture.
  hit.Uv = {0.5, 0.5, 0};
  return hit;
}

void ExpectVectorNear(const T_Vector3d& v, const T_Vector3d& expected, double tolerance) {
  EXPECT_NEAR(v.x, expected.x, tolerance);
  EXPECT_NEAR(v.y, expected.y, tolerance);
  EXPECT_NEAR(v.z, expected.z, tolerance);
}

// An exact byte comparison, so "kept" means untouched rather than merely near.
bool SameBytes(const T_Vector3d& a, const T_Vector3d& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// ---- Parameter block ----

TEST(Material, DefaultParameters) {
  T_AssetTable table;
  const T_Material material(&table);
  unsigned char garbage[sizeof(T_MaterialParams)];
  // Fills the output with 0xCD so that every checked field must have been written by GetParams.
  std::memset(garbage, 0xCD, sizeof garbage);
  T_MaterialParams p;
  std::memcpy(&p, garbage, sizeof p);
  EXPECT_EQ(material.GetParams(&p), &p);
  // Default diffuse is opaque grey 0.7. Specular is opaque white. Reflect and extra are white with
  // alpha 0.
  const float expectedColors[4][4] = {{0.7f, 0.7f, 0.7f, 1}, {1, 1, 1, 1}, {1, 1, 1, 0}, {1, 1, 1, 0}};
  const T_Vector4f colors[4] = {p.DiffuseColor, p.SpecularColor, p.ReflectColor, p.ExtraColor};
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(std::memcmp(&colors[c], expectedColors[c], sizeof colors[c]), 0) << "colour " << c;
  }
  EXPECT_EQ(p.SpecularLevel, 0.1f);
  EXPECT_EQ(p.SpecularPeak, 2.0f);
  EXPECT_EQ(p.SpecularHillside, 2.0f);
  EXPECT_EQ(p.ReflectAmount, 1.0f);
  EXPECT_EQ(p.ExtraAmount, 1.0f);
  EXPECT_EQ(p.SpecularOn, 1);
  EXPECT_EQ(p.ReflectOn, 0);
  EXPECT_EQ(p.ExtraOn, 0);
  EXPECT_EQ(p.ReflectMode, 2);
  EXPECT_EQ(p.ExtraMode, 2);
  for (const T_TextureSlot& slot : p.TextureSlots) {
    EXPECT_EQ(slot.On, 0);
    EXPECT_EQ(slot.TextureIndex, 0);
  }
  EXPECT_EQ(material.GetAssetTable(), &table);
}

TEST(Material, ParameterBlockRoundTripsByteForByte) {
  T_AssetTable table;
  T_Material material(&table);
  // Every byte different, NaN payloads and all: the block is carried, not interpreted.
  unsigned char bytes[sizeof(T_MaterialParams)];
  // 37 is odd, so i x 37 + 11 takes all 256 byte values over any 256 consecutive i, which keeps
  // bytes distinct across the block.
  for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(i * 37 + 11);
  T_MaterialParams in;
  std::memcpy(&in, bytes, sizeof in);
  material.SetParams(&in);
  T_MaterialParams out;
  material.GetParams(&out);
  EXPECT_EQ(std::memcmp(&out, bytes, sizeof out), 0);
  // Whatever the curve parameters, lookups stay inside the tables.
  for (double x : {-1.0, 0.0, 0.5, 1.0, 2.0, std::nan("")}) material.SpecularCurve(x, nullptr);
}

// ---- Curves ----

TEST(Material, CurveTablesFollowTheFormulaAndClampTheEnds) {
  T_AssetTable table;
  const T_Material material(&table);
  // The step is just under 1/1000, so entry 1000 is built at 1000 / (1000 + 1e-9), a hair below 1.
  const double r = 1.0 / (1000 + 1e-9);
  std::vector<double> t(1001);
  // Default level 0.1f, peak 2 and hillside 2 give t = 0.1 x (1 - (1 - x)^2)^2. Entry 0 is 0 and
  // entry 1000 is about 0.1.
  for (int i = 0; i <= 1000; ++i) t[i] = double(0.1f) * std::pow(1.0 - std::pow(1.0 - i * r, 2.0), 2.0);
  for (int i = 0; i < 1000; ++i) {
    // The midpoint of cell i reads entry i exactly, so lookups pick an entry by flooring x x 1000,
    // with no interpolation.
    EXPECT_DOUBLE_EQ(material.SpecularCurve((i + 0.5) / 1000, nullptr), t[i]) << i;
    EXPECT_DOUBLE_EQ(material.BounceCurve((i + 0.5) / 1000, nullptr), t[i]) << i;
  }
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x;
    int entry;
  } cases[] = {{0.0, 0},      {-0.0, 0},   {-0.5, 0},         {-inf, 0},   {std::nan(""), 0}, {0.0009, 0},
               {0.9999, 999}, {1.0, 1000}, {1.0000001, 1000}, {7.0, 1000}, {1e308, 1000},     {inf, 1000}};
  for (const Case& c : cases) {
    EXPECT_EQ(material.SpecularCurve(c.x, nullptr), t[c.entry]) << c.x;
    EXPECT_EQ(material.BounceCurve(c.x, nullptr), t[c.entry]) << c.x;
  }
  EXPECT_EQ(material.SpecularCurve(0.0, nullptr), 0.0);
  EXPECT_NEAR(material.SpecularCurve(1.0, nullptr), 0.1, 1e-8);
  // The last entry is reached only at x = 1, so 0.9999 and 1.0 differ.
  EXPECT_NE(material.SpecularCurve(0.9999, nullptr), material.SpecularCurve(1.0, nullptr));
}

TEST(Material, SetParamsRebuildsBothCurves) {
  T_AssetTable table;
  T_Material material(&table);
  T_MaterialParams p;
  p.SpecularLevel = 0.5f;
  p.SpecularPeak = 1.0f;
  p.SpecularHillside = 1.0f;
  material.SetParams(&p);
  // Exponents 1 make the curve a straight line up to the level.
  EXPECT_NEAR(material.SpecularCurve(0.5, nullptr), 0.25, 1e-12);
  EXPECT_NEAR(material.BounceCurve(0.25, nullptr), 0.125, 1e-12);
  // Level 0 makes every entry of both tables zero, whatever the lookup.
  p.SpecularLevel = 0.0f;
  material.SetParams(&p);
  for (double x : {-1.0, 0.0, 0.3, 0.9999, 1.0, 5.0}) {
    EXPECT_EQ(material.SpecularCurve(x, nullptr), 0.0);
    EXPECT_EQ(material.BounceCurve(x, nullptr), 0.0);
  }
}

TEST(Material, ShadingFlags) {
  T_AssetTable table;
  T_Material material(&table);
  T_ShadingFlags flags;
  // Fills the flags with 0x7F so that all seven words must be written.
  std::memset(&flags, 0x7F, sizeof flags);
  EXPECT_EQ(material.GetShadingFlags(&flags, nullptr), 0);
  const int32_t on[7] = {1, 1, 1, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(flags.Words, on, sizeof on), 0);
  T_MaterialParams p;
  p.SpecularOn = 0;
  material.SetParams(&p);
  material.GetShadingFlags(&flags, nullptr);
  // Clearing SpecularOn clears only the first word. The next two stay 1 and the rest stay 0.
  const int32_t off[7] = {0, 1, 1, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(flags.Words, off, sizeof off), 0);
}

// ---- Colours ----

TEST(Material, DiffuseTextureBlendsTowardTheColourByItsAlpha) {
  TempDir dir;
  T_AssetTable table;
  // Two pixels: the left one is (0.2, 1, 0) and the right one is blue. u = 0.25 picks the left
  // one.
  const int texture = AddPicture(&table, dir, u"d.bmp", {0x33FF00, 0x0000FF});  // (0.2, 1, 0) | blue
  // The file was never written, so this index names no picture.
  const int missing = table.AddTexture(dir.File(u"none.bmp").c_str(), kLinear);
  T_Material material(&table);
  T_ShadeHit hit;
  hit.Uv = {0.25, 0.5, 0};
  T_Vector4d out;

  // Without the texture: the colour as it is.
  material.GetDiffuse(&out, &hit);
  EXPECT_EQ(out.x, double(0.7f));
  EXPECT_EQ(out.w, 1.0);

  T_Vector4f texel;
  table.SampleTexture(texture, &texel, 0.25f, 0.5f);
  EXPECT_NEAR(texel.x, 0.2f, 1e-7);
  EXPECT_EQ(texel.w, 1.0f);
  for (float alpha : {0.0f, 0.25f, 1.0f}) {
    SCOPED_TRACE(alpha);
    T_MaterialParams p = WithSlot(T_MaterialParams{}, kMaterialSlotDiffuse, texture);
    p.DiffuseColor = {0.7f, 0.4f, 0.1f, alpha};
    material.SetParams(&p);
    material.GetDiffuse(&out, &hit);
    // In single precision, then widened; alpha 0 gives the texel, alpha 1 the colour.
    EXPECT_EQ(out.x, double(texel.x + alpha * (0.7f - texel.x)));
    EXPECT_EQ(out.y, double(texel.y + alpha * (0.4f - texel.y)));
    EXPECT_EQ(out.z, double(texel.z + alpha * (0.1f - texel.z)));
    // Alpha comes from the texel, not from the colour, whose alpha is the blend weight.
    EXPECT_EQ(out.w, double(texel.w));
    EXPECT_NEAR(out.x, alpha == 0.0f ? texel.x : alpha == 1.0f ? 0.7f : 0.325f, 1e-7);
  }

  // The coordinates pick the texel: the right half is blue.
  hit.Uv = {0.75, 0.5, 0};
  T_MaterialParams p = WithSlot(T_MaterialParams{}, kMaterialSlotDiffuse, texture);
  p.DiffuseColor.w = 0.0f;
  material.SetParams(&p);
  material.GetDiffuse(&out, &hit);
  EXPECT_EQ(out.x, 0.0);
  EXPECT_EQ(out.z, 1.0);

  // A slot naming no picture samples (0, 0, 0, 1), which is then blended the same way.
  for (int index : {0, missing, 99}) {
    p = WithSlot(T_MaterialParams{}, kMaterialSlotDiffuse, index);
    p.DiffuseColor = {0.8f, 0.4f, 0.2f, 0.5f};
    material.SetParams(&p);
    material.GetDiffuse(&out, &hit);
    EXPECT_EQ(out.x, double(0.5f * 0.8f));
    EXPECT_EQ(out.y, double(0.5f * 0.4f));
    EXPECT_EQ(out.w, 1.0);
  }
}

TEST(Material, ShadeAddsLightsSpecularAndReflection) {
  TempDir dir;
  T_AssetTable table;
  const int specular = AddPicture(&table, dir, u"s.bmp", {0xFF0033});  // (1, 0, 0.2)
  T_Material material(&table);
  T_ShadeHit hit;
  // The light used below is area + sky + indirect: (0.5 + 0.25 + 0.25, 1 + 0 + 1, 2 + 1 + 1) = (1,
  // 2, 4).
  hit.AreaSum = {0.5, 1.0, 2.0, 1.0};
  hit.SkySum = {0.25, 0.0, 1.0, 1.0};
  hit.IndirectSum = {0.25, 1.0, 1.0, 1.0};
  hit.SpecularSum = {2.0, 4.0, 8.0, 0.0};
  hit.ReflectionSum = {0.125, 0.25, 0.5, 1.0};
  const double d = double(0.7f);
  const double light[3] = {1.0, 2.0, 4.0};

  struct Case {
    int32_t specularOn, reflectOn, textured;
    T_Vector4d specular, reflection;
  } cases[] = {
      {0, 0, 0, {0, 0, 0, 1}, {0, 0, 0, 1}},
      {1, 0, 0, {2, 4, 8, 1}, {0, 0, 0, 1}},
      {0, 1, 0, {0, 0, 0, 1}, {0.125, 0.25, 0.5, 1}},
      // Specular colour (1, 1, 1, 0.5) blended with the texel (1, 0, 0.2): (1, 0.5, 0.6).
      {1, 1, 1, {2, 2, 8 * double(0.2f + 0.5f * (1.0f - 0.2f)), 1}, {0.125, 0.25, 0.5, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.specularOn << c.reflectOn << c.textured);
    T_MaterialParams p;
    p.SpecularOn = c.specularOn;
    p.ReflectOn = c.reflectOn;
    if (c.textured) {
      p = WithSlot(p, kMaterialSlotSpecular, specular);
      p.SpecularColor.w = 0.5f;
    }
    material.SetParams(&p);
    T_ShadeResult out;
    // Shade returns 0. A term that is switched off comes out as (0, 0, 0, 1) and adds nothing to
    // Final.
    EXPECT_EQ(material.Shade(&out, &hit), 0);
    EXPECT_EQ(out.Diffuse.x, d);
    EXPECT_EQ(out.Specular.x, c.specular.x);
    EXPECT_EQ(out.Specular.y, c.specular.y);
    EXPECT_NEAR(out.Specular.z, c.specular.z, 1e-6);  // the texel's 0.2 is 51 / 255 in float
    EXPECT_EQ(out.Specular.w, 1.0);
    EXPECT_EQ(std::memcmp(&out.Reflection, &c.reflection, sizeof c.reflection), 0);
    const double add[3] = {c.specular.x + c.reflection.x, c.specular.y + c.reflection.y,
                           c.specular.z + c.reflection.z};
    // Final = light x diffuse + specular when on + reflection when on. For the first case that is
    // 1 x 0.7 with no additions.
    EXPECT_DOUBLE_EQ(out.Final.x, light[0] * d + (c.specularOn ? add[0] : c.reflection.x));
    EXPECT_DOUBLE_EQ(out.Final.y, light[1] * d + (c.specularOn ? add[1] : c.reflection.y));
    EXPECT_NEAR(out.Final.z, light[2] * d + (c.specularOn ? add[2] : c.reflection.z), 1e-6);
    EXPECT_EQ(out.Final.w, 1.0);
  }
}

// ---- Bump mapping ----

// A right triangle in z = 0 with the legs along x and y.
constexpr Face kFlat = {{{0, 0, 0}, {2, 0, 0}, {0, 3, 0}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};

// The same triangle with other map coordinates.
Face FlatMapped(T_Vector3f uv0, T_Vector3f uv1, T_Vector3f uv2) {
  Face face = kFlat;
  face.uv[0] = uv0;
  face.uv[1] = uv1;
  face.uv[2] = uv2;
  return face;
}

TEST(Material, BumpTiltsTheNormalAlongRisingUAndV) {
  TempDir dir;
  T_AssetTable table;
  // n_t = (1, -1, 1): one step along rising u, one against rising v, one along the normal.
  const int bump = AddPicture(&table, dir, u"b.bmp", {0xFF00FF});
  const int none = table.AddTexture(dir.File(u"none.bmp").c_str(), kLinear);
  const T_Vector3d up{0, 0, 1};
  const T_Vector3d tilted{0, 0.6, 0.8};
  struct Case {
    const char* name;
    Face face;
    T_Vector3d normal;
    int texture;
    T_Vector3d expected;
  } cases[] = {
      {"u along x, v along y", kFlat, up, bump, {1, -1, 1}},
      {"u along y, v along x", FlatMapped({0, 0, 0}, {0, 1, 0}, {1, 0, 0}), up, bump, {-1, 1, 1}},
      {"u falling along x", FlatMapped({1, 0, 0}, {0, 0, 0}, {1, 1, 0}), up, bump, {-1, -1, 1}},
      {"scaled and shifted map", FlatMapped({5, 5, 0}, {9, 5, 0}, {5, 5.5f, 0}), up, bump, {1, -1, 1}},
      // The tangents are made perpendicular to the interpolated normal: (0, 1, 0) becomes (0, 0.8, -0.6).
      {"tilted interpolated normal", kFlat, tilted, bump, {1, -0.2, 1.4}},
      // A slot naming no picture reads (0, 0, 0, 1): red, green and blue 0 give n_t = (-1, -1, -1).
      {"slot without picture", kFlat, up, none, {-1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MeshPtr mesh = BuildMesh({c.face});
    const T_Matrix4x4d frame = FaceFrame(c.face);
    T_Material material(&table);
    const T_MaterialParams p = WithSlot(T_MaterialParams{}, kMaterialSlotBump, c.texture);
    material.SetParams(&p);
    const T_ShadeHit hit = HitOn(mesh.get(), 0, &frame, c.normal);
    T_Vector3d out;
    // GetShadingNormal returns its output pointer.
    EXPECT_EQ(material.GetShadingNormal(&out, &hit), &out);
    ExpectVectorNear(out, c.expected, 1e-6);
  }
}

TEST(Material, BumpTangentsFollowTheMapOnAnyFace) {
  TempDir dir;
  T_AssetTable table;
  // 0xFFFF00 gives n_t = (1, 1, -1), so a yields T + B - N and b yields T - B + N. Half their sum
  // is T, and half their difference plus N is B.
  const int plusUPlusV = AddPicture(&table, dir, u"a.bmp", {0xFFFF00});   // T + B - N
  const int plusUMinusV = AddPicture(&table, dir, u"b.bmp", {0xFF00FF});  // T - B + N
  // A fixed seed keeps the 64 random faces the same on every run.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> coordinate(-2.0f, 2.0f);
  std::vector<Face> faces;
  while (faces.size() < 64) {
    Face f;
    for (int k = 0; k < 3; ++k) {
      f.p[k] = {coordinate(random), coordinate(random), coordinate(random)};
      f.uv[k] = {coordinate(random), coordinate(random), 0};
    }
    const double det = (double(f.uv[1].x) - f.uv[0].x) * (double(f.uv[2].y) - f.uv[0].y) -
                       (double(f.uv[1].y) - f.uv[0].y) * (double(f.uv[2].x) - f.uv[0].x);
    T_Vector3d cross;
    const T_Vector3d e1 = Sub(Widen(f.p[1]), Widen(f.p[0])), e2 = Sub(Widen(f.p[2]), Widen(f.p[0]));
    // Keeps only faces whose map determinant and area both exceed 0.05, so u and v have
    // well-defined directions on each face.
    if (std::fabs(det) > 0.05 && Vector3d_Length(Vector3d_Cross(&cross, &e1, &e2)) > 0.05) faces.push_back(f);
  }
  const MeshPtr mesh = BuildMesh(faces);
  T_Material a(&table), b(&table);
  const T_MaterialParams pa = WithSlot(T_MaterialParams{}, kMaterialSlotBump, plusUPlusV);
  const T_MaterialParams pb = WithSlot(T_MaterialParams{}, kMaterialSlotBump, plusUMinusV);
  a.SetParams(&pa);
  b.SetParams(&pb);

  for (int32_t i = 0; i < int32_t(faces.size()); ++i) {
    SCOPED_TRACE(i);
    const Face& f = faces[i];
    const T_Matrix4x4d frame = FaceFrame(f);
    const T_Vector3d n = UnitNormal(f);
    const T_ShadeHit hit = HitOn(mesh.get(), i, &frame, n);
    T_Vector3d outA, outB;
    a.GetShadingNormal(&outA, &hit);
    b.GetShadingNormal(&outB, &hit);
    const T_Vector3d tangent{(outA.x + outB.x) / 2, (outA.y + outB.y) / 2, (outA.z + outB.z) / 2};
    const T_Vector3d bitangent{(outA.x - outB.x) / 2 + n.x, (outA.y - outB.y) / 2 + n.y,
                               (outA.z - outB.z) / 2 + n.z};

    // Oracle: write a direction d in the face's plane as s e1 + t e2; the map changes
    // by (s, t) times the matrix of coordinate differences.
    const T_Vector3d e1 = Sub(Widen(f.p[1]), Widen(f.p[0])), e2 = Sub(Widen(f.p[2]), Widen(f.p[0]));
    const double du1 = double(f.uv[1].x) - f.uv[0].x, dv1 = double(f.uv[1].y) - f.uv[0].y;
    const double du2 = double(f.uv[2].x) - f.uv[0].x, dv2 = double(f.uv[2].y) - f.uv[0].y;
    const auto mapChange = [&](const T_Vector3d& d, double* du, double* dv) {
      const double g11 = Vector3d_Dot(&e1, &e1), g12 = Vector3d_Dot(&e1, &e2), g22 = Vector3d_Dot(&e2, &e2);
      const double b1 = Vector3d_Dot(&d, &e1), b2 = Vector3d_Dot(&d, &e2);
      const double g = g11 * g22 - g12 * g12;
      // Solves the Gram system for d = s e1 + t e2, which is exact for d in the face's plane. The
      // change in u and v follows from the map differences.
      const double s = (b1 * g22 - b2 * g12) / g, t = (b2 * g11 - b1 * g12) / g;
      *du = s * du1 + t * du2;
      *dv = s * dv1 + t * dv2;
    };
    double du, dv;
    mapChange(tangent, &du, &dv);
    // The tangent must raise u and leave v unchanged. The bitangent must raise v and leave u
    // unchanged.
    EXPECT_GT(du, 0.0);
    EXPECT_NEAR(dv / du, 0.0, 1e-6);
    mapChange(bitangent, &du, &dv);
    EXPECT_GT(dv, 0.0);
    EXPECT_NEAR(du / dv, 0.0, 1e-6);
    EXPECT_NEAR(Vector3d_Length(&tangent), 1.0, 1e-6);
    EXPECT_NEAR(Vector3d_Dot(&tangent, &n), 0.0, 1e-6);
    EXPECT_NEAR(Vector3d_Length(&bitangent), 1.0, 1e-6);
  }
}

TEST(Material, BumpKeepsTheHitNormalWhereItCannotBend) {
  TempDir dir;
  T_AssetTable table;
  const int bump = AddPicture(&table, dir, u"b.bmp", {0xFF00FF});
  const T_Vector3d normal{0.48, 0.6, 0.64};
  // All three map coordinates coincide, so the map gives no direction to bend along.
  const Face degenerate = FlatMapped({0.3f, 0.3f, 0}, {0.3f, 0.3f, 0}, {0.3f, 0.3f, 0});
  const MeshPtr flat = BuildMesh({kFlat});
  const MeshPtr same = BuildMesh({degenerate});
  const MeshPtr unmapped = BuildMesh({kFlat}, false);
  const T_Matrix4x4d frame = FaceFrame(kFlat);
  struct Case {
    const char* name;
    const T_MeshBuffer* mesh;
    int32_t face;
    const T_Matrix4x4d* frame;
    int32_t slotOn;
  } cases[] = {
      {"slot off", flat.get(), 0, &frame, 0},
      {"coinciding map coordinates", same.get(), 0, &frame, 1},
      {"no map channel 0", unmapped.get(), 0, &frame, 1},
      {"face out of range", flat.get(), 1, &frame, 1},
      {"negative face", flat.get(), -1, &frame, 1},
      {"no mesh", nullptr, 0, &frame, 1},
      {"no face frame", flat.get(), 0, nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    T_Material material(&table);
    T_MaterialParams p = WithSlot(T_MaterialParams{}, kMaterialSlotBump, bump);
    p.TextureSlots[kMaterialSlotBump].On = c.slotOn;
    material.SetParams(&p);
    const T_ShadeHit hit = HitOn(c.mesh, c.face, c.frame, normal);
    T_Vector3d out;
    material.GetShadingNormal(&out, &hit);
    // In every case, whether the slot is off or the map, mesh, face or frame is unusable, the hit
    // normal is returned bit for bit.
    EXPECT_TRUE(SameBytes(out, normal));
  }

  // The output may be the hit's own normal.
  T_Material material(&table);
  const T_MaterialParams p = WithSlot(T_MaterialParams{}, kMaterialSlotBump, bump);
  material.SetParams(&p);
  T_ShadeHit hit = HitOn(flat.get(), 0, &frame, {0, 0, 1});
  // The output aliases hit.Normal, so the normal must be read before it is overwritten. The result
  // matches the first bump case.
  material.GetShadingNormal(&hit.Normal, &hit);
  ExpectVectorNear(hit.Normal, {1, -1, 1}, 1e-6);
}

// ---- Concurrency ----

TEST(Material, ManyThreadsShadeOneMaterialAlike) {
  TempDir dir;
  T_AssetTable table;
  const int texture = AddPicture(&table, dir, u"t.bmp", {0xFF8000, 0x00FF80, 0x8000FF, 0x333333});
  const MeshPtr mesh = BuildMesh({kFlat});
  const T_Matrix4x4d frame = FaceFrame(kFlat);
  T_Material material(&table);
  // Slots 0, 1 and 2 all name the same four-pixel picture.
  T_MaterialParams p = WithSlot(WithSlot(WithSlot(T_MaterialParams{}, 0, texture), 1, texture), 2, texture);
  p.DiffuseColor.w = 0.5f;
  p.ReflectOn = 1;
  material.SetParams(&p);

  const auto shadeAll = [&](std::vector<T_ShadeResult>* results, std::vector<T_Vector3d>* normals) {
    for (int i = 0; i < 400; ++i) {
      T_ShadeHit hit = HitOn(mesh.get(), 0, &frame, {0, 0, 1});
      // u sweeps 0 to just under 1, so the hits cover all four pixels.
      hit.Uv = {i / 400.0, 0.5, 0};
      hit.AreaSum = {1, 1, 1, 1};
      hit.SpecularSum = {1, 1, 1, 0};
      material.GetShadingNormal(&(*normals)[i], &hit);
      material.Shade(&(*results)[i], &hit);
    }
  };
  std::vector<T_ShadeResult> expected(400);
  std::vector<T_Vector3d> expectedNormals(400);
  shadeAll(&expected, &expectedNormals);
  std::vector<std::vector<T_ShadeResult>> results(4, std::vector<T_ShadeResult>(400));
  std::vector<std::vector<T_Vector3d>> normals(4, std::vector<T_Vector3d>(400));
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) workers.emplace_back(shadeAll, &results[w], &normals[w]);
  for (std::thread& worker : workers) worker.join();
  for (int w = 0; w < 4; ++w) {
    EXPECT_EQ(std::memcmp(results[w].data(), expected.data(), 400 * sizeof(T_ShadeResult)), 0);
    EXPECT_EQ(std::memcmp(normals[w].data(), expectedNormals.data(), 400 * sizeof(T_Vector3d)), 0);
  }
}

}  // namespace
