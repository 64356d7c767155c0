/*
 * Implements the circle-stepping helpers and the two mesh builders. A ring is built from one
 * rotation matrix, dividing a full turn by n, applied again and again. T_PrimMesh::Create checks
 * that every count fits a signed 32-bit record, then makes the mesh and zeroed per-channel arrays;
 * the caller fills them, and Finish copies them into the mesh and hands it over. T_PrimWire works
 * the same way, but a failed polygon is latched so that Finish refuses the whole outline.
 */
#include "scene/primitive.h"

#include <cstring>
#include <limits>

#include "core/byte_count.h"
#include "core/engine_object.h"

namespace {

// Counts in meshes and outlines are signed 32-bit.
constexpr uint64_t kMaxCount = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());

}  // namespace

T_Matrix2x2f Prim_CircleStep(uint32_t n) {
  T_Matrix2x2f step;
  // n must be positive: n = 4 gives a quarter turn per step.
  Matrix2x2f_Rotation(&step, kPrimFullTurn / static_cast<float>(n));
  return step;
}

T_Vector2f Prim_Turn(const T_Vector2f& p, const T_Matrix2x2f& step) {
  T_Vector2f out;
  return *Vector2f_TransformMat2(&out, &p, &step);
}

T_Vector3f Prim_TurnXY(const T_Vector3f& from, const T_Matrix2x2f& step) {
  const T_Vector2f xy = Prim_Turn({from.x, from.y}, step);
  return {xy.x, xy.y, from.z};
}

void Prim_FillRing(T_Vector3f* ring, uint32_t n, const T_Vector3f& first, const T_Matrix2x2f& step) {
  ring[0] = first;
  // Each point comes from the previous one, so every build repeats the same rounding; with n = 1,
  // only ring[0] is written.
  for (uint32_t i = 1; i < n; ++i) ring[i] = Prim_TurnXY(ring[i - 1], step);
}

T_Vector3f Prim_TransformUnit(const T_Vector3f& v, const T_Matrix4x4f& m) {
  T_Vector3f out;
  Vector3f_TransformNormal(&out, &v, &m);
  return *Vector3f_Normalize(&out, &out);
}

T_Matrix4x4f Prim_MapPlacement(float sx, float sy, float sz, float tx, float ty, float tz,
                               const T_Matrix4x4f& m) {
  // The translation sits in the fourth row, so in place · m a map coordinate goes through the
  // placement before m.
  const T_Matrix4x4f place{sx,   0.0f, 0.0f, 0.0f, 0.0f, sy, 0.0f, 0.0f,
                           0.0f, 0.0f, sz,   0.0f, tx,   ty, tz,   1.0f};
  T_Matrix4x4f out;
  return *Matrix4x4f_Multiply(&out, &place, &m);
}

T_Vector3i Prim_Triple(int32_t a, int32_t b, int32_t c, bool flipped) {
  return flipped ? T_Vector3i{c, b, a} : T_Vector3i{a, b, c};
}

// ---- T_PrimMesh ----

T_PrimMesh::~T_PrimMesh() {
  // After Finish, mesh_ is null, so a mesh already handed over is not freed here.
  Release();
  if (mesh_) Mesh_Free(mesh_);
}

void T_PrimMesh::Release() {
  for (int c = 0; c < 3; ++c) {
    Mem_Free(vertices_[c]);
    Mem_Free(faces_[c]);
    vertices_[c] = nullptr;
    faces_[c] = nullptr;
  }
}

T_RenderMeshSize Prim_RenderMeshSize(const T_PrimMeshCounts& c) {
  // Every channel's vertices and triples in an array of its own.
  const uint64_t records =
      ByteCount_Add(ByteCount_Add(c.Positions, c.Normals), ByteCount_Add(c.Maps, ByteCount_Mul(3, c.Faces)));
  return {c.Faces, Mesh_MemoryNeeded(c.Faces, c.Positions, c.Normals, c.Maps),
          ByteCount_Mul(records, sizeof(T_Vector3f))};
}

