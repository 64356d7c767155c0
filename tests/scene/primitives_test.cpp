// What every object kind that builds meshes shares: channel counts, index ranges, outward
// faces and outlines, the parameter interface and the revision stamp.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "scene/plane_light.h"
#include "scene/prim_cone.h"
#include "scene/prim_flat.h"
#include "scene/prim_round.h"
#include "tests/scene/mesh_checks.h"

namespace {

using Factory = std::function<std::unique_ptr<T_Object3D>()>;

// Each call of the returned factory constructs a fresh object from copies of the captured
// arguments. Every test therefore owns its own instance, handed back through the base T_Object3D
// pointer.
template <class T, class... Args> Factory Make(Args... args) {
  return [=] { return std::unique_ptr<T_Object3D>(new T(args...)); };
}
// The width and length are passed twice, for the bottom and the top, so both ends match.
// SetForceBox(1) is set before the object is handed over. The interface case for this factory
// expects the class name TGeomBox and three parameters, where the pyramid has six.
Factory Box(float w, float l, float h) {
  return [=] {
    auto box = std::make_unique<T_GeomBox>(w, l, w, l, h);
    box->SetForceBox(1);
    return std::unique_ptr<T_Object3D>(std::move(box));
  };
}
// This is the cone constructor's argument list with SetForceCylinder(1) set afterwards. The
// "cylinder" interface case expects the class name TGeomCylinder and three parameters (Radius,
// Height, Sides), where the cone has five.
Factory Cylinder(float r1, float r2, float h, int32_t sides) {
  return [=] {
    auto cylinder = std::make_unique<T_GeomCylinder>(r1, r2, h, sides);
    cylinder->SetForceCylinder(1);
    return std::unique_ptr<T_Object3D>(std::move(cylinder));
  };
}

// A torus of few segments is a ring of convex sections, one between each two neighbouring
// tube positions: the middle of the chord between their centres lies inside the section.
InsideFn TorusTube(double r1, int segments) {
  // The result maps a point to a reference point inside the section that holds it. First the
  // point's angle is found, then the sector [a, a + step) that contains it, then the midpoint of
  // the chord between the tube centres at a and b, at z = 0. Example: r1 = 3, 4 segments, step =
  // π/2, point at 100° (1.745 rad). floor(1.745 / 1.571) = 1, so a = π/2 and b = π, giving (-1.5,
  // 1.5, 0).
  return [r1, segments](const T_Vector3d& p) {
    const double step = 2.0 * M_PI / segments;
    double angle = std::atan2(p.y, p.x);
    // atan2 returns values in (-π, π]. Shifting negative angles into [0, 2π) keeps the sector
    // index from floor non-negative, so a is always the start of the right sector.
    if (angle < 0.0) angle += 2.0 * M_PI;
    const double a = std::floor(angle / step) * step;
    const double b = a + step;
    return T_Vector3d{0.5 * r1 * (std::cos(a) + std::cos(b)), 0.5 * r1 * (std::sin(a) + std::sin(b)), 0.0};
  };
}

// NaN serves two purposes. It gives shapes whose height has no sign, so there is no inside to
// check. It also shows that SetParam stores a NaN radius unchanged.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Expected results for one shape. faces is the triangle count. positions, normals and maps are
// vertex counts per channel. The wire fields are the outline's vertex count, polygon count and
// two-sided flag.
struct ShapeCase {
  const char* label;
  Factory make;
  uint64_t faces, positions, normals, maps;
  int wireVertices, wirePolygons, twoSided;
  InsideFn inside;  // null when the shape has no direction (NaN, all sizes zero)
};

// Counts for out-of-range arguments equal those of the clamped value. "circle -5" expects exactly
// what "circle 3" does, "sphere -1" what "sphere 4" does, and "torus clamped" (segments -2, sides
// 0) the 9 positions and 18 faces of "torus 3x3". "circle 16" expects 14 faces for its 16
// positions. Zero or NaN shapes keep their full counts but give no inside function.
std::vector<ShapeCase> ShapeCases() {
  return {
      {"plane", Make<T_GeomPlane>(4.0f, 2.0f), 2, 4, 1, 4, 4, 1, 1, BelowFlat()},
      {"plane zero", Make<T_GeomPlane>(0.0f, 0.0f), 2, 4, 1, 4, 4, 1, 1, nullptr},
      {"box", Box(2.0f, 3.0f, 1.5f), 12, 8, 6, 4, 8, 6, 0, InsideAt({0, 0, 0.75})},
      {"box below", Box(2.0f, 3.0f, -1.0f), 12, 8, 6, 4, 8, 6, 0, InsideAt({0, 0, -0.5})},
      {"pyramid", Make<T_GeomPyramid>(4.0f, 2.0f, 1.0f, 0.5f, 3.0f), 12, 8, 6, 4, 8, 6, 0,
       InsideAt({0, 0, 1.5})},
      {"pyramid apex", Make<T_GeomPyramid>(4.0f, 2.0f, 0.0f, 0.0f, 3.0f), 12, 8, 6, 4, 8, 6, 0,
       InsideAt({0, 0, 1})},
      {"pyramid below", Make<T_GeomPyramid>(1.0f, 1.0f, 3.0f, 2.0f, -2.0f), 12, 8, 6, 4, 8, 6, 0,
       InsideAt({0, 0, -1})},
      {"pyramid NaN", Make<T_GeomPyramid>(1.0f, 1.0f, 1.0f, 1.0f, kNaN), 12, 8, 6, 4, 8, 6, 0, nullptr},
      {"circle 3", Make<T_GeomCircle>(2.0f, 3), 1, 3, 1, 3, 3, 1, 1, BelowFlat()},
      {"circle -5", Make<T_GeomCircle>(2.0f, -5), 1, 3, 1, 3, 3, 1, 1, BelowFlat()},
      {"circle 16", Make<T_GeomCircle>(1.5f, 16), 14, 16, 1, 16, 16, 1, 1, BelowFlat()},
      {"circle zero", Make<T_GeomCircle>(0.0f, 5), 3, 5, 1, 5, 5, 1, 1, nullptr},
      {"sphere 4", Make<T_GeomSphere>(1.0f, 4), 8, 6, 6, 13, 6, 8, 0, InsideAt({0, 0, 0})},
      {"sphere 5", Make<T_GeomSphere>(2.0f, 5), 10, 7, 7, 16, 7, 10, 0, InsideAt({0, 0, 0})},
      {"sphere 8", Make<T_GeomSphere>(1.0f, 8), 48, 26, 26, 43, 26, 32, 0, InsideAt({0, 0, 0})},
      {"sphere 9", Make<T_GeomSphere>(1.0f, 9), 54, 29, 29, 48, 29, 36, 0, InsideAt({0, 0, 0})},
      {"sphere -1", Make<T_GeomSphere>(1.0f, -1), 8, 6, 6, 13, 6, 8, 0, InsideAt({0, 0, 0})},
      {"sphere zero", Make<T_GeomSphere>(0.0f, 6), 24, 14, 14, 26, 14, 18, 0, nullptr},
      {"torus 3x3", Make<T_GeomTorus>(3.0f, 1.0f, 0.0f, 3, 3), 18, 9, 9, 16, 9, 9, 0, TorusTube(3, 3)},
      {"torus 8x5", Make<T_GeomTorus>(3.0f, 1.0f, 90.0f, 8, 5), 80, 40, 40, 54, 40, 40, 0, TorusTube(3, 8)},
      {"torus clamped", Make<T_GeomTorus>(2.0f, 0.5f, 33.0f, -2, 0), 18, 9, 9, 16, 9, 9, 0, TorusTube(2, 3)},
      {"torus zero", Make<T_GeomTorus>(0.0f, 0.0f, 0.0f, 4, 4), 32, 16, 16, 25, 16, 16, 0, nullptr},
      {"cone 3", Make<T_GeomCone>(2.0f, 1.0f, 3.0f, 3), 8, 6, 5, 14, 6, 5, 0, InsideAt({0, 0, 1.5})},
      {"cone apex", Make<T_GeomCone>(2.0f, 0.0f, 3.0f, 12), 44, 24, 14, 50, 24, 14, 0, InsideAt({0, 0, 1.5})},
      {"cone below", Make<T_GeomCone>(1.0f, 2.0f, -2.0f, 5), 16, 10, 7, 22, 10, 7, 0, InsideAt({0, 0, -1})},
      {"cone NaN", Make<T_GeomCone>(1.0f, 2.0f, kNaN, 4), 12, 8, 6, 18, 8, 6, 0, nullptr},
      {"cylinder", Cylinder(2.0f, 5.0f, 4.0f, 6), 20, 12, 8, 26, 12, 8, 0, InsideAt({0, 0, 2})},
      {"cylinder -5", Cylinder(2.0f, 5.0f, 4.0f, -5), 8, 6, 5, 14, 6, 5, 0, InsideAt({0, 0, 2})},
      {"light", Make<T_LightPlane>(2.0f, 3.0f), 2, 4, 1, 4, 4, 1, 1, BelowFlat()},
  };
}

// gtest prints a parameter with this overload, so a failing case shows its label rather than the
// raw bytes of a struct that holds a std::function.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.label; }

class ShapeTest : public testing::TestWithParam<ShapeCase> {};

// The identity matrix keeps the built mesh in object space. This lets one table of counts and one
// inside function serve every case.
TEST_P(ShapeTest, RenderMeshHasTheCountsAndOutwardFaces) {
  const ShapeCase& c = GetParam();
  const auto object = c.make();
  // MeshPtr owns the built mesh, so it is released even when an assertion ends the test early.
  const MeshPtr mesh(object->BuildRenderMesh(&kIdentity));
  ASSERT_NE(mesh, nullptr);
  const MeshData data = ReadMesh(mesh.get());
  EXPECT_EQ(static_cast<uint64_t>(data.faceCount), c.faces);
  EXPECT_EQ(data.positions.vertices.size(), c.positions);
  EXPECT_EQ(data.normals.vertices.size(), c.normals);
  EXPECT_EQ(data.maps.vertices.size(), c.maps);
  // Only positions, normals and map channel 0; no face records.
  EXPECT_EQ(Mesh_GetUsedMapChannelCount(mesh.get()), 1);
  // Channel 1 holds no vertices, so only the first map channel carries data.
  EXPECT_EQ(MeshChannel_GetVertexCount(Mesh_GetMapChannel(mesh.get(), 1)), 0);
  ExpectIndicesInRange(data);
  // Map coordinates are two-dimensional stored in 3-vectors, so the third component must be zero
  // for every vertex.
  for (const T_Vector3f& uv : data.maps.vertices) EXPECT_EQ(uv.z, 0.0f);
  // Shapes of zero size or NaN height have no usable inside. Their unit-normal and outward-face
  // checks are skipped; only the counts and index ranges apply.
  if (!c.inside) return;
  ExpectUnitNormals(data);
  ExpectOutwardFaces(data, c.inside);
}

TEST_P(ShapeTest, WireMeshHasTheCountsAndOutwardPolygons) {
  const ShapeCase& c = GetParam();
  const auto object = c.make();
  // The wire mesh is built without a matrix argument, so its checks run on whatever space the
  // builder uses.
  const WirePtr wire(object->BuildWireMesh());
  ASSERT_NE(wire, nullptr);
  EXPECT_EQ(wire->VertexCount, c.wireVertices);
  EXPECT_EQ(WireMesh_GetPolygonCount(wire.get()), c.wirePolygons);
  EXPECT_EQ(WireMesh_IsTwoSided(wire.get()), c.twoSided);
  ExpectWireIndicesInRange(wire.get());
  // Outline polygons are checked for outward orientation only when the case supplies an inside
  // function.
  if (c.inside) ExpectOutwardPolygons(wire.get(), c.inside);
}

// Without a matrix the object's own world matrix places the mesh.
TEST_P(ShapeTest, RenderMeshDefaultsToTheWorldMatrix) {
  // A translation, rotation and non-uniform scale make the world matrix far from identity. Because
  // of the translation, even the all-zero shapes move, so the inequality with the identity build
  // holds for every case.
  const auto object = GetParam().make();
  object->SetPosition({5.0f, -6.0f, 7.0f});
  object->SetRotation({30.0f, 45.0f, 60.0f});
  object->SetScale({2.0f, 1.0f, 0.5f});
  T_Matrix4x4f world;
  object->GetMatrix(&world);
  const MeshPtr own(object->BuildRenderMesh(nullptr));
  const MeshPtr given(object->BuildRenderMesh(&world));
  ASSERT_NE(own, nullptr);
  ASSERT_NE(given, nullptr);
  // Comparing bytes demands exact equality. Passing nullptr must give the same arithmetic as
  // passing GetMatrix's result, not merely a close result.
  EXPECT_EQ(MeshBytes(own.get()), MeshBytes(given.get()));
  const MeshPtr local(object->BuildRenderMesh(&kIdentity));
  EXPECT_NE(MeshBytes(own.get()), MeshBytes(local.get()));
}

// gtest test names allow only letters, digits and underscores. Spaces and hyphens become
// underscores, so "circle -5" is named "circle__5".
INSTANTIATE_TEST_SUITE_P(Primitives, ShapeTest, testing::ValuesIn(ShapeCases()),
                         [](const testing::TestParamInfo<ShapeCase>& info) {
                           std::string name = info.param.label;
                           for (char& ch : name) {
                             if (ch == ' ' || ch == '-') ch = '_';
                           }
                           return name;
                         });

// ---- Counts too large for a mesh: null, never an overflow ----

struct HugeCase {
  const char* label;
  Factory make;
};

// Each case asks for a count that runs past what a mesh can index. "torus square" multiplies 65536
// by 65536, which is 2^32 and exceeds a 32-bit count. "sphere just over" uses 65538 segments,
// right past the limit, and "cone faces" uses 1 << 28 sides. Both builders must return null rather
// than wrap around.
TEST(PrimitiveLimits, CountsTooLargeForAMeshBuildNothing) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  const HugeCase cases[] = {
      {"circle", Make<T_GeomCircle>(1.0f, kMax)},
      {"sphere", Make<T_GeomSphere>(1.0f, kMax)},
      {"sphere just over", Make<T_GeomSphere>(1.0f, 65538)},
      {"torus", Make<T_GeomTorus>(2.0f, 1.0f, 0.0f, kMax, 3)},
      {"torus square", Make<T_GeomTorus>(2.0f, 1.0f, 0.0f, 65536, 65536)},
      {"cone", Make<T_GeomCone>(1.0f, 1.0f, 1.0f, kMax)},
      {"cone faces", Make<T_GeomCone>(1.0f, 1.0f, 1.0f, 1 << 28)},
  };
  for (const HugeCase& c : cases) {
    SCOPED_TRACE(c.label);
    const auto object = c.make();
    // The two builders are checked independently, so each must detect the overflow on its own.
    EXPECT_EQ(object->BuildRenderMesh(&kIdentity), nullptr);
    EXPECT_EQ(object->BuildWireMesh(), nullptr);
  }
}

