// Exact vertex and face orders of the cone and the cylinder, and the grid triangle writer.

#include "scene/prim_cone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/scene/mesh_checks.h"

namespace {

// Checks, index by index, the wire and render meshes of T_GeomCone and T_GeomCylinder, and
// FillGridTriangles, which writes two triangles per grid cell and returns the pointer past the
// last one written. Each render mesh holds three parallel streams, positions, map coordinates and
// normals, each with its own face list read back through ReadMesh. A change to vertex order in one
// stream must keep that stream's face indices in step. kRound is the tolerance for positions
// computed through sine and cosine.
constexpr float kRound = 1e-5f;

// Four columns on a row stride of 4 with one row of cells: column 3 pairs with column 0, so 4
// cells give 8 triangles and the returned pointer is out.data() + 8.
TEST(FillGridTriangles, WrapsTheLastColumnToTheFirst) {
  std::vector<T_Vector3i> out(8);
  EXPECT_EQ(FillGridTriangles(out.data(), 0, 4, 4, 1, 1, 0, 0), out.data() + 8);
  ExpectTriples(out,
                {{0, 5, 4}, {0, 1, 5}, {1, 6, 5}, {1, 2, 6}, {2, 7, 6}, {2, 3, 7}, {3, 4, 7}, {3, 0, 4}});
}

// Base 10, stride 3, two columns of cells and two rows, with the last three arguments 0, 1, 1
// against 1, 0, 0 above: column 1 does not wrap to column 0, and each cell's triangles start from
// its second vertex (11 before 10).
TEST(FillGridTriangles, FlipsAndWrapsRows) {
  std::vector<T_Vector3i> out(8);
  EXPECT_EQ(FillGridTriangles(out.data(), 10, 3, 2, 2, 0, 1, 1), out.data() + 8);
  // Row 0 joins row 1 (start 13); row 1 joins back to row 0 (start 10).
  ExpectTriples(out, {{11, 13, 14},
                      {11, 10, 13},
                      {12, 14, 15},
                      {12, 11, 14},
                      {14, 10, 11},
                      {14, 13, 10},
                      {15, 11, 12},
                      {15, 14, 11}});
}

// A zero column count or a zero row count writes nothing and returns the start pointer.
TEST(FillGridTriangles, NothingForAnEmptyGrid) {
  T_Vector3i out{};
  EXPECT_EQ(FillGridTriangles(&out, 0, 4, 0, 1, 1, 0, 0), &out);
  EXPECT_EQ(FillGridTriangles(&out, 0, 4, 4, 0, 1, 0, 0), &out);
}

// Three sides, bottom radius 2, top radius 1, height 3.
TEST(GeomCone, ThreeSidesOrders) {
  const T_GeomCone cone(2.0f, 1.0f, 3.0f, 3);
  const WirePtr wire(cone.BuildWireMesh());
  // Wire polygons: three side quads, then the bottom and top caps as triangles; the bottom ring is
  // vertices 0 to 2, the top ring 3 to 5.
  ASSERT_EQ(wire->PolygonCount, 5);
  EXPECT_EQ(PolygonIndices(wire.get(), 0), (std::vector<int32_t>{0, 1, 4, 3}));
  EXPECT_EQ(PolygonIndices(wire.get(), 2), (std::vector<int32_t>{2, 0, 3, 5}));
  EXPECT_EQ(PolygonIndices(wire.get(), 3), (std::vector<int32_t>{2, 1, 0}));
  EXPECT_EQ(PolygonIndices(wire.get(), 4), (std::vector<int32_t>{3, 4, 5}));
  ExpectVector(wire->Vertices[0], 2, 0, 0);
  ExpectVector(wire->Vertices[3], 1, 0, 3);

  // Render faces: the bottom cap wound 0, 2, 1, the top cap, then two triangles per side. Side map
  // indices start at 6 because the two cap discs take entries 0 to 5, and the strip repeats the
  // seam, giving n + 1 = 4 entries per row, so its top row starts at 10.
  const MeshData data = ReadMesh(MeshPtr(cone.BuildRenderMesh(&kIdentity)).get());
  ExpectTriples(data.positions.faces,
                {{0, 2, 1}, {3, 4, 5}, {0, 4, 3}, {0, 1, 4}, {1, 5, 4}, {1, 2, 5}, {2, 3, 5}, {2, 0, 3}});
  ExpectTriples(
      data.maps.faces,
      {{0, 2, 1}, {3, 4, 5}, {6, 11, 10}, {6, 7, 11}, {7, 12, 11}, {7, 8, 12}, {8, 13, 12}, {8, 9, 13}});
  // Normal 3 is the bottom cap's (0, 0, -1) and 4 the top's; side triangles index one normal per
  // ring column, shared by that column's bottom and top corner.
  ExpectTriples(data.normals.faces,
                {{3, 3, 3}, {4, 4, 4}, {0, 1, 0}, {0, 1, 1}, {1, 2, 1}, {1, 2, 2}, {2, 0, 2}, {2, 0, 0}});
  // Cap coordinates: the top's disc, the bottom's mirrored in v; both start at (1, 0.5).
  ExpectVector(data.maps.vertices[0], 1.0f, 0.5f, 0.0f);
  ExpectVector(data.maps.vertices[3], 1.0f, 0.5f, 0.0f);
  ExpectVector(data.maps.vertices[4], 0.25f, 0.5f + 0.5f * std::sqrt(3.0f) / 2.0f, 0.0f, 1e-6f);
  ExpectVector(data.maps.vertices[1], 0.25f, 0.5f - 0.5f * std::sqrt(3.0f) / 2.0f, 0.0f, 1e-6f);
  // The side strip: bottom row at v = 0, top row at v = 1.
  ExpectVector(data.maps.vertices[6], 0, 0, 0);
  ExpectVector(data.maps.vertices[13], 1, 1, 0, 1e-6f);
  // Bottom and top rings, and the lean of the side normal: (3, 0, 1) normalised.
  ExpectVector(data.positions.vertices[1], -1.0f, std::sqrt(3.0f), 0.0f, kRound);
  ExpectVector(data.positions.vertices[4], -0.5f, std::sqrt(3.0f) / 2.0f, 3.0f, kRound);
  // Before normalising, the radial part is the height 3 and z is R1 - Rt = 2 - 1 = 1.
  ExpectVector(data.normals.vertices[0], 3 / std::sqrt(10.0f), 0, 1 / std::sqrt(10.0f), 1e-6f);
  ExpectVector(data.normals.vertices[3], 0, 0, -1);
  ExpectVector(data.normals.vertices[4], 0, 0, 1);
}

// Height -2 reverses every wire polygon and swaps the caps' roles, so faces and normals still
// point out of the solid.
TEST(GeomCone, NegativeHeightTurnsFacesAndLeansNormalsOutward) {
  const T_GeomCone up(2.0f, 1.0f, 2.0f, 5);
  const T_GeomCone down(2.0f, 1.0f, -2.0f, 5);
  const WirePtr upWire(up.BuildWireMesh());
  const WirePtr downWire(down.BuildWireMesh());
  for (int p = 0; p < 7; ++p) {
    std::vector<int32_t> reversed = PolygonIndices(upWire.get(), p);
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(PolygonIndices(downWire.get(), p), reversed) << p;
  }
  // Polygon 5, the bottom cap, now runs 0 to 4 in ascending order.
  EXPECT_EQ(PolygonIndices(downWire.get(), 5), (std::vector<int32_t>{0, 1, 2, 3, 4}));

  const MeshData data = ReadMesh(MeshPtr(down.BuildRenderMesh(&kIdentity)).get());
  EXPECT_TRUE(SameTriple(data.positions.faces[0], {0, 1, 2}));
  EXPECT_TRUE(SameTriple(data.positions.faces[3], {5, 7, 6}));
  EXPECT_TRUE(SameTriple(data.positions.faces[6], {1, 5, 6}));
  EXPECT_TRUE(SameTriple(data.positions.faces[7], {1, 0, 5}));
  // The bottom cap now faces up through normal n + 1 = (0, 0, 1), the top cap down.
  EXPECT_TRUE(SameTriple(data.normals.faces[0], {6, 6, 6}));
  EXPECT_TRUE(SameTriple(data.normals.faces[3], {5, 5, 5}));
  EXPECT_TRUE(SameTriple(data.normals.faces[6], {1, 0, 1}));
  EXPECT_TRUE(SameTriple(data.normals.faces[7], {1, 0, 0}));
  // The side normal's z is -(R1 - Rt): the narrowing end points down.
  ExpectVector(data.normals.vertices[0], 2 / std::sqrt(5.0f), 0, -1 / std::sqrt(5.0f), 1e-6f);
}

// A top radius of 0 is kept as given: the top ring still has six points, all at (0, 0, 3), and its
// cap is still emitted, so the face count is 2 * 6 + 2 * (6 - 2) = 20.
TEST(GeomCone, ZeroTopRadiusKeepsItsRingAndCap) {
  const T_GeomCone cone(2.0f, 0.0f, 3.0f, 6);
  const MeshData data = ReadMesh(MeshPtr(cone.BuildRenderMesh(&kIdentity)).get());
  for (int i = 6; i < 12; ++i) ExpectVector(data.positions.vertices[static_cast<size_t>(i)], 0, 0, 3);
  ASSERT_EQ(data.faceCount, 20);
  // Top cap: n - 2 triangles of coincident points.
  for (int f = 4; f < 8; ++f) EXPECT_EQ(data.positions.faces[static_cast<size_t>(f)].x, 6);
  const WirePtr wire(cone.BuildWireMesh());
  // The wire mesh keeps the collapsed top cap too, as its eighth polygon with six indices.
  EXPECT_EQ(wire->PolygonCount, 8);
  EXPECT_EQ(wire->Polygons[7].IndexCount, 6);
}

// Side-strip u values are built by adding 1/n again and again, so the last column's u is that
// float sum, not exactly 1; the checks compare bit for bit.
TEST(GeomCone, SideStripCoordinatesAreRunningFloatSums) {
  const T_GeomCone cone(1.0f, 1.0f, 1.0f, 10);
  const MeshData data = ReadMesh(MeshPtr(cone.BuildRenderMesh(&kIdentity)).get());
  // Entries 2n + n and 3n + 1 + n: ten additions of 1/10 in float.
  EXPECT_EQ(data.maps.vertices[30].x, 0x1.000002p+0f);
  EXPECT_EQ(data.maps.vertices[41].x, 0x1.000002p+0f);
  EXPECT_EQ(data.maps.vertices[41].y, 1.0f);
}

// With ForceCylinder set, both meshes use Radius1 (2) for the top ring instead of Radius2 (5),
// while Radius2 stays stored.
TEST(GeomCylinder, TopTakesTheBottomRadius) {
  T_GeomCylinder cylinder(2.0f, 5.0f, 4.0f, 8);
  cylinder.SetForceCylinder(1);
  const WirePtr wire(cylinder.BuildWireMesh());
  // Wire vertex 8 opens the top ring of eight points.
  ExpectVector(wire->Vertices[8], 2, 0, 4);
  const MeshData data = ReadMesh(MeshPtr(cylinder.BuildRenderMesh(&kIdentity)).get());
  for (int i = 0; i < 16; ++i) {
    const T_Vector3f& p = data.positions.vertices[static_cast<size_t>(i)];
    EXPECT_NEAR(std::hypot(p.x, p.y), 2.0f, kRound);
  }
  // Straight sides: normals without lean.
  ExpectVector(data.normals.vertices[0], 1, 0, 0);
  // "Radius" writes the bottom radius and leaves Radius2 alone.
  const float radius = 3.0f;
  EXPECT_EQ(cylinder.SetParam(cylinder.FindParam(u"Radius"), &radius), 1);
  EXPECT_EQ(cylinder.GetRadius1(), 3.0f);
  EXPECT_EQ(cylinder.GetRadius2(), 5.0f);
}

// SetSides(-1) is raised to 3 and returns it, the height keeps its sign, Radius2 is raised to 0,
// and SetForceCylinder stores 2 as given.
TEST(GeomCone, SettersStoreWithTheirRulesAndDrawAStamp) {
  T_GeomCone cone(1.0f, 1.0f, 1.0f, 8);
  uint64_t revision = cone.Revision;
  EXPECT_EQ(cone.SetSides(-1), 3u);
  EXPECT_EQ(cone.GetSides(), 3u);
  EXPECT_NE(cone.Revision, revision);
  revision = cone.Revision;
  cone.SetHeight(-7.0f);
  EXPECT_EQ(cone.GetHeight(), -7.0f);
  EXPECT_NE(cone.Revision, revision);
  cone.SetRadius2(-1.0f);
  EXPECT_EQ(cone.GetRadius2(), 0.0f);
  EXPECT_EQ(cone.SetForceCylinder(2), 2);
}

}  // namespace
