/*
 * Builds outlines and triangle render meshes for a rectangle in z = 0 and for a four-sided frustum
 * whose rectangular bottom lies at z = 0 and top at z = Height. RectCorners and FrustumCorners lay
 * out corners in a fixed (-,-), (+,-), (-,+), (+,+) order that the face tables and kCornerMaps
 * index directly. The plane's builders are free functions taking explicit sizes and map
 * coordinates; the plane and pyramid classes read their stored sizes, which the setters update
 * with NewRevision, and answer indexed parameter reads and writes.
 */
#include "scene/prim_flat.h"

#include <cmath>

#include "scene/primitive.h"

namespace {

// Map coordinates of the four corners of a rectangle, in the order (-,-), (+,-), (-,+), (+,+).
constexpr T_Vector3f kCornerMaps[4] = {
    {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 0.0f}};

// Two triangles over four corners, one normal; twelve over the eight corners of a frustum, a
// normal per side.
constexpr T_PrimMeshCounts kPlaneMeshCounts{2, 4, 1, 4};
constexpr T_PrimMeshCounts kFrustumMeshCounts{12, 8, 6, 4};

// Corners of a w x l rectangle at height z (half sizes), in the order (-,-), (+,-), (-,+), (+,+).
void RectCorners(T_Vector3f* out, float w, float l, float z) {
  out[0] = {-w, -l, z};
  out[1] = {w, -l, z};
  out[2] = {-w, l, z};
  out[3] = {w, l, z};
}

// The eight corners of a frustum: the bottom at z = 0 of half sizes (bw, bl), then the top
// at z = h of half sizes (tw, tl).
void FrustumCorners(T_Vector3f (&out)[8], float bw, float bl, float tw, float tl, float h) {
  RectCorners(out, bw, bl, 0.0f);
  // Top corner i + 4 sits above bottom corner i, which the side face tables rely on.
  RectCorners(out + 4, tw, tl, h);
}

}  // namespace

// ---- Plane ----

T_WireMesh* Prim_BuildPlaneWire(float width, float length) {
  const float w = 0.5f * width;
  const float l = 0.5f * length;
  T_PrimWire wire;
  if (!wire.Create(4, 1, 4, 1)) return nullptr;
  T_Vector3f* v = wire.Vertices();
  // The outline runs (-,+), (-,-), (+,-), (+,+), counter-clockwise seen from +z for positive
  // sizes, unlike the render order.
  v[0] = {-w, l, 0.0f};
  v[1] = {-w, -l, 0.0f};
  v[2] = {w, -l, 0.0f};
  v[3] = {w, l, 0.0f};
  wire.SetPolygon(0, {0, 1, 2, 3});
  return wire.Finish();
}

T_RenderMeshSize Prim_PlaneMeshSize() { return Prim_RenderMeshSize(kPlaneMeshCounts); }

T_MeshBuffer* Prim_BuildPlaneMesh(float width, float length, const T_Matrix4x4f& matrix,
                                  const T_Vector3f (&maps)[4]) {
  const float w = 0.5f * width;
  const float l = 0.5f * length;
  T_PrimMesh mesh;
  if (!mesh.Create(kPlaneMeshCounts)) return nullptr;
  T_Vector3f corners[4];
  RectCorners(corners, w, l, 0.0f);
  T_Vector3f* positions = mesh.Vertices(kPrimPositions);
  for (int i = 0; i < 4; ++i) {
    Vector3f_TransformCoord(&positions[i], &corners[i], &matrix);
    mesh.Vertices(kPrimMaps)[i] = maps[i];
  }
  mesh.Vertices(kPrimNormals)[0] = Prim_TransformUnit({0.0f, 0.0f, 1.0f}, matrix);
  T_Vector3i* faces = mesh.Faces(kPrimPositions);
  // Both triangles wind counter-clockwise seen from +z for positive sizes, the same way the +z
  // normal points.
  faces[0] = {0, 1, 2};
  faces[1] = {1, 3, 2};
  // maps[i] belongs to corner i, so the position faces serve the map channel unchanged.
  mesh.CopyFaces(kPrimMaps, kPrimPositions);
  mesh.FillFaces(kPrimNormals, 0, 2, 0);
  return mesh.Finish();
}

T_GeomPlane::T_GeomPlane(float width, float length) : Width(width), Length(length) {}

T_WireMesh* T_GeomPlane::BuildWireMesh() const { return Prim_BuildPlaneWire(Width, Length); }

bool T_GeomPlane::GetRenderMeshSize(T_RenderMeshSize* out) const {
  *out = Prim_PlaneMeshSize();
  return true;
}

T_MeshBuffer* T_GeomPlane::BuildRenderMesh(const T_Matrix4x4f* matrix) const {
  return Prim_BuildPlaneMesh(Width, Length, Prim_RenderMatrix(matrix, *this), kCornerMaps);
}

