/*
 * Builds outlines and triangle render meshes for a disc, a sphere and a torus from count-clamped
 * resolutions and length-clamped radii, which the setters store before calling NewRevision. The
 * count helpers size the render buffers for both GetRenderMeshSize and BuildRenderMesh, so a
 * change to a builder's layout must change its count helper too. Positions, normals and map
 * coordinates are indexed separately: the sphere and torus map channels duplicate seam points so u
 * can reach 1, while positions wrap back to column 0. The torus builds its rings once in
 * BuildRings, which both of its builders call.
 */
#include "scene/prim_round.h"

#include "scene/primitive.h"

namespace {

// Sphere rings between the poles: e = S / 2 - 1 (at least 1, since S >= 4).
uint64_t SphereRings(uint32_t segments) { return segments / 2 - 1; }

// n - 2 fan triangles, n positions, one normal and n map coordinates; n = 5 gives 3, 5, 1 and 5.
T_PrimMeshCounts CircleMeshCounts(uint64_t n) { return {n - 2, n, 1, n}; }

T_PrimMeshCounts SphereMeshCounts(uint64_t segments) {
  const uint64_t rings = SphereRings(uint32_t(segments));
  const uint64_t vertexCount = segments * rings + 2;
  // For S segments and e rings: two pole fans of S plus 2S(e - 1) band triangles, S e + 2
  // positions and normals, and e rows of S + 1 map entries plus S per pole. S = 8 gives 48
  // triangles, 26 vertices and 43 map entries.
  return {2 * segments * rings, vertexCount, vertexCount, rings * (segments + 1) + 2 * segments};
}

T_PrimMeshCounts TorusMeshCounts(uint64_t sides, uint64_t segments) {
  const uint64_t vertexCount = sides * segments;
  // Sides x segments vertices with two triangles each, and a (sides + 1) x (segments + 1) map
  // grid; 3 sides and 4 segments give 12, 24 and 20.
  return {2 * vertexCount, vertexCount, vertexCount, (sides + 1) * (segments + 1)};
}

}  // namespace

// ---- Circle ----

T_GeomCircle::T_GeomCircle(float radius, int32_t sides) {
  SetRadius(radius);
  SetSides(sides);
}

T_WireMesh* T_GeomCircle::BuildWireMesh() const {
  const uint32_t n = Sides;
  T_PrimWire wire;
  if (!wire.Create(n, 1, n, 1)) return nullptr;
  Prim_FillRing(wire.Vertices(), n, {Radius, 0.0f, 0.0f}, Prim_CircleStep(n));
  // If Polygon returns null the outline is finished without its polygon.
  if (int32_t* polygon = wire.Polygon(0, n)) {
    for (uint32_t i = 0; i < n; ++i) polygon[i] = static_cast<int32_t>(i);
  }
  return wire.Finish();
}

bool T_GeomCircle::GetRenderMeshSize(T_RenderMeshSize* out) const {
  *out = Prim_RenderMeshSize(CircleMeshCounts(Sides));
  return true;
}

T_MeshBuffer* T_GeomCircle::BuildRenderMesh(const T_Matrix4x4f* matrix) const {
  const T_Matrix4x4f world = Prim_RenderMatrix(matrix, *this);
  const uint32_t n = Sides;
  T_PrimMesh mesh;
  if (!mesh.Create(CircleMeshCounts(n))) return nullptr;

  // Positions come from the map coordinates: (u, v) in [0, 1] spread to [-R, R].
  const float r = Radius;
  const T_Matrix4x4f toWorld = Prim_MapPlacement(2.0f * r, 2.0f * r, 0.0f, -r, -r, 0.0f, world);
  const T_Matrix2x2f step = Prim_CircleStep(n);
  T_Vector3f* maps = mesh.Vertices(kPrimMaps);
  T_Vector2f unit{1.0f, 0.0f};
  for (uint32_t i = 0; i < n; ++i) {
    maps[i] = Prim_DiscMap(unit);
    Vector3f_TransformCoord(&mesh.Vertices(kPrimPositions)[i], &maps[i], &toWorld);
    unit = Prim_Turn(unit, step);
  }
  for (uint32_t i = 2; i < n; ++i) {
    const auto k = static_cast<int32_t>(i);
    // Fan around point 0; n = 5 gives {0,1,2}, {0,2,3}, {0,3,4}, shared by the map channel since
    // map i belongs to position i.
    mesh.Faces(kPrimPositions)[i - 2] = {0, k - 1, k};
  }
  mesh.CopyFaces(kPrimMaps, kPrimPositions);
  mesh.Vertices(kPrimNormals)[0] = Prim_TransformUnit({0.0f, 0.0f, 1.0f}, world);
  // All n - 2 triangles use the single +z normal; no flip applies to the disc.
  mesh.FillFaces(kPrimNormals, 0, n - 2, 0);
  return mesh.Finish();
}

