/*
 * Builds the outline and the triangle render mesh of a truncated cone: a ring of Sides points of
 * Radius1 at z = 0, a ring of TopRadius at z = Height, side quads between them and two caps. The
 * setters clamp the stored fields and call NewRevision, and both parameter classes route their
 * indexed reads and writes through those setters. A negative height reverses every winding and
 * swaps the two cap normals.
 */
#include "scene/prim_cone.h"

#include <cmath>

#include "scene/primitive.h"

// Row r starts at e = base + r * stride and the next row at f = e + stride, or back at base on the
// last row under wrapRows; column j pairs with g = j + 1, or with 0 on the last column under
// wrapColumns. flip reverses each triangle's winding. Example: base 0, stride 4, four wrapped
// columns and one row make the last cell use 3, 0, 7 and 4.
T_Vector3i* FillGridTriangles(T_Vector3i* out, int32_t base, int32_t stride, uint32_t columns, uint32_t rows,
                              int wrapColumns, int wrapRows, int flip) {
  for (uint32_t r = 0; r < rows; ++r) {
    const int32_t e = base + stride * static_cast<int32_t>(r);
    const int32_t f = wrapRows && r + 1 == rows ? base : e + stride;
    for (uint32_t column = 0; column < columns; ++column) {
      const auto j = static_cast<int32_t>(column);
      const int32_t g = wrapColumns && column + 1 == columns ? 0 : j + 1;
      if (flip) {
        *out++ = {e + g, f + j, f + g};
        *out++ = {e + g, e + j, f + j};
      } else {
        *out++ = {e + j, f + g, f + j};
        *out++ = {e + j, e + g, f + g};
      }
    }
  }
  return out;
}

namespace {

// In fill order: 2(n - 2) cap plus 2n side triangles, 2n positions, n side plus two cap normals,
// and 2n cap plus 2(n + 1) side map coordinates; n = 4 gives 12, 8, 6 and 18.
T_PrimMeshCounts ConeMeshCounts(uint64_t n) { return {4 * n - 4, 2 * n, n + 2, 4 * n + 2}; }

}  // namespace

// ForceCylinder starts at 0, so the top uses Radius2 until SetForceCylinder changes it; Height is
// stored unclamped.
T_GeomCone_Base::T_GeomCone_Base(float radius1, float radius2, float height, int32_t sides) : Height(height) {
  SetRadius1(radius1);
  SetRadius2(radius2);
  ForceCylinder = 0;
  SetSides(sides);
}

T_WireMesh* T_GeomCone_Base::BuildWireMesh() const {
  const uint32_t n = Sides;
  T_PrimWire wire;
  if (!wire.Create(2 * uint64_t{n}, uint64_t{n} + 2, 6 * uint64_t{n}, 0)) return nullptr;
  const T_Matrix2x2f step = Prim_CircleStep(n);
  Prim_FillRing(wire.Vertices(), n, {Radius1, 0.0f, 0.0f}, step);
  Prim_FillRing(wire.Vertices() + n, n, {TopRadius(), 0.0f, Height}, step);

  const bool flipped = Flipped();
  const auto sides = static_cast<int32_t>(n);
  for (int32_t i = 0; i < sides; ++i) {
    const int32_t i1 = (i + 1) % sides;
    wire.SetPolygon(i, {i, i1, sides + i1, sides + i}, flipped);
  }
  // The bottom cap runs clockwise seen from above, the top cap counter-clockwise.
  int32_t* bottom = wire.Polygon(sides, n);
  int32_t* top = wire.Polygon(sides + 1, n);
  // If either cap pointer is null, neither cap is written. With n = 4 and a positive height the
  // bottom reads 3, 2, 1, 0 and the top 4, 5, 6, 7.
  if (bottom && top) {
    for (int32_t k = 0; k < sides; ++k) {
      bottom[k] = flipped ? k : sides - 1 - k;
      top[k] = flipped ? 2 * sides - 1 - k : sides + k;
    }
  }
  return wire.Finish();
}

bool T_GeomCone_Base::GetRenderMeshSize(T_RenderMeshSize* out) const {
  *out = Prim_RenderMeshSize(ConeMeshCounts(Sides));
  return true;
}