// Unknown indices return null here and 0 from SetParam, leaving the plane unchanged.
void* T_GeomPlane::GetParam(int index, void* buffer) const {
  switch (index) {
    case 0: return Param_Write(buffer, Width);
    case 1: return Param_Write(buffer, Length);
    default: return nullptr;
  }
}

int T_GeomPlane::SetParam(int index, const void* buffer) {
  switch (index) {
    case 0: SetWidth(Param_Read<float>(buffer)); return 1;
    case 1: SetLength(Param_Read<float>(buffer)); return 1;
    default: return 0;
  }
}

void T_GeomPlane::SetWidth(float width) {
  // Stored unclamped, unlike the pyramid sizes; a negative width mirrors the corners and so
  // reverses the winding.
  Width = width;
  NewRevision();
}

void T_GeomPlane::SetLength(float length) {
  Length = length;
  NewRevision();
}

// ---- Box and pyramid ----

T_GeomPyramid_Base::T_GeomPyramid_Base(float width1, float length1, float width2, float length2, float height)
    : Width1(width1), Length1(length1), Width2(width2), Length2(length2), Height(height), ForceBox(0) {}

T_WireMesh* T_GeomPyramid_Base::BuildWireMesh() const {
  // The outline keeps a trace of zero sizes so it never collapses to a point.
  constexpr float kMinHalf = 0.00001f;
  // With Width1 = 0 the half width becomes 0.00001 rather than 0; the render mesh does not do
  // this.
  const float bw = Scalarf_Max(0.5f * Width1, kMinHalf);
  const float bl = Scalarf_Max(0.5f * Length1, kMinHalf);
  const float tw = Scalarf_Max(0.5f * TopWidth(), kMinHalf);
  const float tl = Scalarf_Max(0.5f * TopLength(), kMinHalf);
  T_PrimWire wire;
  // Eight corners, six quads, 24 indices; null on allocation failure.
  if (!wire.Create(8, 6, 24, 0)) return nullptr;
  T_Vector3f corners[8];
  FrustumCorners(corners, bw, bl, tw, tl, Height);
  for (int i = 0; i < 8; ++i) wire.Vertices()[i] = corners[i];
  const bool flipped = Flipped();
  wire.SetPolygon(0, {0, 2, 3, 1}, flipped);  // bottom
  wire.SetPolygon(1, {0, 4, 6, 2}, flipped);  // -x
  wire.SetPolygon(2, {1, 5, 4, 0}, flipped);  // -y
  wire.SetPolygon(3, {2, 6, 7, 3}, flipped);  // +y
  wire.SetPolygon(4, {3, 7, 5, 1}, flipped);  // +x
  wire.SetPolygon(5, {6, 4, 5, 7}, flipped);  // top
  return wire.Finish();
}

bool T_GeomPyramid_Base::GetRenderMeshSize(T_RenderMeshSize* out) const {
  *out = Prim_RenderMeshSize(kFrustumMeshCounts);
  return true;
}

T_MeshBuffer* T_GeomPyramid_Base::BuildRenderMesh(const T_Matrix4x4f* matrix) const {
  const T_Matrix4x4f m = Prim_RenderMatrix(matrix, *this);
  const bool flipped = Flipped();
  T_PrimMesh mesh;
  if (!mesh.Create(kFrustumMeshCounts)) return nullptr;

  T_Vector3f corners[8];
  // These half sizes are not floored, so a zero size leaves degenerate triangles.
  FrustumCorners(corners, 0.5f * Width1, 0.5f * Length1, 0.5f * TopWidth(), 0.5f * TopLength(), Height);
  for (int i = 0; i < 8; ++i) Vector3f_TransformCoord(&mesh.Vertices(kPrimPositions)[i], &corners[i], &m);
  // Pairs of triangles in the order bottom, -x, -y, +x, +y, top, which differs from the outline's
  // polygon order where +y comes before +x.
  static constexpr int32_t kFaces[12][3] = {{1, 0, 2}, {1, 2, 3}, {2, 0, 4}, {2, 4, 6}, {0, 1, 5}, {0, 5, 4},
                                            {1, 3, 7}, {1, 7, 5}, {3, 2, 6}, {3, 6, 7}, {4, 5, 7}, {4, 7, 6}};
  for (int f = 0; f < 12; ++f) {
    mesh.Faces(kPrimPositions)[f] = Prim_Triple(kFaces[f][0], kFaces[f][1], kFaces[f][2], flipped);
  }

  // Every face pair reuses the same four corner maps, so each side and cap shows the whole unit
  // square.
  for (int i = 0; i < 4; ++i) mesh.Vertices(kPrimMaps)[i] = kCornerMaps[i];
  for (int f = 0; f < 12; f += 2) {
    mesh.Faces(kPrimMaps)[f] = Prim_Triple(0, 1, 3, flipped);
    mesh.Faces(kPrimMaps)[f + 1] = Prim_Triple(0, 3, 2, flipped);
  }

  // Side normals lean by the full size difference against the height.
  const float a = std::fabs(Height);
  const float s = flipped ? -1.0f : 1.0f;
  const float dw = Width1 - TopWidth();
  const float dl = Length1 - TopLength();
  // With a negative height the top lies below the bottom, so the bottom normal points +z.
  const float down = flipped ? 1.0f : -1.0f;
  // Normals 0 to 3 are -x, +x, -y, +y and 4, 5 the bottom and top; for Width1 = 2, TopWidth 0 and
  // Height 1 the -x normal starts as (-1, 0, 2), and a box's zero differences give level side
  // normals.
  const T_Vector3f normals[6] = {{-a, 0.0f, s * dw}, {a, 0.0f, s * dw},  {0.0f, -a, s * dl},
                                 {0.0f, a, s * dl},  {0.0f, 0.0f, down}, {0.0f, 0.0f, -down}};
  for (int i = 0; i < 6; ++i) mesh.Vertices(kPrimNormals)[i] = Prim_TransformUnit(normals[i], m);
  // Maps each face pair of kFaces to its entry in normals: bottom 4, -x 0, -y 2, +x 1, +y 3, top
  // 5.
  static constexpr int32_t kFaceNormal[6] = {4, 0, 2, 1, 3, 5};  // per pair of faces
  for (int pair = 0; pair < 6; ++pair) mesh.FillFaces(kPrimNormals, 2 * pair, 2, kFaceNormal[pair]);
  return mesh.Finish();
}