void* T_GeomCircle::GetParam(int index, void* buffer) const {
  switch (index) {
    case 0: return Param_Write(buffer, Radius);
    case 1: return Param_Write(buffer, Sides);
    default: return nullptr;
  }
}

int T_GeomCircle::SetParam(int index, const void* buffer) {
  switch (index) {
    case 0: SetRadius(Param_Read<float>(buffer)); return 1;
    case 1: SetSides(Param_Read<int32_t>(buffer)); return 1;
    default: return 0;
  }
}

void T_GeomCircle::SetRadius(float radius) {
  Radius = Param_ClampLength(radius);
  NewRevision();
}

uint32_t T_GeomCircle::SetSides(int32_t sides) {
  Sides = static_cast<uint32_t>(Param_ClampCount(sides, 3));
  NewRevision();
  return Sides;
}

// ---- Sphere ----

T_GeomSphere::T_GeomSphere(float radius, int32_t segments) {
  SetRadius(radius);
  SetSegments(segments);
}

T_WireMesh* T_GeomSphere::BuildWireMesh() const {
  const uint64_t segments = Segments;
  const uint64_t rings = SphereRings(Segments);
  const uint64_t vertexCount = segments * rings + 2;
  // Triangles at the poles, quads between the rings.
  const uint64_t indexCount = 6 * segments + 4 * segments * (rings - 1);
  T_PrimWire wire;
  // S * (S / 2) polygons equals the S north and S south triangles plus S(e - 1) quads; S = 8 gives
  // 26 points, 32 polygons and 48 + 64 = 112 indices.
  if (!wire.Create(vertexCount, segments * (segments / 2), indexCount, 0)) return nullptr;

  // The counts fit 32-bit indices from here on.
  const auto s = static_cast<int32_t>(segments);
  const auto e = static_cast<int32_t>(rings);
  // Index 0 is the north pole, the rings fill 1 to S e, and the south pole takes the index after
  // them.
  const int32_t south = s * e + 1;
  const float r = Radius;
  T_Vector3f* v = wire.Vertices();
  v[0] = {0.0f, 0.0f, r};
  v[south] = {0.0f, 0.0f, -r};
  // A meridian point (y, z) walks from the north pole's antipode upward; ring m then lies at
  // the polar angle m steps from the north pole.
  const T_Matrix2x2f step = Prim_CircleStep(Segments);
  T_Vector2f meridian{0.0f, -r};
  // Each turn adds 360 / S degrees of polar angle; with S = 8 the rings sit 45, 90 and 135 degrees
  // from the north pole, and S / 2 steps would reach the south pole, hence S / 2 - 1 rings. Odd S
  // rounds down: S = 5 gives one ring.
  for (int32_t m = 1; m <= e; ++m) {
    meridian = Prim_Turn(meridian, step);
    Prim_FillRing(v + 1 + s * (m - 1), Segments, {meridian.x, 0.0f, -meridian.y}, step);
  }

  int polygon = 0;
  // North fan triangles join neighbours k and k + 1 of the first ring to the pole; the neighbour
  // wraps through % s.
  for (int32_t k = 0; k < s; ++k) wire.SetPolygon(polygon++, {(k + 1) % s + 1, 0, k + 1});
  for (int32_t b = 0; b + 1 < e; ++b) {
    const int32_t g = 1 + s * b;
    for (int32_t j = 0; j < s; ++j) {
      const int32_t j1 = (j + 1) % s;
      wire.SetPolygon(polygon++, {g + j + s, g + s + j1, g + j1, g + j});
    }
  }
  const int32_t last = 1 + s * (e - 1);
  for (int32_t i = 0; i < s; ++i) wire.SetPolygon(polygon++, {last + i, south, last + (i + 1) % s});
  return wire.Finish();
}

bool T_GeomSphere::GetRenderMeshSize(T_RenderMeshSize* out) const {
  *out = Prim_RenderMeshSize(SphereMeshCounts(Segments));
  return true;
}