// ---- Parameter interface ----

struct ParamRow {
  const char16_t* name;
  T_ParamType type;
};

// rows lists the parameters in index order. Row i must be what GetParamName(i) and GetParamType(i)
// report, and what FindParam returns i for.
struct InterfaceCase {
  const char* label;
  Factory make;
  const char16_t* className;
  T_ObjectTypeId typeId;
  std::vector<ParamRow> rows;
};

// The light's NumPatterns reports PARAM_NONE as its type, yet index 7 still accepts SetParam and
// clamps its value (see the store-rule test). A type of PARAM_NONE here does not mean the index is
// absent.
std::vector<InterfaceCase> InterfaceCases() {
  return {
      {"plane",
       Make<T_GeomPlane>(1.0f, 1.0f),
       u"TGeomPlane",
       TYPEID_PLANE,
       {{u"Width", PARAM_FLOAT}, {u"Length", PARAM_FLOAT}}},
      {"box",
       Box(1.0f, 1.0f, 1.0f),
       u"TGeomBox",
       TYPEID_BOX,
       {{u"Width", PARAM_FLOAT}, {u"Length", PARAM_FLOAT}, {u"Height", PARAM_FLOAT}}},
      {"pyramid",
       Make<T_GeomPyramid>(1.0f, 1.0f, 1.0f, 1.0f, 1.0f),
       u"TGeomPyramid",
       TYPEID_PYRAMID,
       {{u"Width1", PARAM_FLOAT},
        {u"Length1", PARAM_FLOAT},
        {u"Width2", PARAM_FLOAT},
        {u"Length2", PARAM_FLOAT},
        {u"Height", PARAM_FLOAT},
        {u"ForceBox", PARAM_BOOL}}},
      {"circle",
       Make<T_GeomCircle>(1.0f, 8),
       u"TGeomCircle",
       TYPEID_CIRCLE,
       {{u"Radius", PARAM_FLOAT}, {u"Sides", PARAM_INT}}},
      {"sphere",
       Make<T_GeomSphere>(1.0f, 8),
       u"TGeomSphere",
       TYPEID_SPHERE,
       {{u"Radius", PARAM_FLOAT}, {u"Segments", PARAM_INT}}},
      {"torus",
       Make<T_GeomTorus>(2.0f, 1.0f, 10.0f, 8, 6),
       u"TGeomTorus",
       TYPEID_TORUS,
       {{u"Radius1", PARAM_FLOAT},
        {u"Radius2", PARAM_FLOAT},
        {u"Rotation", PARAM_FLOAT},
        {u"Segments", PARAM_INT},
        {u"Sides", PARAM_INT}}},
      {"cone",
       Make<T_GeomCone>(2.0f, 1.0f, 3.0f, 8),
       u"TGeomCone",
       TYPEID_CONE,
       {{u"Radius1", PARAM_FLOAT},
        {u"Radius2", PARAM_FLOAT},
        {u"Height", PARAM_FLOAT},
        {u"Sides", PARAM_INT},
        {u"ForceCylinder", PARAM_BOOL}}},
      {"cylinder",
       Cylinder(2.0f, 2.0f, 3.0f, 8),
       u"TGeomCylinder",
       TYPEID_CYLINDER,
       {{u"Radius", PARAM_FLOAT}, {u"Height", PARAM_FLOAT}, {u"Sides", PARAM_INT}}},
      {"light",
       Make<T_LightPlane>(2.0f, 3.0f),
       u"TLightPlane",
       TYPEID_LIGHTPLANE,
       {{u"Enabled", PARAM_BOOL},
        {u"Multiplier", PARAM_DOUBLE},
        {u"Color", PARAM_COLOR},
        {u"Width", PARAM_FLOAT},
        {u"Length", PARAM_FLOAT},
        {u"Width_Samples", PARAM_INT},
        {u"Length_Samples", PARAM_INT},
        {u"NumPatterns", PARAM_NONE}}},
  };
}

