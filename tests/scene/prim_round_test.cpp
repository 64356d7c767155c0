// Exact vertex and face orders of the circle, the sphere and the torus.

#include "scene/prim_round.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/scene/mesh_checks.h"

namespace {

// Checks T_GeomCircle, T_GeomSphere and T_GeomTorus: the exact vertex and polygon orders of their
// wire meshes, and the positions, map and normal streams of their render meshes. Positions come
// from sine and cosine, so most comparisons allow kRound. The sphere's map coordinates are checked
// at exact quarter values, and the torus's bit for bit, because they are built by repeated float
// addition. Radians turns the degree values used to state expected ring angles into the radians
// that sine and cosine take.
constexpr float kRound = 1e-6f;

double Radians(double degrees) { return degrees * M_PI / 180.0; }

// ---- Circle ----

TEST(GeomCircle, RadiusTwoWithFourSides) {
  // Radius 2 and four sides: wire points run counter-clockwise from +x in quarter turns.
  const T_GeomCircle circle(2.0f, 4);
  const WirePtr wire(circle.BuildWireMesh());
  ExpectVector(wire->Vertices[0], 2, 0, 0);
  ExpectVector(wire->Vertices[1], 0, 2, 0, kRound);
  ExpectVector(wire->Vertices[2], -2, 0, 0, kRound);
  ExpectVector(wire->Vertices[3], 0, -2, 0, kRound);
  EXPECT_EQ(PolygonIndices(wire.get(), 0), (std::vector<int32_t>{0, 1, 2, 3}));

  // The render mesh fans from vertex 0, so n sides give n - 2 triangles, all using normal 0.
  const MeshData data = ReadMesh(MeshPtr(circle.BuildRenderMesh(&kIdentity)).get());
  ASSERT_EQ(data.faceCount, 2);
  EXPECT_TRUE(SameTriple(data.positions.faces[0], {0, 1, 2}));
  EXPECT_TRUE(SameTriple(data.positions.faces[1], {0, 2, 3}));
  EXPECT_TRUE(SameTriple(data.maps.faces[1], {0, 2, 3}));
  EXPECT_TRUE(SameTriple(data.normals.faces[1], {0, 0, 0}));
  // Map coordinate 0 is exactly the disc's rightmost point.
  ExpectVector(data.maps.vertices[0], 1.0f, 0.5f, 0.0f);
  // Map coordinates put the disc at centre (0.5, 0.5) with radius 0.5, so vertex 1 at +y maps to
  // (0.5, 1).
  ExpectVector(data.maps.vertices[1], 0.5f, 1.0f, 0.0f, kRound);
  ExpectVector(data.positions.vertices[0], 2, 0, 0, kRound);
  ExpectVector(data.positions.vertices[2], -2, 0, 0, kRound);
  ExpectVector(data.normals.vertices[0], 0, 0, 1);
}

// Side counts below 3, including 0 and negatives, are raised to 3, and the render mesh is then one
// triangle.
TEST(GeomCircle, TooFewSidesMakeOneTriangle) {
  for (int32_t sides : {2, 0, -5}) {
    T_GeomCircle circle(1.0f, 8);
    EXPECT_EQ(circle.SetSides(sides), 3u);
    const MeshData data = ReadMesh(MeshPtr(circle.BuildRenderMesh(&kIdentity)).get());
    ASSERT_EQ(data.faceCount, 1);
    EXPECT_TRUE(SameTriple(data.positions.faces[0], {0, 1, 2}));
  }
}

// ---- Sphere ----

TEST(GeomSphere, FourSegmentsHaveOneRingAtTheEquator) {
  // Four segments give one ring on the equator between two poles: wire vertex 0 is the north pole
  // at +z and the last vertex the south pole.
  const T_GeomSphere sphere(2.0f, 4);
  const WirePtr wire(sphere.BuildWireMesh());
  ASSERT_EQ(wire->VertexCount, 6);
  ExpectVector(wire->Vertices[0], 0, 0, 2);
  ExpectVector(wire->Vertices[5], 0, 0, -2);
  for (int i = 1; i <= 4; ++i) EXPECT_NEAR(wire->Vertices[i].z, 0.0f, kRound);
  ExpectVector(wire->Vertices[1], 2, 0, 0, kRound);
  // Four triangles around each pole and no band of quads.
  const std::vector<std::vector<int32_t>> polygons = {{2, 0, 1}, {3, 0, 2}, {4, 0, 3}, {1, 0, 4},
                                                      {1, 5, 2}, {2, 5, 3}, {3, 5, 4}, {4, 5, 1}};
  for (int p = 0; p < 8; ++p) EXPECT_EQ(PolygonIndices(wire.get(), p), polygons[static_cast<size_t>(p)]);

  const MeshData data = ReadMesh(MeshPtr(sphere.BuildRenderMesh(&kIdentity)).get());
  // Map entries: 4 for the north pole row, one per segment, 5 for the ring with its seam entry
  // repeated, and 4 for the south pole row.
  ASSERT_EQ(data.maps.vertices.size(), 4u + 5u + 4u);
  // The pole rows, the ring row with its seam entry at u = 1, in that order.
  ExpectVector(data.maps.vertices[1], 0.25f, 1.0f, 0.0f);
  ExpectVector(data.maps.vertices[4], 0.0f, 0.5f, 0.0f);
  ExpectVector(data.maps.vertices[8], 1.0f, 0.5f, 0.0f);
  // v is 1 on the north pole row, 0.5 on the equator ring and 0 on the south row.
  ExpectVector(data.maps.vertices[12], 0.75f, 0.0f, 0.0f);
  // North face 0 joins ring points 1 and 2 to pole 0; its map face uses ring entries 4 and 5 with
  // pole entry 0.
  EXPECT_TRUE(SameTriple(data.positions.faces[0], {1, 2, 0}));
  EXPECT_TRUE(SameTriple(data.maps.faces[0], {4, 5, 0}));
  // The last north face reaches the seam entry.
  EXPECT_TRUE(SameTriple(data.maps.faces[3], {7, 8, 3}));
  EXPECT_TRUE(SameTriple(data.positions.faces[4], {5, 2, 1}));
  EXPECT_TRUE(SameTriple(data.maps.faces[4], {9, 5, 4}));
}

// Ring m (counting from 0) lies at polar angle (m + 1) * 360 / s degrees from the north pole; it
// holds s points starting at phi = 0, with wire index 1 + s * m + j.
TEST(GeomSphere, RingsLieAtMultiplesOfTheStepFromTheNorthPole) {
  struct Case {
    int32_t segments;
    std::vector<double> polarDegrees;
  };
  for (const Case& c : {Case{5, {72}}, Case{8, {45, 90, 135}}, Case{12, {30, 60, 90, 120, 150}}}) {
    SCOPED_TRACE(c.segments);
    const float r = 3.0f;
    const T_GeomSphere sphere(r, c.segments);
    const WirePtr wire(sphere.BuildWireMesh());
    const int s = c.segments;
    // The last wire vertex is the south pole.
    ExpectVector(wire->Vertices[wire->VertexCount - 1], 0, 0, -r);
    for (size_t m = 0; m < c.polarDegrees.size(); ++m) {
      const double theta = Radians(c.polarDegrees[m]);
      for (int j = 0; j < s; ++j) {
        const T_Vector3f& v = wire->Vertices[1 + s * static_cast<int>(m) + j];
        const double phi = 2.0 * M_PI * j / s;
        ExpectVector(v, static_cast<float>(r * std::sin(theta) * std::cos(phi)),
                     static_cast<float>(r * std::sin(theta) * std::sin(phi)),
                     static_cast<float>(r * std::cos(theta)), 1e-5f);
      }
    }
  }
}

// Radius 1.5 scaled by 2 gives 3 about the centre (1, 2, 3); each normal must be the unit outward
// direction, so its dot product with the offset, divided by the offset's length, is 1.
TEST(GeomSphere, RenderPositionsScaleTheUnitSphereAboutTheTranslation) {
  T_GeomSphere sphere(1.5f, 10);
  sphere.SetScale({2.0f, 2.0f, 2.0f});
  sphere.SetPosition({1.0f, 2.0f, 3.0f});
  const MeshData data = ReadMesh(MeshPtr(sphere.BuildRenderMesh(nullptr)).get());
  const T_Vector3d centre{1, 2, 3};
  for (size_t i = 0; i < data.positions.vertices.size(); ++i) {
    const T_Vector3d offset = Sub(Widen(data.positions.vertices[i]), centre);
    EXPECT_NEAR(Length(offset), 3.0, 1e-5);
    const T_Vector3d n = Widen(data.normals.vertices[i]);
    EXPECT_NEAR(Dot(n, offset) / Length(offset), 1.0, 1e-6);
  }
}

// With radius 0 every position collapses to the origin, yet every normal still has length 1.
TEST(GeomSphere, ZeroRadiusKeepsUnitNormals) {
  const T_GeomSphere sphere(0.0f, 6);
  const MeshData data = ReadMesh(MeshPtr(sphere.BuildRenderMesh(&kIdentity)).get());
  for (const T_Vector3f& p : data.positions.vertices) ExpectVector(p, 0, 0, 0);
  for (const T_Vector3f& n : data.normals.vertices) EXPECT_NEAR(Length(Widen(n)), 1.0, 1e-6);
}

// ---- Torus ----

TEST(GeomTorus, RotationChoosesWhereTheTubeStarts) {
  struct Case {
    float rotation;
    T_Vector3f start;
  };
  for (const Case& c : {Case{0.0f, {5.0f, 0.0f, 0.0f}}, Case{90.0f, {3.0f, 0.0f, -2.0f}},
                        Case{-90.0f, {3.0f, 0.0f, 2.0f}}, Case{180.0f, {1.0f, 0.0f, 0.0f}}}) {
    SCOPED_TRACE(c.rotation);
    const T_GeomTorus torus(3.0f, 2.0f, c.rotation, 6, 4);
    const WirePtr wire(torus.BuildWireMesh());
    ExpectVector(wire->Vertices[0], c.start.x, c.start.y, c.start.z, 1e-5f);
    // The first normal is the unit direction from the tube centre.
    const MeshData data = ReadMesh(MeshPtr(torus.BuildRenderMesh(&kIdentity)).get());
    // The normal is the point minus the tube centre (3, 0, 0), divided by the tube radius 2.
    ExpectVector(data.normals.vertices[0], (c.start.x - 3.0f) / 2.0f, 0.0f, c.start.z / 2.0f, 1e-6f);
  }
}

// Ring radius 3, tube radius 1, three by three: each wire quad joins two neighbouring rings, and
// the last quads close back on ring 0.
TEST(GeomTorus, ThreeByThreeOrders) {
  const T_GeomTorus torus(3.0f, 1.0f, 0.0f, 3, 3);
  const WirePtr wire(torus.BuildWireMesh());
  ASSERT_EQ(wire->PolygonCount, 9);
  EXPECT_EQ(PolygonIndices(wire.get(), 0), (std::vector<int32_t>{1, 4, 3, 0}));
  // The last ring joins the first.
  EXPECT_EQ(PolygonIndices(wire.get(), 8), (std::vector<int32_t>{6, 0, 2, 8}));
  // Ring 1 is ring 0 turned by a third of a turn.
  ExpectVector(wire->Vertices[3], 4.0f * -0.5f, 4.0f * std::sqrt(3.0f) / 2.0f, 0.0f, 1e-5f);

  const MeshData data = ReadMesh(MeshPtr(torus.BuildRenderMesh(&kIdentity)).get());
  // Positions and normals share indices with rows of 3, while the maps index a grid with rows of 4
  // because the seam is repeated, so position face {0, 4, 3} becomes map face {0, 5, 4}.
  EXPECT_TRUE(SameTriple(data.positions.faces[0], {0, 4, 3}));
  EXPECT_TRUE(SameTriple(data.positions.faces[1], {0, 1, 4}));
  EXPECT_TRUE(SameTriple(data.positions.faces[16], {8, 0, 2}));
  EXPECT_TRUE(SameTriple(data.positions.faces[17], {8, 6, 0}));
  EXPECT_TRUE(SameTriple(data.normals.faces[17], {8, 6, 0}));
  EXPECT_TRUE(SameTriple(data.maps.faces[0], {0, 5, 4}));
  EXPECT_TRUE(SameTriple(data.maps.faces[17], {10, 11, 15}));
}

TEST(GeomTorus, MapCoordinatesAreRunningFloatSums) {
  const T_GeomTorus torus(3.0f, 1.0f, 0.0f, 12, 10);
  const MeshData data = ReadMesh(MeshPtr(torus.BuildRenderMesh(&kIdentity)).get());
  // The map grid has 13 rows of 11 entries, with the seam repeated in both directions.
  ASSERT_EQ(data.maps.vertices.size(), 11u * 13u);
  ExpectVector(data.maps.vertices[0], 0, 0, 0);
  // Ten additions of 1/10 and twelve of 1/12 in float, not k / n.
  EXPECT_EQ(data.maps.vertices[10].x, 0x1.000002p+0f);
  // Entry 11 * 12 opens the last row, whose v is the twelve-step float sum rather than 1.
  EXPECT_EQ(data.maps.vertices[11 * 12].y, 0x1.fffffcp-1f);
  EXPECT_EQ(data.maps.vertices[11 * 12 + 10].x, 0x1.000002p+0f);
}

// Tube radius 0: every normal must be finite; vertex 0 still reads (1, 0, 0) while vertex 1 comes
// out as (0, 0, 0).
TEST(GeomTorus, ZeroTubeGivesZeroNormalsNotNaN) {
  const T_GeomTorus torus(2.0f, 0.0f, 0.0f, 4, 4);
  const MeshData data = ReadMesh(MeshPtr(torus.BuildRenderMesh(&kIdentity)).get());
  for (const T_Vector3f& n : data.normals.vertices) {
    EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z));
  }
  ExpectVector(data.normals.vertices[0], 1, 0, 0);
  ExpectVector(data.normals.vertices[1], 0, 0, 0);
}

}  // namespace