T_MeshBuffer* T_GeomSphere::BuildRenderMesh(const T_Matrix4x4f* matrix) const {
  const T_Matrix4x4f world = Prim_RenderMatrix(matrix, *this);
  const uint64_t segments = Segments;
  const uint64_t rings = SphereRings(Segments);
  T_PrimMesh mesh;
  if (!mesh.Create(SphereMeshCounts(segments))) return nullptr;

  const auto s = static_cast<int32_t>(segments);
  const auto e = static_cast<int32_t>(rings);
  const int32_t south = s * e + 1;
  // Unit vertices first: ring i is (sin t cos p, sin t sin p, cos t), t = i steps, p = j steps.
  T_Vector3f* positions = mesh.Vertices(kPrimPositions);
  T_Vector3f* normals = mesh.Vertices(kPrimNormals);
  positions[0] = {0.0f, 0.0f, 1.0f};
  positions[south] = {0.0f, 0.0f, -1.0f};
  const T_Matrix2x2f step = Prim_CircleStep(Segments);
  T_Vector2f meridian{1.0f, 0.0f};
  for (int32_t i = 1; i <= e; ++i) {
    meridian = Prim_Turn(meridian, step);
    Prim_FillRing(positions + 1 + s * (i - 1), Segments, {meridian.y, 0.0f, meridian.x}, step);
  }
  // The unit vertex through the upper 3 x 3 gives the normal and, scaled by the radius and
  // moved by the translation, the position.
  const T_Vector3f translation{world.m30, world.m31, world.m32};
  for (int32_t i = 0; i <= south; ++i) {
    T_Vector3f t;
    Vector3f_TransformNormal(&t, &positions[i], &world);
    Vector3f_Normalize(&normals[i], &t);
    // Position = translation + Radius x (world 3 x 3 applied to the unit vertex); the normal is
    // that transformed vector normalized. The loop covers both poles, indices 0 to south.
    Vector3f_AddScaled(&positions[i], &translation, &t, Radius);
  }

  T_Vector3i* faces = mesh.Faces(kPrimPositions);
  T_Vector3i* mapFaces = mesh.Faces(kPrimMaps);
  // Map rows: the north pole's S entries, one row of S + 1 per ring (the last closes the
  // seam at u = 1), the south pole's S entries.
  const auto rowStart = [s](int32_t ring) { return s + ring * (s + 1); };
  // With S = 8 the north row is 0 to 7, the rings start at 8, 17 and 26, and the south row is 35
  // to 42.
  const int32_t southRow = rowStart(e);
  int face = 0;
  for (int32_t k = 0; k < s; ++k, ++face) {
    faces[face] = {k + 1, (k + 1) % s + 1, 0};
    // Pole triangle k takes its own pole map entry k, and ring entry s + k + 1 reaches the seam
    // entry for k = S - 1 instead of wrapping.
    mapFaces[face] = {s + k, s + k + 1, k};
  }
  for (int32_t b = 0; b + 1 < e; ++b) {
    const int32_t l = 1 + s * b;
    const int32_t next = l + s;
    for (int32_t f = 0; f < s; ++f, face += 2) {
      const int32_t g = (f + 1) % s;
      faces[face] = {l + g, next + f, next + g};
      faces[face + 1] = {l + g, l + f, next + f};
      const int32_t j = rowStart(b) + f;
      const int32_t i = rowStart(b + 1) + f;
      // j + 1 and i + 1 step into the next column of the map rows, reaching the seam entry on the
      // last column, while the position faces wrap g to 0.
      mapFaces[face] = {j + 1, i, i + 1};
      mapFaces[face + 1] = {j + 1, j, i};
    }
  }
  const int32_t last = 1 + s * (e - 1);
  const int32_t lastRow = rowStart(e - 1);
  for (int32_t q = 0; q < s; ++q, ++face) {
    faces[face] = {south, last + (q + 1) % s, last + q};
    mapFaces[face] = {southRow + q, lastRow + q + 1, lastRow + q};
  }
  mesh.CopyFaces(kPrimNormals, kPrimPositions);

  T_Vector3f* maps = mesh.Vertices(kPrimMaps);
  const auto fs = static_cast<float>(Segments);
  for (int32_t i = 0; i < s; ++i) {
    maps[i] = {static_cast<float>(i) / fs, 1.0f, 0.0f};
    maps[southRow + i] = {static_cast<float>(i) / fs, 0.0f, 0.0f};
  }
  for (int32_t ring = 0; ring < e; ++ring) {
    // Rings step v down by 2 / S from the north pole's 1; with S = 8 they get 0.75, 0.5 and 0.25,
    // and the south pole 0.
    const float v = 1.0f - 2.0f * static_cast<float>(ring + 1) / fs;
    T_Vector3f* row = maps + rowStart(ring);
    for (int32_t j = 0; j < s; ++j) row[j] = {static_cast<float>(j) / fs, v, 0.0f};
    // The seam entry stands for column 0's point with u = 1.
    row[s] = {1.0f, v, 0.0f};
  }
  return mesh.Finish();
}

