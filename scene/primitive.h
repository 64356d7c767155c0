#pragma once
// Helpers shared by the object kinds that build their own meshes: stepping around a
// circle, and builders for wire and render meshes that refuse counts the records cannot
// hold instead of overflowing them.

#include <cstdint>
#include <initializer_list>

#include "core/matrix.h"
#include "core/vector.h"
#include "scene/mesh_buffer.h"
#include "scene/object3d.h"

// A full turn as the float that circle steps divide.
inline constexpr float kPrimFullTurn = 6.2831855f;

// The caller's matrix, or the object's own when none is given.
inline T_Matrix4x4f Prim_RenderMatrix(const T_Matrix4x4f* matrix, const T_Object3D& object) {
  return matrix ? *matrix : object.Matrix;
}

// One step of n around a full circle, counter-clockwise.
T_Matrix2x2f Prim_CircleStep(uint32_t n);
// The point turned by one step.
T_Vector2f Prim_Turn(const T_Vector2f& p, const T_Matrix2x2f& step);
// `from` with its (x, y) turned by one step and z kept.
T_Vector3f Prim_TurnXY(const T_Vector3f& from, const T_Matrix2x2f& step);
// A ring of n points: the first given, each further one the previous one turned by a step
// (stepping, not cos and sin of each multiple, fixes every bit of the result).
void Prim_FillRing(T_Vector3f* ring, uint32_t n, const T_Vector3f& first, const T_Matrix2x2f& step);
// A direction through the matrix's upper 3 x 3, then normalised.
T_Vector3f Prim_TransformUnit(const T_Vector3f& v, const T_Matrix4x4f& m);
// Map coordinate of a point on the unit circle: the disc [-1, 1]^2 squeezed into [0, 1]^2.
inline T_Vector3f Prim_DiscMap(const T_Vector2f& unit) {
  return {0.5f + 0.5f * unit.x, 0.5f + 0.5f * unit.y, 0.0f};
}
// Map coordinates (u, v, 0) into place: diag(sx, sy, sz) with the translation (tx, ty, tz),
// then the matrix, composed into one matrix before any point goes through it.
T_Matrix4x4f Prim_MapPlacement(float sx, float sy, float sz, float tx, float ty, float tz,
                               const T_Matrix4x4f& m);
// (a, b, c), or (c, b, a) when flipped: the same triangle facing the other way.
T_Vector3i Prim_Triple(int32_t a, int32_t b, int32_t c, bool flipped);

// Index of a render mesh's channels in T_PrimMesh.
enum T_PrimChannel { kPrimPositions = 0, kPrimNormals = 1, kPrimMaps = 2 };

// The counts of a primitive's render mesh: what it builds and what a render counts before.
struct T_PrimMeshCounts {
  uint64_t Faces, Positions, Normals, Maps;
};

// What T_PrimMesh takes for a mesh of these counts: the mesh, and the arrays it is filled from
// while it is built.
T_RenderMeshSize Prim_RenderMeshSize(const T_PrimMeshCounts& counts);

// Builds a render mesh with positions, normals and map channel 0. Create makes the mesh
// (which refuses a block too large for its layout) and plain arrays for every channel;
// the builder fills the arrays and Finish copies them in and hands the mesh over.
// Whatever is not finished is released by the destructor.
class T_PrimMesh {
 public:
  T_PrimMesh() = default;
  ~T_PrimMesh();
  T_PrimMesh(const T_PrimMesh&) = delete;
  T_PrimMesh& operator=(const T_PrimMesh&) = delete;

  // false when a count does not fit a mesh or memory runs out.
  bool Create(const T_PrimMeshCounts& counts);
  T_Vector3f* Vertices(T_PrimChannel channel) { return vertices_[channel]; }
  T_Vector3i* Faces(T_PrimChannel channel) { return faces_[channel]; }
  // Copies the triples of one channel to another that shares them.
  void CopyFaces(T_PrimChannel to, T_PrimChannel from);
  // Every triple of the channel set to (i, i, i): one normal for a group of faces.
  void FillFaces(T_PrimChannel channel, uint32_t first, uint32_t count, int32_t index);
  // The finished mesh, owned by the caller; null when filling it failed.
  T_MeshBuffer* Finish();

 private:
  void Release();

  T_MeshBuffer* mesh_ = nullptr;
  uint32_t faceCount_ = 0;
  uint32_t vertexCount_[3] = {};
  T_Vector3f* vertices_[3] = {};
  T_Vector3i* faces_[3] = {};
};

// Builds a wire mesh; Finish hands it over, the destructor releases an unfinished one.
class T_PrimWire {
 public:
  T_PrimWire() = default;
  ~T_PrimWire();
  T_PrimWire(const T_PrimWire&) = delete;
  T_PrimWire& operator=(const T_PrimWire&) = delete;

  // false when a count does not fit the record, the arrays would be larger than a mesh
  // block may be (an outline is never the larger of an object's two meshes), or memory
  // runs out. `indices` is the total over all polygons.
  bool Create(uint64_t vertices, uint64_t polygons, uint64_t indices, int twoSided);
  T_Vector3f* Vertices() { return wire_->Vertices; }
  // Index array of polygon i, to be filled by the caller; null when it cannot be made.
  int32_t* Polygon(int i, uint32_t indexCount);
  // Polygon i with the given indices, in reverse order when reversed.
  void SetPolygon(int i, std::initializer_list<int32_t> indices, bool reversed = false);
  // The finished outline, owned by the caller; null when a polygon could not be made.
  T_WireMesh* Finish();

 private:
  T_WireMesh* wire_ = nullptr;
  bool failed_ = false;
};