void PrintTo(const InterfaceCase& c, std::ostream* os) { *os << c.label; }

class InterfaceTest : public testing::TestWithParam<InterfaceCase> {};

TEST_P(InterfaceTest, NamesTypesAndLookups) {
  const InterfaceCase& c = GetParam();
  const auto object = c.make();
  // The class name is compared as a UTF-16 string, which is the type GetClassName returns.
  EXPECT_EQ(std::u16string(object->GetClassName()), c.className);
  EXPECT_EQ(object->GetTypeId(), c.typeId);
  const int count = static_cast<int>(c.rows.size());
  ASSERT_EQ(object->GetParamCount(), count);
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(std::u16string(object->GetParamName(i)), c.rows[static_cast<size_t>(i)].name);
    EXPECT_EQ(object->GetParamType(i), c.rows[static_cast<size_t>(i)].type);
    // FindParam must return the same index the name was read from, so names within a kind never
    // repeat.
    EXPECT_EQ(object->FindParam(c.rows[static_cast<size_t>(i)].name), i);
  }
  // Out of range on both sides, compared unsigned.
  for (int index : {-1, count, count + 1, std::numeric_limits<int>::min()}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(object->GetParamType(index), PARAM_NONE);
    EXPECT_EQ(std::u16string(object->GetParamName(index)), u"");
    ParamBytes buffer{};
    // An out-of-range GetParam gives null instead of a pointer into storage.
    EXPECT_EQ(object->GetParam(index, buffer.data()), nullptr);
    const uint64_t revision = object->Revision;
    // A rejected write returns 0 and must not draw a new revision stamp.
    EXPECT_EQ(object->SetParam(index, buffer.data()), 0);
    EXPECT_EQ(object->Revision, revision);
  }
  // Lookup is exact and case-sensitive. The empty name, "width" in lower case, and "Radius " with
  // a trailing space all miss.
  EXPECT_EQ(object->FindParam(u""), -1);
  EXPECT_EQ(object->FindParam(u"width"), -1);
  EXPECT_EQ(object->FindParam(u"Radius "), -1);
}

