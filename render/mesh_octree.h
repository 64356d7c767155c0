#pragma once
// Mesh octree: finds, for any ray, the first triangle it hits over all meshes of one render.
// Built once per render over the meshes' position channels (read in place, not owned), read
// by every render worker at once, freed when the workers have been joined. Besides the tree
// it keeps, per face, the face frame (rows v1 - v0, v2 - v0, unit normal, v0) and its
// inverse, which the tracer also uses to express hit points in face coordinates.
//
// The tree is a 3D cell tree over the root cube; each node's user data is a T_MeshOctreeNode.
// A leaf lists the faces that overlap its box; leaves with more than eight faces are split,
// at most one level per pass. Ray casts read a compact copy of it (T_MeshOctreeFlat); a build
// without kMeshOctreeKeepBuildTree makes that copy straight from the faces, with the very
// same leaves, and keeps of the cell tree only the root node.

#include <cstdint>

#include "core/engine_object.h"
#include "core/matrix.h"
#include "core/vector.h"

// One mesh as the caller hands it in; the arrays must stay valid until MeshOctree_Free.
struct T_MeshOctreeInput {
  const T_Vector3f* positions;
  const uint32_t* faces;  // three vertex indices per face
  uint32_t vertexCount;
  uint32_t faceCount;
};

// One mesh inside the octree (mesh index = input index). The inverse frames live in the ray
// casts' face records: MeshOctree_InverseFrame.
struct T_MeshOctreeMesh {
  const T_Vector3f* positions;
  const uint32_t* faces;
  uint32_t vertexCount;
  uint32_t faceCount;
  T_Matrix4x4d* frames;  // owned, one per face
  uint8_t* valid;        // owned, one per face: 1 when the face can be hit
};

struct T_MeshOctreeFaceRef {
  int32_t mesh;
  int32_t face;
};

// User data of a tree node. The eight children of a split are made together, as one block in
// child order, which the record of the split node links to. Node records below the root exist
// only in an octree built with kMeshOctreeKeepBuildTree: without it the root's record is the
// only one, with its box and count but neither list nor children.
struct T_MeshOctreeNode {
  T_Vector3d boxMin, boxMax, boxCentre;  // world space, grown a little past the cell
  int32_t triCount;                      // kept after a split
  T_MeshOctreeNode* children;            // the block of eight child records; null for a leaf
  T_MeshOctreeFaceRef* tris;             // the faces of a leaf; null once split
  double edge;                           // extent along x
  double radius;                         // edge * sqrt(3) / 2
};

// The tree as ray casts walk it, made from the node records once they are complete: a small
// record per node and, for each face that a leaf lists, the parts of its inverse frame that
// the triangle test reads, stored close to the faces of neighbouring leaves.
struct T_MeshOctreeFlat;

struct T_MeshOctree {
  void* root;  // cell-tree handle; null when there is no mesh. Without kMeshOctreeKeepBuildTree
               // the root has no children and its record no list once the octree is built
  T_MeshOctreeMesh* meshes;
  int32_t meshCount;
  T_Vector3d cubeMin;      // root cube
  T_Vector3d cubeSize;     // its edge on every axis
  T_MeshOctreeFlat* flat;  // owned; null when there is no root or memory ran out
  int32_t threads;         // the build's threads (core/parallel.h: 0 is one per hardware thread)
  uint32_t buildFlags;     // kMeshOctreeKeepBuildTree
};

// Keeps the build's node records, face lists and cell tree beside the copy that ray casts
// read, for tests and tools that walk them. Without it only the root node stays, with its
// record's box and count (its list and children go) once the octree is built.
inline constexpr uint32_t kMeshOctreeKeepBuildTree = 1;

inline constexpr int32_t kMeshOctreeSplitThreshold = 8;       // leaves with more faces are split
inline constexpr double kMeshOctreeBoxGrowth = 0.0005;        // node boxes overlap by this fraction
inline constexpr double kMeshOctreeRootMargin = 0.05;         // root cube margin, fraction of its edge
inline constexpr double kMeshOctreeMinHitDistance = 0.00101;  // nearer hits are the surface left
inline constexpr double kMeshOctreeFarDistance = 1e16;
inline constexpr double kMeshOctreeParallelLimit = 1e-7;  // |direction . normal| in face space
inline constexpr double kMeshOctreeRadiusFactor = 0.8660254037844386;
inline constexpr int kMeshOctreeRenderPasses = 15;