T_MeshBuffer* T_GeomCone_Base::BuildRenderMesh(const T_Matrix4x4f* matrix) const {
  const T_Matrix4x4f world = Prim_RenderMatrix(matrix, *this);
  const uint32_t n = Sides;
  T_PrimMesh mesh;
  if (!mesh.Create(ConeMeshCounts(n))) return nullptr;
  const auto sides = static_cast<int32_t>(n);
  const bool flipped = Flipped();
  const float r1 = Radius1;
  const float rt = TopRadius();
  const float h = Height;
  T_Matrix2x2f step;
  Matrix2x2f_Rotation(&step, (1.0f / static_cast<float>(n)) * kPrimFullTurn);

  // Map coordinates: the top cap's disc, the bottom cap's mirrored in v, then the two rows
  // of the side strip with u a running float sum.
  T_Vector3f* maps = mesh.Vertices(kPrimMaps);
  T_Vector2f unit{1.0f, 0.0f};
  for (int32_t i = 0; i < sides; ++i) {
    maps[sides + i] = Prim_DiscMap(unit);
    // Cap map i and position i name the same ring point, so the cap faces can serve both channels.
    maps[i] = {maps[sides + i].x, 1.0f - maps[sides + i].y, 0.0f};
    unit = Prim_Turn(unit, step);
  }
  const float du = 1.0f / static_cast<float>(n);
  float u = 0.0f;
  // Each side row holds n + 1 entries so the seam gets its own u; with n = 4 the rows are maps 8
  // to 12 and 13 to 17.
  for (int32_t k = 0; k <= sides; ++k, u += du) {
    maps[2 * sides + k] = {u, 0.0f, 0.0f};
    maps[3 * sides + 1 + k] = {u, 1.0f, 0.0f};
  }

  // Caps, shared by the map coordinates and the positions: fans around vertex 0 and n.
  const int32_t capFaces = sides - 2;
  T_Vector3i* faces = mesh.Faces(kPrimPositions);
  for (int32_t k = 2; k < sides; ++k) {
    faces[k - 2] = flipped ? T_Vector3i{0, k - 1, k} : T_Vector3i{0, k, k - 1};
    faces[capFaces + k - 2] =
        flipped ? T_Vector3i{sides, sides + k, sides + k - 1} : T_Vector3i{sides, sides + k - 1, sides + k};
  }
  // Copied while only the caps exist: the side triangles differ per channel, the maps using the
  // unwrapped n + 1 columns and the positions wrapping back to point 0.
  mesh.CopyFaces(kPrimMaps, kPrimPositions);
  const int32_t sideStart = 2 * capFaces;
  FillGridTriangles(mesh.Faces(kPrimMaps) + sideStart, 2 * sides, sides + 1, n, 1, 0, 0, flipped);
  FillGridTriangles(faces + sideStart, 0, sides, n, 1, 1, 0, flipped);

  // Positions from the cap map coordinates: the bottom's (mirrored) at z = 0, the top's at H.
  const T_Matrix4x4f bottom = Prim_MapPlacement(2.0f * r1, -2.0f * r1, 1.0f, -r1, r1, 0.0f, world);
  const T_Matrix4x4f top = Prim_MapPlacement(2.0f * rt, 2.0f * rt, 1.0f, -rt, -rt, h, world);
  T_Vector3f* positions = mesh.Vertices(kPrimPositions);
  for (int32_t i = 0; i < sides; ++i) {
    Vector3f_TransformCoord(&positions[i], &maps[i], &bottom);
    Vector3f_TransformCoord(&positions[sides + i], &maps[sides + i], &top);
  }

  // Side normals lean by the radius difference against the height; below z = 0 the lean
  // turns over so that they still point outward. Then the two cap normals.
  T_Vector3f* normals = mesh.Vertices(kPrimNormals);
  const float d = r1 - rt;
  // For r1 = 2, rt = 0 and h = 4 the first side normal is (4, 0, 2) before transforming; a
  // cylinder's d = 0 gives level normals.
  Prim_FillRing(normals, n, {std::fabs(h), 0.0f, flipped ? -d : d}, step);
  normals[sides] = {0.0f, 0.0f, -1.0f};
  normals[sides + 1] = {0.0f, 0.0f, 1.0f};
  for (int32_t i = 0; i < sides + 2; ++i) normals[i] = Prim_TransformUnit(normals[i], world);

  // Every side corner takes the normal of its column.
  mesh.FillFaces(kPrimNormals, 0, capFaces, flipped ? sides + 1 : sides);
  mesh.FillFaces(kPrimNormals, capFaces, capFaces, flipped ? sides : sides + 1);
  T_Vector3i* normalFaces = mesh.Faces(kPrimNormals) + sideStart;
  for (int32_t i = 0; i < sides; ++i, normalFaces += 2) {
    const int32_t i1 = (i + 1) % sides;
    // These orders track the corner order FillGridTriangles writes, unflipped i, i1, i and i, i1,
    // i1; change both together.
    normalFaces[0] = flipped ? T_Vector3i{i1, i, i1} : T_Vector3i{i, i1, i};
    normalFaces[1] = flipped ? T_Vector3i{i1, i, i} : T_Vector3i{i, i1, i1};
  }
  return mesh.Finish();
}

