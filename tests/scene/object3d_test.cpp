/*
 * Exercises T_Object3D through TestShape, a minimal geometry subclass, and also checks the free
 * parameter and wire-mesh helpers. The transform tests set Rotation, Scale and Position, then
 * compare GetMatrix against a double-precision oracle or an exact expected matrix, and round-trip
 * matrices through SetMatrix. The revision test relies on shared global state: it sets the
 * Rnd32_Next counter so that it can predict the two draws NewRevision consumes. The remaining
 * tests probe lookups by name and index, clamping helpers, and polygon storage with bounds and
 * null handling.
 */
#include "scene/object3d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "core/engine_object.h"
#include "core/random.h"

namespace {

// "Widths" shares the prefix "Width", which lets the FindParam test show that only whole names
// match.
const T_ParamDesc kShapeParams[] = {
    {u"Width", PARAM_FLOAT}, {u"Count", PARAM_INT}, {u"Tint", PARAM_COLOR}, {u"Widths", PARAM_DOUBLE}};
constexpr int kShapeParamCount = 4;

// The smallest concrete object: one shape setter, a parameter table, no meshes.
class TestShape : public T_Geom_Object {
 public:
  float Width = 1.0f;
  void SetWidth(float width) {
    // Negative widths become 0 and NaN passes through, as the ParameterInterface test shows;
    // NewRevision then draws a fresh stamp, the only path in this file that changes Revision.
    Width = Param_ClampLength(width);
    NewRevision();
  }
  T_WireMesh* BuildWireMesh() const override { return nullptr; }
  T_MeshBuffer* BuildRenderMesh(const T_Matrix4x4f*) const override { return nullptr; }
  bool GetRenderMeshSize(T_RenderMeshSize*) const override { return false; }
  // This count bounds every index the ParamTable helpers accept; any index outside 0..3 yields
  // PARAM_NONE or an empty name.
  int GetParamCount() const override { return kShapeParamCount; }
  T_ParamType GetParamType(int index) const override {
    return ParamTable_GetType(kShapeParams, kShapeParamCount, index);
  }
  const char16_t* GetParamName(int index) const override {
    return ParamTable_GetName(kShapeParams, kShapeParamCount, index);
  }
  void* GetParam(int, void*) const override { return nullptr; }
  int SetParam(int, const void*) override { return 0; }
};

// Row-vector oracle in double: Scaling x RotationX x RotationY x RotationZ, then translation.
void ExpectWorldMatrix(const T_Object3D& object, double tolerance) {
  // Converts the Rotation degrees to radians before the trig calls.
  const double k = 0.017453292519943278;
  const double ax = object.Rotation.x * k, ay = object.Rotation.y * k, az = object.Rotation.z * k;
  const double c1 = std::cos(ax), s1 = std::sin(ax), c2 = std::cos(ay), s2 = std::sin(ay);
  const double c3 = std::cos(az), s3 = std::sin(az);
  // Rotation part of RotationX times RotationY times RotationZ for row vectors; each row is later
  // multiplied by the matching scale, which applies scaling first.
  const double r[3][3] = {{c2 * c3, c2 * s3, -s2},
                          {s1 * s2 * c3 - c1 * s3, s1 * s2 * s3 + c1 * c3, s1 * c2},
                          {c1 * s2 * c3 + s1 * s3, c1 * s2 * s3 - s1 * c3, c1 * c2}};
  const double scale[3] = {object.Scale.x, object.Scale.y, object.Scale.z};
  T_Matrix4x4f m;
  object.GetMatrix(&m);
  const float got[16] = {m.m00, m.m01, m.m02, m.m03, m.m10, m.m11, m.m12, m.m13,
                         m.m20, m.m21, m.m22, m.m23, m.m30, m.m31, m.m32, m.m33};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      // The tolerance scales with |scale| so large scales are not held to an absolute bound; the
      // 1e-12 floor keeps a zero tolerance meaningful, requiring near-exact agreement in the
      // defaults test.
      EXPECT_NEAR(got[4 * row + col], scale[row] * r[row][col], tolerance * std::fabs(scale[row]) + 1e-12);
    }
    // The projection column must be exactly zero, and the translation row must copy Position bit
    // for bit.
    EXPECT_EQ(got[4 * row + 3], 0.0f);
  }
  EXPECT_EQ(got[12], object.Position.x);
  EXPECT_EQ(got[13], object.Position.y);
  EXPECT_EQ(got[14], object.Position.z);
  EXPECT_EQ(got[15], 1.0f);
}