bool T_PrimMesh::Create(const T_PrimMeshCounts& c) {
  const uint64_t faces = c.Faces;
  const uint64_t counts[3] = {c.Positions, c.Normals, c.Maps};
  // Checked before the casts to int32_t below, so no count can wrap negative.
  if (faces > kMaxCount || counts[0] > kMaxCount || counts[1] > kMaxCount || counts[2] > kMaxCount)
    return false;
  T_MeshDesc desc{};
  desc.FaceCount = static_cast<int32_t>(faces);
  for (int c = 0; c < 3; ++c) desc.VertexCount[c] = static_cast<int32_t>(counts[c]);
  if (Mesh_Create(&mesh_, &desc) != kStatusOk) return false;
  faceCount_ = static_cast<uint32_t>(faces);
  for (int c = 0; c < 3; ++c) {
    vertexCount_[c] = static_cast<uint32_t>(counts[c]);
    // Zeroed arrays leave any entry the builder skips at 0. If this fails partway, the arrays made
    // so far stay for the destructor.
    vertices_[c] = static_cast<T_Vector3f*>(Mem_Calloc(vertexCount_[c], sizeof(T_Vector3f)));
    faces_[c] = static_cast<T_Vector3i*>(Mem_Calloc(faceCount_, sizeof(T_Vector3i)));
    if (!vertices_[c] || !faces_[c]) return false;
  }
  return true;
}

void T_PrimMesh::CopyFaces(T_PrimChannel to, T_PrimChannel from) {
  std::memcpy(faces_[to], faces_[from], sizeof(T_Vector3i) * faceCount_);
}

void T_PrimMesh::FillFaces(T_PrimChannel channel, uint32_t first, uint32_t count, int32_t index) {
  for (uint32_t f = first; f < first + count; ++f) faces_[channel][f] = {index, index, index};
}

T_MeshBuffer* T_PrimMesh::Finish() {
  bool ok = mesh_ != nullptr;
  // Copying stops at the first channel that fails.
  for (int c = 0; c < 3 && ok; ++c) {
    T_MeshChannel* channel = Mesh_GetChannel(mesh_, c);
    ok = MeshChannel_SetVertices(channel, vertices_[c], 0, vertexCount_[c]) == kStatusOk &&
         MeshChannel_SetFaces(channel, faces_[c], 0, faceCount_) == kStatusOk;
  }
  // The arrays go either way; on failure mesh_ stays set and the destructor frees it.
  Release();
  if (!ok) return nullptr;
  T_MeshBuffer* mesh = mesh_;
  // Clearing mesh_ passes ownership to the caller.
  mesh_ = nullptr;
  return mesh;
}

// ---- T_PrimWire ----

T_PrimWire::~T_PrimWire() {
  if (!wire_) return;
  WireMesh_Free(wire_);
  delete wire_;
}

bool T_PrimWire::Create(uint64_t vertices, uint64_t polygons, uint64_t indices, int twoSided) {
  if (vertices > kMaxCount || polygons > kMaxCount || indices > kMaxCount) return false;
  // Each count is at most INT32_MAX, so these products cannot overflow 64 bits.
  const uint64_t bytes =
      sizeof(T_Vector3f) * vertices + sizeof(T_WirePolygon) * polygons + sizeof(int32_t) * indices;
  // The size is refused before anything is allocated.
  if (bytes > kMeshMaxBlockSize) return false;
  wire_ = WireMesh_Create(static_cast<int>(vertices), static_cast<int>(polygons), twoSided);
  return wire_ != nullptr;
}

int32_t* T_PrimWire::Polygon(int i, uint32_t indexCount) {
  int32_t* indices =
      indexCount <= kMaxCount ? WireMesh_SetPolygon(wire_, i, static_cast<int>(indexCount)) : nullptr;
  // The flag stays set, so Finish returns null even if later polygons succeed.
  if (!indices) failed_ = true;
  return indices;
}

void T_PrimWire::SetPolygon(int i, std::initializer_list<int32_t> indices, bool reversed) {
  int32_t* out = Polygon(i, static_cast<uint32_t>(indices.size()));
  if (!out) return;
  if (reversed) {
    // Walks backwards: {0, 1, 2} is written as 2, 1, 0.
    for (auto it = indices.end(); it != indices.begin();) *out++ = *--it;
  } else {
    for (int32_t index : indices) *out++ = index;
  }
}

T_WireMesh* T_PrimWire::Finish() {
  // On failure, wire_ is kept so the destructor releases it.
  if (failed_) return nullptr;
  T_WireMesh* wire = wire_;
  wire_ = nullptr;
  return wire;
}
