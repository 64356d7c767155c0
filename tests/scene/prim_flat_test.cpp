// Exact vertex and face orders of the plane, the box and the pyramid.

#include "scene/prim_flat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/matrix.h"
#include "tests/scene/mesh_checks.h"

namespace {

// Checks T_GeomPlane, T_GeomBox and T_GeomPyramid index by index: the wire mesh's vertices and
// polygons, and the render mesh read through ReadMesh as three parallel streams of positions, map
// coordinates and normals, each with its own face list. Passing &kIdentity to BuildRenderMesh
// keeps positions local, so numbers compare directly; nullptr applies the object's own scale,
// rotation and position. The box and the pyramid share one layout of eight corners, bottom four
// then top four, with six sides of two triangles each and six normals, 4 for the bottom and 5 for
// the top. A negative height reverses the winding and flips the normals, while each face keeps its
// normal indices.
TEST(GeomPlane, WireAndRenderMeshOfAFourByTwoPlane) {
  // Width 4 runs along x and length 2 along y, centred on the origin.
  const T_GeomPlane plane(4.0f, 2.0f);
  const WirePtr wire(plane.BuildWireMesh());
  ASSERT_NE(wire, nullptr);
  // The wire outline starts at the -x, +y corner, while the render mesh below starts at -x, -y;
  // the two orders differ.
  ExpectVector(wire->Vertices[0], -2, 1, 0);
  ExpectVector(wire->Vertices[1], -2, -1, 0);
  ExpectVector(wire->Vertices[2], 2, -1, 0);
  ExpectVector(wire->Vertices[3], 2, 1, 0);
  EXPECT_EQ(PolygonIndices(wire.get(), 0), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(WireMesh_IsTwoSided(wire.get()), 1);

  const MeshPtr mesh(plane.BuildRenderMesh(&kIdentity));
  const MeshData data = ReadMesh(mesh.get());
  ExpectVector(data.positions.vertices[0], -2, -1, 0);
  ExpectVector(data.positions.vertices[1], 2, -1, 0);
  ExpectVector(data.positions.vertices[2], -2, 1, 0);
  ExpectVector(data.positions.vertices[3], 2, 1, 0);
  // The two triangles share the 1 to 2 diagonal; the map faces use the same indices as the
  // positions, and every face uses normal 0.
  ExpectTriples(data.positions.faces, {{0, 1, 2}, {1, 3, 2}});
  ExpectTriples(data.maps.faces, {{0, 1, 2}, {1, 3, 2}});
  ExpectTriples(data.normals.faces, {{0, 0, 0}, {0, 0, 0}});
  // Map coordinates at the corners: u along +x, v along +y.
  ExpectVector(data.maps.vertices[0], 0, 0, 0);
  ExpectVector(data.maps.vertices[1], 1, 0, 0);
  ExpectVector(data.maps.vertices[2], 0, 1, 0);
  ExpectVector(data.maps.vertices[3], 1, 1, 0);
  ExpectVector(data.normals.vertices[0], 0, 0, 1);
}

TEST(GeomPlane, RenderMeshTransformsPositionsAndNormalisesTheNormal) {
  T_GeomPlane plane(2.0f, 2.0f);
  plane.SetScale({2.0f, 3.0f, 4.0f});
  plane.SetRotation({90.0f, 0.0f, 0.0f});
  plane.SetPosition({5.0f, 6.0f, 7.0f});
  // nullptr makes BuildRenderMesh apply the plane's own scale, rotation and position.
  const MeshPtr mesh(plane.BuildRenderMesh(nullptr));
  const MeshData data = ReadMesh(mesh.get());
  // (1, 1, 0) scaled to (2, 3, 0), turned about x by 90 degrees to (2, 0, 3), moved.
  ExpectVector(data.positions.vertices[3], 7, 6, 10, 1e-5f);
  // The normal (0, 0, 4) turns to (0, -4, 0) and is normalised.
  ExpectVector(data.normals.vertices[0], 0, -1, 0, 1e-6f);
}

// Plane sizes are not clamped: negatives are stored as given, and SetWidth draws a new Revision.
TEST(GeomPlane, SizesAreStoredAsGiven) {
  T_GeomPlane plane(1.0f, 1.0f);
  const uint64_t revision = plane.Revision;
  plane.SetWidth(-4.0f);
  EXPECT_EQ(plane.GetWidth(), -4.0f);
  EXPECT_NE(plane.Revision, revision);
  plane.SetLength(-2.0f);
  EXPECT_EQ(plane.GetLength(), -2.0f);
}

TEST(GeomBox, RenderMeshFacesNormalsAndMaps) {
  // Bottom 2 by 4, top 2 by 4, height 3; under ForceBox the top takes the bottom's sizes.
  T_GeomBox box(2.0f, 4.0f, 2.0f, 4.0f, 3.0f);
  box.SetForceBox(1);
  const MeshPtr mesh(box.BuildRenderMesh(&kIdentity));
  const MeshData data = ReadMesh(mesh.get());
  ExpectVector(data.positions.vertices[0], -1, -2, 0);
  ExpectVector(data.positions.vertices[7], 1, 2, 3);
  // Corners carry x in bit 0, y in bit 1 and top in bit 2, so 0 is (-1, -2, 0) and 7 is (1, 2, 3);
  // the sides follow as bottom, -x, -y, +x, +y, top, two triangles each.
  ExpectTriples(data.positions.faces, {{1, 0, 2},
                                       {1, 2, 3},
                                       {2, 0, 4},
                                       {2, 4, 6},
                                       {0, 1, 5},
                                       {0, 5, 4},
                                       {1, 3, 7},
                                       {1, 7, 5},
                                       {3, 2, 6},
                                       {3, 6, 7},
                                       {4, 5, 7},
                                       {4, 7, 6}});
  std::vector<T_Vector3i> maps;
  // Every side reuses map entries 0 to 3, so all six sides share one square.
  for (int i = 0; i < 6; ++i) maps.insert(maps.end(), {{0, 1, 3}, {0, 3, 2}});
  ExpectTriples(data.maps.faces, maps);
  // One map square for every side: its corners in the order (-,-), (+,-), (-,+), (+,+).
  ExpectVector(data.maps.vertices[0], 0, 0, 0);
  ExpectVector(data.maps.vertices[1], 1, 0, 0);
  ExpectVector(data.maps.vertices[2], 0, 1, 0);
  ExpectVector(data.maps.vertices[3], 1, 1, 0);
  ExpectTriples(data.normals.faces, {{4, 4, 4},
                                     {4, 4, 4},
                                     {0, 0, 0},
                                     {0, 0, 0},
                                     {2, 2, 2},
                                     {2, 2, 2},
                                     {1, 1, 1},
                                     {1, 1, 1},
                                     {3, 3, 3},
                                     {3, 3, 3},
                                     {5, 5, 5},
                                     {5, 5, 5}});
  ExpectVector(data.normals.vertices[0], -1, 0, 0);
  ExpectVector(data.normals.vertices[1], 1, 0, 0);
  ExpectVector(data.normals.vertices[2], 0, -1, 0);
  ExpectVector(data.normals.vertices[3], 0, 1, 0);
  ExpectVector(data.normals.vertices[4], 0, 0, -1);
  ExpectVector(data.normals.vertices[5], 0, 0, 1);
}

// Width2 is stored as 10 but ignored while ForceBox is on: vertex 7 sits at x = 1, half of Width1.
TEST(GeomBox, TopFollowsTheBottomUnderForceBox) {
  T_GeomBox box(2.0f, 2.0f, 2.0f, 2.0f, 3.0f);
  box.SetForceBox(1);
  box.SetWidth2(10.0f);
  const WirePtr wire(box.BuildWireMesh());
  ExpectVector(wire->Vertices[7], 1, 1, 3);
  const MeshPtr mesh(box.BuildRenderMesh(&kIdentity));
  ExpectVector(ReadMesh(mesh.get()).positions.vertices[7], 1, 1, 3);
  // The box's "Width" is Width1 alone.
  const float width = 6.0f;
  // FindParam resolves the name and SetParam reads a float through the pointer, returning 1 when
  // it stores.
  EXPECT_EQ(box.SetParam(box.FindParam(u"Width"), &width), 1);
  EXPECT_EQ(box.GetWidth1(), 6.0f);
  EXPECT_EQ(box.GetWidth2(), 10.0f);
}

// Bottom 4 by 2, a 0 by 0 top, height 3.
TEST(GeomPyramid, ZeroTopKeepsTheOutlineAndMeetsInAnApex) {
  const T_GeomPyramid pyramid(4.0f, 2.0f, 0.0f, 0.0f, 3.0f);
  const WirePtr wire(pyramid.BuildWireMesh());
  // The wire's top corners sit 0.00001 from the axis, with the same signs as the bottom corners,
  // while render positions 4 to 7 are exactly (0, 0, 3).
  ExpectVector(wire->Vertices[4], -0.00001f, -0.00001f, 3);
  ExpectVector(wire->Vertices[7], 0.00001f, 0.00001f, 3);
  const MeshData data = ReadMesh(MeshPtr(pyramid.BuildRenderMesh(&kIdentity)).get());
  for (int i = 4; i < 8; ++i) ExpectVector(data.positions.vertices[static_cast<size_t>(i)], 0, 0, 3);
  // Side normals lean by the full size difference: (-3, 0, 4) normalised.
  ExpectVector(data.normals.vertices[0], -0.6f, 0, 0.8f, 1e-6f);
  // The +y side pairs the height 3 with the length difference 2 as z: (0, 3, 2) normalised.
  ExpectVector(data.normals.vertices[3], 0, 3 / std::sqrt(13.0f), 2 / std::sqrt(13.0f), 1e-6f);
}

// Height -1 reverses each wire polygon and each position triangle; per-face normal indices stay
// the same, and the normals themselves flip.
TEST(GeomPyramid, NegativeHeightTurnsEveryFaceRound) {
  const T_GeomPyramid up(4.0f, 2.0f, 2.0f, 1.0f, 1.0f);
  const T_GeomPyramid down(4.0f, 2.0f, 2.0f, 1.0f, -1.0f);
  const WirePtr upWire(up.BuildWireMesh());
  const WirePtr downWire(down.BuildWireMesh());
  for (int p = 0; p < 6; ++p) {
    std::vector<int32_t> reversed = PolygonIndices(upWire.get(), p);
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(PolygonIndices(downWire.get(), p), reversed);
  }
  EXPECT_EQ(PolygonIndices(downWire.get(), 0), (std::vector<int32_t>{1, 3, 2, 0}));

  const MeshData upMesh = ReadMesh(MeshPtr(up.BuildRenderMesh(&kIdentity)).get());
  const MeshData downMesh = ReadMesh(MeshPtr(down.BuildRenderMesh(&kIdentity)).get());
  for (size_t f = 0; f < 12; ++f) {
    const T_Vector3i& t = upMesh.positions.faces[f];
    // {t.z, t.y, t.x} is the up triangle read backwards.
    EXPECT_TRUE(SameTriple(downMesh.positions.faces[f], {t.z, t.y, t.x})) << f;
    EXPECT_TRUE(SameTriple(downMesh.normals.faces[f], upMesh.normals.faces[f])) << f;
  }
  // The bottom's map faces are {0, 1, 3} and {0, 3, 2} read backwards.
  EXPECT_TRUE(SameTriple(downMesh.maps.faces[0], {3, 1, 0}));
  EXPECT_TRUE(SameTriple(downMesh.maps.faces[1], {2, 3, 0}));
  // The bottom (normal 4) now faces up, the top (normal 5) down; side normals lean down.
  ExpectVector(downMesh.normals.vertices[4], 0, 0, 1);
  ExpectVector(downMesh.normals.vertices[5], 0, 0, -1);
  // The -x side pairs height magnitude 1 with width difference 4 - 2 = 2, with z now negative.
  ExpectVector(downMesh.normals.vertices[0], -1 / std::sqrt(5.0f), 0, -2 / std::sqrt(5.0f), 1e-6f);
}

// Widths are raised to 0 while the height keeps its sign; SetForceBox stores 5 as given; parameter
// 5 is typed PARAM_BOOL and 6 PARAM_NONE.
TEST(GeomPyramid, SettersClampSizesButNotTheHeight) {
  T_GeomPyramid pyramid(1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
  uint64_t revision = pyramid.Revision;
  pyramid.SetWidth1(-3.0f);
  EXPECT_EQ(pyramid.GetWidth1(), 0.0f);
  EXPECT_NE(pyramid.Revision, revision);
  revision = pyramid.Revision;
  pyramid.SetHeight(-3.0f);
  EXPECT_EQ(pyramid.GetHeight(), -3.0f);
  EXPECT_NE(pyramid.Revision, revision);
  EXPECT_EQ(pyramid.SetForceBox(5), 5);
  EXPECT_EQ(pyramid.GetParamType(5), PARAM_BOOL);
  EXPECT_EQ(pyramid.GetParamType(6), PARAM_NONE);
}

}  // namespace
