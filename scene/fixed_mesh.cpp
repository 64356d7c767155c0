/*
 * Implements the fixed-mesh object around a single held mesh buffer. SetMesh stores a copy of the
 * caller's mesh made with Mesh_Attach, AdoptMesh takes the caller's mesh itself, and the
 * destructor frees whatever is held. The blob accessors and the wire and render builders all read
 * that one pointer, returning null, zero or false when it is empty. The render mesh is a fresh
 * copy whose position and normal channels are rewritten vertex by vertex through the render
 * matrix.
 */
#include "scene/fixed_mesh.h"

#include <algorithm>

#include "scene/primitive.h"

namespace {

// Every vertex of the channel replaced by transform(vertex) in place.
template <class Transform> void TransformChannel(T_MeshChannel* channel, Transform transform) {
  // The vertex pointer is fetched once. Each vertex is read before its own slot is written back,
  // and each slot is written exactly once through MeshChannel_SetVertices at index i.
  const T_Vector3f* vertices = MeshChannel_GetVertexArray(channel);
  const int32_t count = MeshChannel_GetVertexCount(channel);
  for (int32_t i = 0; i < count; ++i) {
    const T_Vector3f v = transform(vertices[i]);
    MeshChannel_SetVertices(channel, &v, static_cast<uint32_t>(i), 1);
  }
}

}  // namespace

T_GeomFixedMesh::~T_GeomFixedMesh() {
  if (Mesh) Mesh_Free(Mesh);
}

T_EngineStatus T_GeomFixedMesh::SetMesh(T_MeshBuffer* mesh) {
  // Copy first: the given mesh may be the one held.
  T_MeshBuffer* copy = nullptr;
  const T_EngineStatus status = Mesh_Attach(&copy, &mesh, 1, 0);
  if (Mesh) Mesh_Free(Mesh);
  // If the copy fails, the object ends up with no mesh rather than the old one, because the old
  // mesh has already been freed in either case.
  Mesh = status == kStatusOk ? copy : nullptr;
  NewRevision();
  return status;
}

T_EngineStatus T_GeomFixedMesh::AdoptMesh(T_MeshBuffer* mesh) {
  // Validity is decided before anything is freed. An invalid handle still empties the object.
  const bool valid = Mesh_IsValid(mesh) != 0;
  // Adopting the mesh already held must not free it.
  if (Mesh && Mesh != mesh) Mesh_Free(Mesh);
  Mesh = valid ? mesh : nullptr;
  NewRevision();
  return valid ? kStatusOk : kStatusInvalid;
}

int T_GeomFixedMesh::SaveMeshBlob(void* buffer) const {
  uint64_t size = 0;
  // A failed save reports 0, the same as having no mesh. The 64-bit size is converted to int for
  // the return.
  if (!Mesh || Mesh_SaveBlob(Mesh, buffer, &size) != kStatusOk) return 0;
  return static_cast<int>(size);
}

const void* T_GeomFixedMesh::PeekMeshBlob(int* size) const {
  uint64_t bytes = 0;
  const void* blob = Mesh ? Mesh_PeekBlob(Mesh, &bytes) : nullptr;
  if (size) *size = static_cast<int>(bytes);
  return blob;
}

T_WireMesh* T_GeomFixedMesh::BuildWireMesh() const {
  if (!Mesh) return nullptr;
  const T_MeshChannel* positions = Mesh_GetVertexChannel(Mesh);
  const int32_t vertexCount = MeshChannel_GetVertexCount(positions);
  const int32_t faceCount = Mesh_GetFaceCount(Mesh);
  T_PrimWire wire;
  // Room for vertexCount points and faceCount triangles with 3 indices each; for example, 10 faces
  // need 30 indices.
  if (!wire.Create(vertexCount, faceCount, 3 * uint64_t(faceCount), 0)) return nullptr;
  if (MeshChannel_GetVertices(positions, wire.Vertices(), 0, 0) != kStatusOk) return nullptr;
  const T_Vector3i* faces = MeshChannel_GetFaceArray(positions);
  // Each face's three vertex indices become one three-corner polygon of the wire.
  for (int32_t f = 0; f < faceCount; ++f) wire.SetPolygon(f, {faces[f].x, faces[f].y, faces[f].z});
  return wire.Finish();
}

bool T_GeomFixedMesh::GetRenderMeshSize(T_RenderMeshSize* out) const {
  if (!Mesh) return false;
  // The render mesh is a copy of the whole block.
  uint64_t bytes = 0;
  // Only the byte count is wanted here, and the returned blob pointer is discarded. A negative
  // face count is clamped to 0 below.
  Mesh_PeekBlob(Mesh, &bytes);
  *out = {uint64_t(std::max(Mesh_GetFaceCount(Mesh), 0)), bytes, 0};
  return true;
}

T_MeshBuffer* T_GeomFixedMesh::BuildRenderMesh(const T_Matrix4x4f* matrix) const {
  if (!Mesh) return nullptr;
  // The matrix actually applied comes from Prim_RenderMatrix, given the caller's matrix and this
  // object.
  const T_Matrix4x4f m = Prim_RenderMatrix(matrix, *this);
  T_MeshBuffer* copy = nullptr;
  if (Mesh_Attach(&copy, &Mesh, 1, 0) != kStatusOk) return nullptr;
  // Only the copy's channels are rewritten, so the held mesh is unchanged. Positions go through
  // TransformCoord and normals through TransformNormal, so translation does not reach the normals.
  TransformChannel(Mesh_GetVertexChannel(copy), [&m](const T_Vector3f& p) {
    T_Vector3f out;
    return *Vector3f_TransformCoord(&out, &p, &m);
  });
  TransformChannel(Mesh_GetNormalChannel(copy), [&m](const T_Vector3f& n) {
    T_Vector3f out;
    return *Vector3f_TransformNormal(&out, &n, &m);
  });
  return copy;
}