// Writing back what was read stores the same bytes; shape parameters draw a new stamp, the
// light's flag, multiplier and colour do not.
TEST_P(InterfaceTest, RoundTripAndRevisionStamp) {
  // Every parameter is written back with the exact bytes just read, so the value itself does not
  // change.
  const InterfaceCase& c = GetParam();
  const auto object = c.make();
  const bool isLight = c.typeId == TYPEID_LIGHTPLANE;
  for (int i = 0; i < object->GetParamCount(); ++i) {
    SCOPED_TRACE(i);
    const ParamBytes before = GetParamBytes(*object, i);
    const uint64_t revision = object->Revision;
    EXPECT_EQ(object->SetParam(i, before.data()), 1);
    EXPECT_EQ(GetParamBytes(*object, i), before);
    // Light indices 0 to 2 are Enabled, Multiplier and Color, in the row order of the interface
    // table. Every other parameter draws a new stamp even though the value is unchanged, so the
    // stamp does not compare old and new values.
    if (isLight && i <= 2) {
      EXPECT_EQ(object->Revision, revision);
    } else {
      EXPECT_NE(object->Revision, revision);
    }
  }
}

// Transform, name and display colour never touch the stamp.
TEST_P(InterfaceTest, NonShapeSettersKeepTheRevisionStamp) {
  // Position, rotation, scale, name and display colour are all changed, and the stamp must still
  // equal the value read before.
  const auto object = GetParam().make();
  const uint64_t revision = object->Revision;
  object->SetPosition({1.0f, 2.0f, 3.0f});
  object->SetRotation({10.0f, 20.0f, 30.0f});
  object->SetScale({2.0f, 2.0f, 2.0f});
  object->SetName(u"name");
  object->SetColor(0x123456);
  EXPECT_EQ(object->Revision, revision);
}