// Build status besides kStatusOk and kStatusInvalid (null output, null or inconsistent inputs:
// the octree is then empty). Either way the octree is valid and must be freed.
// Memory ran out and faces are missing: their frames or the root's list could not be stored,
// or no ray finds anything because the tree could not be flattened for casting.
inline constexpr T_EngineStatus kMeshOctreeStatusNoMemory = -2;
// Memory ran out while splitting: every face is still found, but some leaves stayed larger.
inline constexpr T_EngineStatus kMeshOctreeStatusShallow = -3;

// Builds the octree over meshCount meshes with `passes` subdivision passes. The output is always
// left in a state MeshOctree_Free accepts, also on failure. A face is hit only when its three
// indices are below the vertex count, its vertices are finite and its frame has a finite,
// non-zero determinant; the root cube is the box of all finite vertices.
// The build's loops run on `threads` threads (0: one per hardware thread), a render's worker
// count. `flags`: kMeshOctreeKeepBuildTree or 0.
T_EngineStatus MeshOctree_Build(T_MeshOctree* out, const T_MeshOctreeInput* inputs, int32_t meshCount,
                                int passes, int32_t threads = 0, uint32_t flags = 0);

// The inverse frame of a face (world to face coordinates; the identity for a face that can
// never be hit or that is out of range).
const T_Matrix4x4d* MeshOctree_InverseFrame(const T_MeshOctree* octree, int32_t mesh, int32_t face);

// The (mesh, face) of the nearest triangle that the ray hits at a distance of at least
// kMeshOctreeMinHitDistance, skipping the ignored face; (-1, -1) when none. The hit point and
// the Euclidean distance from the ray origin are written only on a hit (either may be null).
// With `normalize` the direction is normalised first. A split node at levelLimit or deeper is
// not entered (0: no limit; the octree of a render has no split node at level 15). `mode` has
// no effect. Allocates nothing and writes only its outputs: any number of threads may cast.
T_Vector2i* MeshOctree_Raycast(T_Vector2i* out, const T_MeshOctree* octree, T_Vector3d* outPoint,
                               double* outDistance, const T_Ray3d* ray, int32_t ignoredMesh,
                               int32_t ignoredFace, int levelLimit, int mode, int normalize);

// Ray against one face given by its frame and inverse frame: 1 and the distance and point (either
// may be null) when the ray meets the face's plane inside the triangle, front or back.
int MeshOctree_IntersectTriangle(double* outDistance, T_Vector3d* outPoint, const T_Ray3d* ray,
                                 const T_Matrix4x4d* frame, const T_Matrix4x4d* inverseFrame);

// How the casts run: leaves test their faces one at a time, or four (AVX2) or eight (AVX-512)
// at once, and split nodes test four children at once with the wide kernels. All give the
// same hits to the bit; a build takes the widest that the processor runs.
inline constexpr int32_t kMeshOctreeKernelScalar = 0;
inline constexpr int32_t kMeshOctreeKernelAvx2 = 1;
inline constexpr int32_t kMeshOctreeKernelAvx512 = 2;

int32_t MeshOctree_GetKernel(const T_MeshOctree* octree);
// Makes the octree's casts test faces with `kernel`; false (and nothing changes) when the
// processor lacks it or the octree has nothing to cast against. Not while rays are cast.
bool MeshOctree_SetKernel(T_MeshOctree* octree, int32_t kernel);

// Walks the leaves of the copy that ray casts read, depth first in child order: each leaf's
// level, integer cell coordinates at that level and faces in list order. For tests and tools
// (it allocates).
using T_MeshOctreeLeafVisitor = void (*)(void* user, int level, const uint32_t cell[3],
                                         const T_MeshOctreeFaceRef* faces, int32_t count);
void MeshOctree_VisitLeaves(const T_MeshOctree* octree, T_MeshOctreeLeafVisitor visit, void* user);

// Pointers to a node's box corners: the root's (octree.root), or with kMeshOctreeKeepBuildTree
// any node's of the cell tree.
void MeshOctree_GetNodeBounds(const void* node, const T_Vector3d** outMin, const T_Vector3d** outMax);

// For tests: from now on the builds' allocations are counted, and those after the first `skip`
// fail, `count` of them (then they succeed again); a negative skip ends the counting. The
// allocations counted since the previous call.
int64_t MeshOctree_SetDebugAllocFailures(int64_t skip, int64_t count);

// Frees the node records, face lists, tree and per-face arrays; the octree is left empty.
void MeshOctree_Free(T_MeshOctree* octree);