TEST(Object3D, NewObjectDefaults) {
  // Repeated over many fresh instances so that any variation in the default colour is sampled;
  // each one must have a zero top byte and at least one channel at 255.
  for (int i = 0; i < 300; ++i) {
    TestShape shape;
    EXPECT_EQ(shape.Position.x, 0.0f);
    EXPECT_EQ(shape.Rotation.z, 0.0f);
    EXPECT_EQ(shape.Scale.y, 1.0f);
    EXPECT_EQ(shape.MaterialIndex, 0);
    EXPECT_TRUE(shape.GetName().empty());
    const T_ColorPacked c = shape.GetColor();
    EXPECT_EQ(c >> 24, 0u);
    const uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    EXPECT_EQ(std::max({r, g, b}), 255u) << std::hex << c;
    ExpectWorldMatrix(shape, 0.0);
  }
  TestShape shape;
  EXPECT_EQ(shape.GetTypeId(), TYPECAT_GEOMETRY);
  EXPECT_EQ(std::u16string(shape.GetClassName()), u"TObject3D");
}

TEST(Object3D, WorldMatrixOfTheExample) {
  TestShape shape;
  shape.SetRotation({90.0f, 0.0f, 0.0f});
  shape.SetScale({2.0f, 1.0f, 1.0f});
  shape.SetPosition({5.0f, 6.0f, 7.0f});
  // The angle is rounded to float, its cosine and sine taken in double and rounded to float.
  const float angle = static_cast<float>(90.0 * 0.017453292519943278);
  const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
  const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
  T_Matrix4x4f m;
  EXPECT_EQ(shape.GetMatrix(&m), &m);
  // Only row 0 carries the scale of 2; rows 1 and 2 hold the X rotation with c and s computed
  // exactly as the object rounds them, so every element can be compared with EXPECT_EQ.
  const float expected[16] = {2, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 5, 6, 7, 1};
  const float got[16] = {m.m00, m.m01, m.m02, m.m03, m.m10, m.m11, m.m12, m.m13,
                         m.m20, m.m21, m.m22, m.m23, m.m30, m.m31, m.m32, m.m33};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(got[i], expected[i]) << i;
}

TEST(Object3D, WorldMatrixMatchesOracle) {
  // A fixed seed makes the 200 random transforms reproducible, including negative scales.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> angle(-360.0f, 360.0f), scale(-3.0f, 3.0f), pos(-100.0f, 100.0f);
  for (int i = 0; i < 200; ++i) {
    TestShape shape;
    shape.SetRotation({angle(rng), angle(rng), angle(rng)});
    shape.SetScale({scale(rng), scale(rng), scale(rng)});
    shape.SetPosition({pos(rng), pos(rng), pos(rng)});
    ExpectWorldMatrix(shape, 2e-6);
  }
}