// The labels are already valid test names, so no rewriting is needed here, unlike for the shape
// suite.
INSTANTIATE_TEST_SUITE_P(Primitives, InterfaceTest, testing::ValuesIn(InterfaceCases()),
                         [](const testing::TestParamInfo<InterfaceCase>& info) { return info.param.label; });

// ---- Clamps on store through SetParam ----

struct ClampCase {
  // value is written to parameter index, and stored is what reading it back must give.
  const char* label;
  Factory make;
  int index;
  ParamBytes value;
  ParamBytes stored;
};

// The table shows which stores clamp. Radii and the box's width and length floor at 0. Heights,
// the plane's and light's sizes, the torus rotation and the multiplier keep negatives. Circle,
// torus and cone counts raise anything below 3 to 3, sphere segments below 4 to 4, and light
// sample and pattern counts below 1 to 1. Flags store 7 as 7.
TEST(PrimitiveParams, SetParamAppliesTheStoreRules) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  const ClampCase cases[] = {
      {"plane width as given", Make<T_GeomPlane>(1.0f, 1.0f), 0, ParamOf(-3.0f), ParamOf(-3.0f)},
      {"box width", Box(1.0f, 1.0f, 1.0f), 0, ParamOf(-3.0f), ParamOf(0.0f)},
      {"box height", Box(1.0f, 1.0f, 1.0f), 2, ParamOf(-3.0f), ParamOf(-3.0f)},
      {"pyramid length2", Make<T_GeomPyramid>(1.0f, 1.0f, 1.0f, 1.0f, 1.0f), 3, ParamOf(-0.5f),
       ParamOf(0.0f)},
      {"pyramid force box", Make<T_GeomPyramid>(1.0f, 1.0f, 1.0f, 1.0f, 1.0f), 5, ParamOf(7), ParamOf(7)},
      {"circle radius", Make<T_GeomCircle>(1.0f, 8), 0, ParamOf(-1.0f), ParamOf(0.0f)},
      {"circle radius NaN", Make<T_GeomCircle>(1.0f, 8), 0, ParamOf(kNaN), ParamOf(kNaN)},
      {"circle sides 2", Make<T_GeomCircle>(1.0f, 8), 1, ParamOf(2), ParamOf(3)},
      {"circle sides 0", Make<T_GeomCircle>(1.0f, 8), 1, ParamOf(0), ParamOf(3)},
      {"circle sides -5", Make<T_GeomCircle>(1.0f, 8), 1, ParamOf(-5), ParamOf(3)},
      {"circle sides min", Make<T_GeomCircle>(1.0f, 8), 1, ParamOf(kMin), ParamOf(3)},
      {"circle sides 4", Make<T_GeomCircle>(1.0f, 8), 1, ParamOf(4), ParamOf(4)},
      {"sphere segments 3", Make<T_GeomSphere>(1.0f, 8), 1, ParamOf(3), ParamOf(4)},
      {"sphere segments -7", Make<T_GeomSphere>(1.0f, 8), 1, ParamOf(-7), ParamOf(4)},
      {"torus radius1", Make<T_GeomTorus>(2.0f, 1.0f, 0.0f, 8, 6), 0, ParamOf(-2.0f), ParamOf(0.0f)},
      {"torus radius2", Make<T_GeomTorus>(2.0f, 1.0f, 0.0f, 8, 6), 1, ParamOf(-2.0f), ParamOf(0.0f)},
      {"torus rotation", Make<T_GeomTorus>(2.0f, 1.0f, 0.0f, 8, 6), 2, ParamOf(-45.0f), ParamOf(-45.0f)},
      {"torus segments", Make<T_GeomTorus>(2.0f, 1.0f, 0.0f, 8, 6), 3, ParamOf(-1), ParamOf(3)},
      {"torus sides", Make<T_GeomTorus>(2.0f, 1.0f, 0.0f, 8, 6), 4, ParamOf(2), ParamOf(3)},
      {"cone radius2", Make<T_GeomCone>(2.0f, 1.0f, 3.0f, 8), 1, ParamOf(-1.0f), ParamOf(0.0f)},
      {"cone height", Make<T_GeomCone>(2.0f, 1.0f, 3.0f, 8), 2, ParamOf(-2.0f), ParamOf(-2.0f)},
      {"cone sides", Make<T_GeomCone>(2.0f, 1.0f, 3.0f, 8), 3, ParamOf(-1), ParamOf(3)},
      {"cone force cylinder", Make<T_GeomCone>(2.0f, 1.0f, 3.0f, 8), 4, ParamOf(7), ParamOf(7)},
      {"cylinder radius", Cylinder(2.0f, 2.0f, 3.0f, 8), 0, ParamOf(-1.0f), ParamOf(0.0f)},
      {"cylinder sides", Cylinder(2.0f, 2.0f, 3.0f, 8), 2, ParamOf(1), ParamOf(3)},
      {"light multiplier", Make<T_LightPlane>(2.0f, 3.0f), 1, ParamOf(-1.5), ParamOf(-1.5)},
      {"light width as given", Make<T_LightPlane>(2.0f, 3.0f), 3, ParamOf(-2.0f), ParamOf(-2.0f)},
      {"light width samples", Make<T_LightPlane>(2.0f, 3.0f), 5, ParamOf(0), ParamOf(1)},
      {"light length samples", Make<T_LightPlane>(2.0f, 3.0f), 6, ParamOf(-9), ParamOf(1)},
      {"light patterns", Make<T_LightPlane>(2.0f, 3.0f), 7, ParamOf(kMin), ParamOf(1)},
  };
  for (const ClampCase& c : cases) {
    SCOPED_TRACE(c.label);
    const auto object = c.make();
    // SetParam reports success (1) even when it stored a clamped value rather than the one given.
    EXPECT_EQ(object->SetParam(c.index, c.value.data()), 1);
    // The comparison is done on bytes because NaN never equals itself under ==, and the NaN radius
    // case must pass.
    EXPECT_EQ(GetParamBytes(*object, c.index), c.stored);
  }
}