void T_GeomCone_Base::SetRadius1(float radius) {
  Radius1 = Param_ClampLength(radius);
  NewRevision();
}

void T_GeomCone_Base::SetRadius2(float radius) {
  Radius2 = Param_ClampLength(radius);
  NewRevision();
}

void T_GeomCone_Base::SetHeight(float height) {
  Height = height;
  NewRevision();
}

uint32_t T_GeomCone_Base::SetSides(int32_t sides) {
  Sides = static_cast<uint32_t>(Param_ClampCount(sides, 3));
  NewRevision();
  return Sides;
}

int32_t T_GeomCone_Base::SetForceCylinder(int32_t flag) {
  // Any nonzero flag makes the top take Radius1.
  ForceCylinder = flag;
  NewRevision();
  return ForceCylinder;
}

T_GeomCone::T_GeomCone(float radius1, float radius2, float height, int32_t sides)
    : T_ParamTableObject(radius1, radius2, height, sides) {}

void* T_GeomCone::GetParam(int index, void* buffer) const {
  switch (index) {
    case 0: return Param_Write(buffer, GetRadius1());
    case 1: return Param_Write(buffer, GetRadius2());
    case 2: return Param_Write(buffer, GetHeight());
    case 3: return Param_Write(buffer, GetSides());
    case 4: return Param_Write(buffer, GetForceCylinder());
    default: return nullptr;
  }
}

// Returns 1 after routing a known index to its setter, 0 for an unknown one.
int T_GeomCone::SetParam(int index, const void* buffer) {
  switch (index) {
    case 0: SetRadius1(Param_Read<float>(buffer)); return 1;
    case 1: SetRadius2(Param_Read<float>(buffer)); return 1;
    case 2: SetHeight(Param_Read<float>(buffer)); return 1;
    case 3: SetSides(Param_Read<int32_t>(buffer)); return 1;
    case 4: SetForceCylinder(Param_Read<int32_t>(buffer)); return 1;
    default: return 0;
  }
}

T_GeomCylinder::T_GeomCylinder(float radius1, float radius2, float height, int32_t sides)
    : T_ParamTableObject(radius1, radius2, height, sides) {}

// Index 0 reads Radius1; Radius2 and ForceCylinder are not reachable through this table.
void* T_GeomCylinder::GetParam(int index, void* buffer) const {
  switch (index) {
    case 0: return Param_Write(buffer, GetRadius1());
    case 1: return Param_Write(buffer, GetHeight());
    case 2: return Param_Write(buffer, GetSides());
    default: return nullptr;
  }
}

int T_GeomCylinder::SetParam(int index, const void* buffer) {
  switch (index) {
    case 0: SetRadius1(Param_Read<float>(buffer)); return 1;
    case 1: SetHeight(Param_Read<float>(buffer)); return 1;
    case 2: SetSides(Param_Read<int32_t>(buffer)); return 1;
    default: return 0;
  }
}