void* T_GeomSphere::GetParam(int index, void* buffer) const {
  switch (index) {
    case 0: return Param_Write(buffer, Radius);
    case 1: return Param_Write(buffer, Segments);
    default: return nullptr;
  }
}

int T_GeomSphere::SetParam(int index, const void* buffer) {
  switch (index) {
    case 0: SetRadius(Param_Read<float>(buffer)); return 1;
    case 1: SetSegments(Param_Read<int32_t>(buffer)); return 1;
    default: return 0;
  }
}

void T_GeomSphere::SetRadius(float radius) {
  Radius = Param_ClampLength(radius);
  NewRevision();
}

uint32_t T_GeomSphere::SetSegments(int32_t segments) {
  Segments = static_cast<uint32_t>(Param_ClampCount(segments, 4));
  NewRevision();
  return Segments;
}

// ---- Torus ----

T_GeomTorus::T_GeomTorus(float radius1, float radius2, float rotation, int32_t segments, int32_t sides) {
  SetRadius1(radius1);
  SetRadius2(radius2);
  SetRotation(rotation);
  SetSegments(segments);
  SetSides(sides);
}

void T_GeomTorus::BuildRings(T_Vector3f* positions, T_Vector3f* normals) const {
  // The tube's cross-section in y = 0: its point (x, z) starts at the start angle and turns
  // clockwise side by side.
  T_Matrix2x2f start;
  // TubeRotation is negated before the degree-to-radian scale, matching the negative side step, so
  // a positive rotation moves the start point the way the sides advance.
  Matrix2x2f_Rotation(&start, TubeRotation * -0.017453292f);
  T_Matrix2x2f tubeStep;
  Matrix2x2f_Rotation(&tubeStep, -kPrimFullTurn / static_cast<float>(Sides));
  T_Vector2f tube{Radius2 * start.m00, Radius2 * start.m01};
  for (uint32_t k = 0; k < Sides; ++k) {
    // Point k lies Radius2 from the tube centre (Radius1, 0, 0) in the y = 0 plane; with Radius2 =
    // 0 all points of a ring coincide and only normal 0 is nonzero.
    positions[k] = {Radius1 + tube.x, 0.0f, tube.y};
    // The first normal is the exact unit direction; the others are the tube offsets.
    if (normals)
      normals[k] = k == 0 ? T_Vector3f{start.m00, 0.0f, start.m01} : T_Vector3f{tube.x, 0.0f, tube.y};
    tube = Prim_Turn(tube, tubeStep);
  }
  // Each ring is the previous one turned about z.
  const T_Matrix2x2f ringStep = Prim_CircleStep(Segments);
  // Indices rise ring by ring, so ring i reads ring i - 1 after it is filled; the same turn moves
  // the normals when they are wanted, the outline passing null.
  for (uint64_t i = Sides; i < uint64_t{Sides} * Segments; ++i) {
    positions[i] = Prim_TurnXY(positions[i - Sides], ringStep);
    if (normals) normals[i] = Prim_TurnXY(normals[i - Sides], ringStep);
  }
}

T_WireMesh* T_GeomTorus::BuildWireMesh() const {
  const uint64_t quads = uint64_t{Sides} * Segments;
  T_PrimWire wire;
  // Sides x segments points and as many quads of four indices; null on allocation failure.
  if (!wire.Create(quads, quads, 4 * quads, 0)) return nullptr;
  BuildRings(wire.Vertices(), nullptr);
  const auto sides = static_cast<int32_t>(Sides);
  const auto segments = static_cast<int32_t>(Segments);
  int polygon = 0;
  for (int32_t i = 0; i < segments; ++i) {
    const int32_t cur = i * sides;
    // The last ring's quads join back to ring 0 through the modulo.
    const int32_t next = (i + 1) % segments * sides;
    for (int32_t k = 0; k < sides; ++k) {
      const int32_t k1 = (k + 1) % sides;
      wire.SetPolygon(polygon++, {cur + k1, next + k1, next + k, cur + k});
    }
  }
  return wire.Finish();
}

bool T_GeomTorus::GetRenderMeshSize(T_RenderMeshSize* out) const {
  *out = Prim_RenderMeshSize(TorusMeshCounts(Sides, Segments));
  return true;
}