// The constructors of the round kinds clamp as their setters do; the flat kinds take
// their sizes as given.
TEST(PrimitiveParams, ConstructorsClampCountsAndRadii) {
  // A radius of -1 floors to 0, and 2 sides rise to 3, the same rules SetParam applies.
  const T_GeomCircle circle(-1.0f, 2);
  EXPECT_EQ(circle.GetRadius(), 0.0f);
  EXPECT_EQ(circle.GetSides(), 3u);
  const T_GeomSphere sphere(-1.0f, -100);
  EXPECT_EQ(sphere.GetRadius(), 0.0f);
  EXPECT_EQ(sphere.GetSegments(), 4u);
  // The rotation of -30 is kept. Segments of 1 and sides of INT_MIN both become 3, so the most
  // negative int is clamped without overflow.
  const T_GeomTorus torus(-1.0f, -2.0f, -30.0f, 1, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(torus.GetRadius1(), 0.0f);
  EXPECT_EQ(torus.GetRadius2(), 0.0f);
  EXPECT_EQ(torus.GetRotation(), -30.0f);
  EXPECT_EQ(torus.GetSegments(), 3u);
  EXPECT_EQ(torus.GetSides(), 3u);
  // Built directly rather than through the Cylinder factory, the cone's ForceCylinder flag reads
  // 0. The height of -3 is kept while both radii floor to 0.
  const T_GeomCone cone(-1.0f, -2.0f, -3.0f, -1);
  EXPECT_EQ(cone.GetRadius1(), 0.0f);
  EXPECT_EQ(cone.GetRadius2(), 0.0f);
  EXPECT_EQ(cone.GetHeight(), -3.0f);
  EXPECT_EQ(cone.GetSides(), 3u);
  EXPECT_EQ(cone.GetForceCylinder(), 0);
  // The pyramid clamps nothing in its constructor: each negative size and the height come back as
  // given, and ForceBox starts at 0.
  const T_GeomPyramid pyramid(-1.0f, -2.0f, -3.0f, -4.0f, -5.0f);
  EXPECT_EQ(pyramid.GetWidth1(), -1.0f);
  EXPECT_EQ(pyramid.GetLength2(), -4.0f);
  EXPECT_EQ(pyramid.GetForceBox(), 0);
}

}  // namespace