TEST(Object3D, SetMatrixDecomposes) {
  std::mt19937 rng(11);
  // Tilt stays within 80 degrees of zero because at a Y rotation of 90 degrees the X and Z angles
  // cannot be separated; the other angles avoid the ±180 wrap.
  std::uniform_real_distribution<float> angle(-170.0f, 170.0f), tilt(-80.0f, 80.0f), scale(0.2f, 3.0f);
  for (int i = 0; i < 200; ++i) {
    TestShape source;
    // Every third iteration mirrors X, giving a negative determinant that the decomposition must
    // absorb.
    const float mirror = i % 3 == 0 ? -1.0f : 1.0f;
    source.SetRotation({angle(rng), tilt(rng), angle(rng)});
    source.SetScale({mirror * scale(rng), scale(rng), scale(rng)});
    source.SetPosition({1.5f, -2.0f, 3.25f});
    T_Matrix4x4f m;
    source.GetMatrix(&m);
    TestShape target;
    const uint64_t revision = target.Revision;
    ASSERT_EQ(target.SetMatrix(m), 1);
    // SetMatrix moves the object without touching its revision stamp.
    EXPECT_EQ(target.Revision, revision);
    T_Matrix4x4f back;
    target.GetMatrix(&back);
    const auto a = std::bit_cast<std::array<float, 16>>(m);
    const auto b = std::bit_cast<std::array<float, 16>>(back);
    // The rebuilt matrix is compared rather than the components, because a mirrored matrix can
    // decompose into different but equivalent angle and scale signs.
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(a[k], b[k], 6e-5f) << i << " " << k;
    EXPECT_EQ(target.Position.z, 3.25f);
  }
  TestShape shape;
  shape.SetPosition({1, 2, 3});
  // All zero except the diagonal and m30, so element [3][3] is 0 and SetMatrix must reject the
  // matrix, leaving both Position and the whole matrix bit-identical.
  T_Matrix4x4f m{};
  m.m00 = m.m11 = m.m22 = 1.0f;
  m.m30 = 9.0f;
  T_Matrix4x4f before;
  shape.GetMatrix(&before);
  EXPECT_EQ(shape.SetMatrix(m), 0);  // element [3][3] is 0
  EXPECT_EQ(shape.Position.x, 1.0f);
  T_Matrix4x4f after;
  shape.GetMatrix(&after);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

// Only shape changes draw a new stamp; transform, name, colour and material do not.
TEST(Object3D, RevisionStamp) {
  TestShape shape;
  const uint64_t start = shape.Revision;
  shape.SetPosition({1, 2, 3});
  shape.SetRotation({4, 5, 6});
  shape.SetScale({7, 8, 9});
  T_Matrix4x4f m;
  shape.GetMatrix(&m);
  shape.SetMatrix(m);
  shape.SetName(u"Box01");
  shape.SetColor(0x00112233);
  shape.MaterialIndex = 3;
  EXPECT_EQ(shape.Revision, start);
  EXPECT_EQ(shape.GetName(), u"Box01");
  EXPECT_EQ(shape.GetColor(), 0x00112233u);

  // A new stamp is two successive Rnd32_Next draws a, b: low word a, high word b, or all
  // ones when a's top bit is set. Find a counter for each case.
  bool seenHigh = false, seenLow = false;
  // Counters are tried in ascending order until one gives a draw with the top bit set and another
  // gives one without.
  for (uint32_t counter = 0; !(seenHigh && seenLow); ++counter) {
    Rnd32_Next_SetCounter(counter);
    const uint32_t a = Rnd32_Next();
    const uint32_t b = Rnd32_Next();
    // Rewinding the counter makes SetWidth's NewRevision consume the same a and b that were just
    // read; for a = 0x80000001 the stamp is 0xFFFFFFFF80000001.
    Rnd32_Next_SetCounter(counter);
    shape.SetWidth(2.0f);
    const bool topBit = (a & 0x80000000u) != 0;
    EXPECT_EQ(shape.Revision, (static_cast<uint64_t>(topBit ? 0xFFFFFFFFu : b) << 32) | a);
    (topBit ? seenHigh : seenLow) = true;
  }
  const uint64_t before = shape.Revision;
  // Drawing continues from the advanced counter, so a second shape change gives a different stamp.
  shape.SetWidth(3.0f);
  EXPECT_NE(shape.Revision, before);
}

TEST(Object3D, ParameterInterface) {
  TestShape shape;
  EXPECT_EQ(shape.FindParam(u"Width"), 0);
  EXPECT_EQ(shape.FindParam(u"Tint"), 2);
  EXPECT_EQ(shape.FindParam(u"Widths"), 3);  // exact length, not a prefix
  EXPECT_EQ(shape.FindParam(u"width"), -1);  // case-sensitive
  EXPECT_EQ(shape.FindParam(u"Widt"), -1);
  EXPECT_EQ(shape.FindParam(u""), -1);
  EXPECT_EQ(shape.FindParam(nullptr), -1);
  EXPECT_EQ(shape.GetParamType(-1), PARAM_NONE);
  EXPECT_EQ(shape.GetParamType(kShapeParamCount), PARAM_NONE);
  EXPECT_EQ(shape.GetParamType(1), PARAM_INT);
  EXPECT_EQ(std::u16string(shape.GetParamName(-1)), u"");
  EXPECT_EQ(std::u16string(shape.GetParamName(std::numeric_limits<int>::min())), u"");
  EXPECT_EQ(std::u16string(shape.GetParamName(2)), u"Tint");

  // Byte sizes per type; PARAM_NONE reports 0.
  EXPECT_EQ(Param_Size(PARAM_BOOL), 4);
  EXPECT_EQ(Param_Size(PARAM_INT), 4);
  EXPECT_EQ(Param_Size(PARAM_FLOAT), 4);
  EXPECT_EQ(Param_Size(PARAM_DOUBLE), 8);
  EXPECT_EQ(Param_Size(PARAM_COLOR), 24);
  EXPECT_EQ(Param_Size(PARAM_NONE), 0);

  EXPECT_EQ(Param_ClampLength(-2.5f), 0.0f);
  EXPECT_EQ(Param_ClampLength(2.5f), 2.5f);
  EXPECT_TRUE(std::isnan(Param_ClampLength(std::numeric_limits<float>::quiet_NaN())));
  // A negative count is replaced by the second argument (-5 gives 3, INT32_MIN gives 1), while a
  // non-negative count is kept (7 stays 7).
  EXPECT_EQ(Param_ClampCount(-5, 3), 3);
  EXPECT_EQ(Param_ClampCount(std::numeric_limits<int32_t>::min(), 1), 1);
  EXPECT_EQ(Param_ClampCount(7, 3), 7);
  // Accepts only 0 <= index < count, so 3 is out of range for a count of 3.
  EXPECT_FALSE(Param_InRange(-1, 3));
  EXPECT_FALSE(Param_InRange(3, 3));
  EXPECT_TRUE(Param_InRange(2, 3));
}

TEST(WireMesh, PolygonsAndRelease) {
  // Four vertices and room for two polygons, which is why polygon index 2 is rejected below.
  T_WireMesh* wire = WireMesh_Create(4, 2, 1);
  ASSERT_NE(wire, nullptr);
  for (int k = 0; k < 4; ++k) wire->Vertices[k] = {static_cast<float>(k), 0.0f, 1.0f};
  int32_t* quad = WireMesh_SetPolygon(wire, 0, 4);
  ASSERT_NE(quad, nullptr);
  // These are indices into Vertices; GetPolygonVertices later copies the positions in this order,
  // so out[0].x is 3.
  quad[0] = 3, quad[1] = 1, quad[2] = 0, quad[3] = 2;
  // Out-of-range indices and a vertex count of zero are both refused, so polygon 1 stays empty.
  EXPECT_EQ(WireMesh_SetPolygon(wire, 2, 3), nullptr);
  EXPECT_EQ(WireMesh_SetPolygon(wire, 1, 0), nullptr);

  EXPECT_EQ(WireMesh_GetPolygonCount(wire), 2);
  EXPECT_EQ(WireMesh_GetPolygonVertexCount(wire, 0), 4);
  EXPECT_EQ(WireMesh_GetPolygonVertexCount(wire, 1), 0);
  EXPECT_EQ(WireMesh_GetPolygonVertexCount(wire, 2), 0);
  EXPECT_EQ(WireMesh_GetPolygonVertexCount(wire, -1), 0);
  EXPECT_EQ(WireMesh_IsTwoSided(wire), 1);

  T_Vector3f out[4] = {};
  EXPECT_EQ(WireMesh_GetPolygonVertices(wire, out, 0), out);
  EXPECT_EQ(out[0].x, 3.0f);
  EXPECT_EQ(out[1].x, 1.0f);
  EXPECT_EQ(out[3].x, 2.0f);
  out[0].x = -1.0f;
  // A polygon with no indices still returns out but writes nothing, which the -1 sentinel in
  // out[0].x shows.
  EXPECT_EQ(WireMesh_GetPolygonVertices(wire, out, 1), out);  // no indices: untouched
  EXPECT_EQ(out[0].x, -1.0f);
  EXPECT_EQ(WireMesh_GetPolygonVertices(wire, out, 2), nullptr);
  EXPECT_EQ(WireMesh_GetPolygonVertices(wire, out, -1), nullptr);

  WireMesh_Free(wire);
  delete wire;
  EXPECT_EQ(WireMesh_Create(-1, 1, 0), nullptr);
  EXPECT_EQ(WireMesh_Create(1, -1, 0), nullptr);
  // A null mesh is accepted and ignored, just as negative vertex or polygon counts make
  // WireMesh_Create return null.
  WireMesh_Free(nullptr);
}

}  // namespace