T_MeshBuffer* T_GeomTorus::BuildRenderMesh(const T_Matrix4x4f* matrix) const {
  const T_Matrix4x4f world = Prim_RenderMatrix(matrix, *this);
  const uint64_t vertexCount = uint64_t{Sides} * Segments;
  T_PrimMesh mesh;
  if (!mesh.Create(TorusMeshCounts(Sides, Segments))) return nullptr;
  T_Vector3f* positions = mesh.Vertices(kPrimPositions);
  T_Vector3f* normals = mesh.Vertices(kPrimNormals);
  BuildRings(positions, normals);
  for (uint64_t i = 0; i < vertexCount; ++i) {
    // Positions and normals are transformed in place after BuildRings, which works in the torus's
    // own space.
    Vector3f_TransformCoord(&positions[i], &positions[i], &world);
    normals[i] = Prim_TransformUnit(normals[i], world);
  }

  const auto sides = static_cast<int32_t>(Sides);
  const auto segments = static_cast<int32_t>(Segments);
  T_Vector3i* faces = mesh.Faces(kPrimPositions);
  T_Vector3i* mapFaces = mesh.Faces(kPrimMaps);
  int face = 0;
  for (int32_t i = 0; i < segments; ++i) {
    const int32_t cur = i * sides;
    // next wraps to ring 0 for the last segment; the map rows h and n, each sides + 1 long, never
    // wrap, so c + 1 reaches the seam column.
    const int32_t next = i + 1 < segments ? cur + sides : 0;
    const int32_t h = i * (sides + 1);
    const int32_t n = h + sides + 1;
    for (int32_t c = 0; c < sides; ++c, face += 2) {
      const int32_t c1 = (c + 1) % sides;
      faces[face] = {cur + c, next + c1, next + c};
      faces[face + 1] = {cur + c, cur + c1, next + c1};
      // With 3 sides, the last of 4 segments uses map rows starting at 12 and 16, the top row of
      // the 20-entry grid.
      mapFaces[face] = {h + c, n + c + 1, n + c};
      mapFaces[face + 1] = {h + c, h + c + 1, n + c + 1};
    }
  }
  mesh.CopyFaces(kPrimNormals, kPrimPositions);

  // u and v are running float sums, as the rows and columns are walked.
  const float du = 1.0f / static_cast<float>(Sides);
  const float dv = 1.0f / static_cast<float>(Segments);
  T_Vector3f* map = mesh.Vertices(kPrimMaps);
  float v = 0.0f;
  // Row j of sides + 1 entries matches the h and n row starts used by the map faces.
  for (int32_t j = 0; j <= segments; ++j, v += dv) {
    float u = 0.0f;
    for (int32_t k = 0; k <= sides; ++k, u += du) *map++ = {u, v, 0.0f};
  }
  return mesh.Finish();
}

// Index order: Radius1, Radius2, TubeRotation, Segments, Sides; unknown indices return null, and
// SetParam returns 0 for them.
void* T_GeomTorus::GetParam(int index, void* buffer) const {
  switch (index) {
    case 0: return Param_Write(buffer, Radius1);
    case 1: return Param_Write(buffer, Radius2);
    case 2: return Param_Write(buffer, TubeRotation);
    case 3: return Param_Write(buffer, Segments);
    case 4: return Param_Write(buffer, Sides);
    default: return nullptr;
  }
}

int T_GeomTorus::SetParam(int index, const void* buffer) {
  switch (index) {
    case 0: SetRadius1(Param_Read<float>(buffer)); return 1;
    case 1: SetRadius2(Param_Read<float>(buffer)); return 1;
    case 2: SetRotation(Param_Read<float>(buffer)); return 1;
    case 3: SetSegments(Param_Read<int32_t>(buffer)); return 1;
    case 4: SetSides(Param_Read<int32_t>(buffer)); return 1;
    default: return 0;
  }
}

void T_GeomTorus::SetRadius1(float radius) {
  Radius1 = Param_ClampLength(radius);
  NewRevision();
}

void T_GeomTorus::SetRadius2(float radius) {
  Radius2 = Param_ClampLength(radius);
  NewRevision();
}

void T_GeomTorus::SetRotation(float degrees) {
  // Stored as given in degrees, without clamping or wrapping.
  TubeRotation = degrees;
  NewRevision();
}

uint32_t T_GeomTorus::SetSegments(int32_t segments) {
  Segments = static_cast<uint32_t>(Param_ClampCount(segments, 3));
  NewRevision();
  return Segments;
}

uint32_t T_GeomTorus::SetSides(int32_t sides) {
  Sides = static_cast<uint32_t>(Param_ClampCount(sides, 3));
  NewRevision();
  return Sides;
}