void T_GeomPyramid_Base::SetWidth1(float width) {
  Width1 = Param_ClampLength(width);
  NewRevision();
}

void T_GeomPyramid_Base::SetLength1(float length) {
  Length1 = Param_ClampLength(length);
  NewRevision();
}

void T_GeomPyramid_Base::SetWidth2(float width) {
  Width2 = Param_ClampLength(width);
  NewRevision();
}

void T_GeomPyramid_Base::SetLength2(float length) {
  Length2 = Param_ClampLength(length);
  NewRevision();
}

void T_GeomPyramid_Base::SetHeight(float height) {
  Height = height;
  NewRevision();
}

int32_t T_GeomPyramid_Base::SetForceBox(int32_t flag) {
  // Any nonzero flag makes the top take the bottom sizes.
  ForceBox = flag;
  NewRevision();
  return ForceBox;
}

T_GeomBox::T_GeomBox(float width1, float length1, float width2, float length2, float height)
    : T_ParamTableObject(width1, length1, width2, length2, height) {}

// Indices 0 to 2 reach Width1, Length1 and Height; the top sizes and ForceBox have no index here.
void* T_GeomBox::GetParam(int index, void* buffer) const {
  switch (index) {
    case 0: return Param_Write(buffer, GetWidth1());
    case 1: return Param_Write(buffer, GetLength1());
    case 2: return Param_Write(buffer, GetHeight());
    default: return nullptr;
  }
}

// Setting Width or Length changes only the bottom size.
int T_GeomBox::SetParam(int index, const void* buffer) {
  switch (index) {
    case 0: SetWidth1(Param_Read<float>(buffer)); return 1;
    case 1: SetLength1(Param_Read<float>(buffer)); return 1;
    case 2: SetHeight(Param_Read<float>(buffer)); return 1;
    default: return 0;
  }
}

T_GeomPyramid::T_GeomPyramid(float width1, float length1, float width2, float length2, float height)
    : T_ParamTableObject(width1, length1, width2, length2, height) {}

// Index order follows kParams; an unknown index returns null.
void* T_GeomPyramid::GetParam(int index, void* buffer) const {
  switch (index) {
    case 0: return Param_Write(buffer, GetWidth1());
    case 1: return Param_Write(buffer, GetLength1());
    case 2: return Param_Write(buffer, GetWidth2());
    case 3: return Param_Write(buffer, GetLength2());
    case 4: return Param_Write(buffer, GetHeight());
    case 5: return Param_Write(buffer, GetForceBox());
    default: return nullptr;
  }
}

// Returns 1 when the index reaches a setter, 0 otherwise.
int T_GeomPyramid::SetParam(int index, const void* buffer) {
  switch (index) {
    case 0: SetWidth1(Param_Read<float>(buffer)); return 1;
    case 1: SetLength1(Param_Read<float>(buffer)); return 1;
    case 2: SetWidth2(Param_Read<float>(buffer)); return 1;
    case 3: SetLength2(Param_Read<float>(buffer)); return 1;
    case 4: SetHeight(Param_Read<float>(buffer)); return 1;
    case 5: SetForceBox(Param_Read<int32_t>(buffer)); return 1;
    default: return 0;
  }
}
