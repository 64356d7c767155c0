#pragma once
// What the pieces of the mesh octree share and nothing outside them reads: the copy of the
// tree that ray casts walk (T_MeshOctreeFlat), the cell boxes that the build and the casts
// must form alike to the bit, the faces' corners that the overlap tests read, and the steps
// that one piece calls in another. The small helpers that loops call per face or per node are
// inline here, so that every caller sees their bodies as it did in one translation unit.
//
// The pieces: mesh_octree_build.cpp (face frames, root cube and the splitting passes),
// mesh_octree_lean.cpp (the cast copy straight from the faces), mesh_octree_cast_layout.cpp
// (the cast copy's storage and records, made from the pass-by-pass tree) and
// mesh_octree_raycast.cpp (the node walk and the leaf kernels).

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/geometry.h"
#include "render/cell_tree.h"
#include "render/mesh_octree.h"

// ---- The flattened tree ----

// A split node as a ray cast sees it. The split children of a node follow one another in the
// node array, and the face lists of its leaf children in the lists, so that a node needs no
// more than this to find every child.
struct T_FlatNode {
  uint8_t split;  // bit i: child i is split
  uint8_t spare[3];
  uint32_t counts;      // bits 4i to 4i + 3: leaf child i's face count, kLongList for 15 or more
  uint32_t firstSplit;  // the node of its first split child
  uint32_t firstList;   // where its leaf children's lists start: the short ones in child order,
                        // then the long ones, each led by its count
};
static_assert(sizeof(T_FlatNode) == 16);

// A face as the triangle test reads it: its inverse frame, whose columns s, t and h (the
// entries for x, y, z and the translation) give the ray in face coordinates. The frame's last
// column is (0, 0, 0, 1), so the inverse's is (0, 0, 0, m33) and w = m33 for any finite ray
// origin; from an origin that is not finite no hit is ever taken, whatever w. The records are
// the octree's only copy of the inverse frames (MeshOctree_InverseFrame), on two cache lines,
// each row one aligned vector load.
struct alignas(64) T_FlatFace {
  T_Matrix4x4d inverse;
};
static_assert(sizeof(T_FlatFace) == 128);

namespace mesh_octree_detail {
struct T_CastNode;
}

struct T_MeshOctreeFlat {
  bool rootSplit;  // the root is node 0; otherwise a leaf with rootCount faces listed first
  int32_t rootCount;
  T_FlatNode* nodes;  // the split nodes; node 0 is the root, children after their parents
  size_t nodeCount;
  uint32_t* lists;            // the leaves' faces, as indices into faces
  T_FlatFace* faces;          // in order of first appearance, depth first: neighbours lie close;
                              // then the valid faces that no leaf lists
  T_MeshOctreeFaceRef* refs;  // per record: its face
  // Per split node (same numbering): the node as the walk reads it. Made once the tree is
  // complete; nodes is freed then.
  mesh_octree_detail::T_CastNode* castNodes;
  // Per level from 1 to boundsLevels and axis: the grown bounds of every cell (LevelBounds).
  double* bounds;
  int boundsLevels;
  uint32_t* faceSlot;  // per face of every mesh (from meshFirst): its record, or kNoSlot
  size_t* meshFirst;   // per mesh: its first face in faceSlot
  int32_t kernel;      // kMeshOctreeKernel*: how the leaves test their faces
  void* nodeStorage;   // the allocations that nodes, lists and faces are aligned in
  void* listStorage;
  void* faceStorage;
  void* castNodeStorage;
  void* boundsStorage;
};

namespace mesh_octree_detail {

constexpr uint32_t kLongList = 15;
constexpr size_t kLineBytes = 64;
constexpr uint32_t kNoSlot = UINT32_MAX;

// ---- Node records and faces ----

inline const T_MeshOctreeNode* RecordOf(const void* node) {
  return static_cast<const T_MeshOctreeNode*>(SubdivTree3D_GetData(node));
}
inline T_MeshOctreeNode* MutableRecordOf(const void* node) {
  return static_cast<T_MeshOctreeNode*>(SubdivTree3D_GetData(node));
}

inline T_Vector3d Widen(const T_Vector3f& v) {
  T_Vector3d d;
  return *Vector3d_FromVector3f(&d, &v);
}

inline const uint32_t* FaceIndices(const T_MeshOctreeMesh& mesh, uint32_t face) {
  return mesh.faces + 3 * static_cast<size_t>(face);
}

// The inverse frame of a face that can be hit, as BuildFaceFrames finds it.
inline void FaceInverse(const T_MeshOctree* octree, T_MeshOctreeFaceRef ref, T_Matrix4x4d* out) {
  double det = 0.0;
  Matrix4x4d_Inverse(out, &det, &octree->meshes[ref.mesh].frames[ref.face]);
}

// ---- Cell boxes ----

// One axis of a node's box: the cell [cellMin, cellMax] of the unit cube mapped onto the root
// cube (CellBound), widened on both sides by growth * 0.5 of its extent (GrownBox). The build
// and the ray casts both take their boxes from here, so that they agree to the bit.
// T is double, or a vector of doubles for several boxes at once (each lane computed as the
// double arithmetic would).
template <class T> struct T_AxisBox { T min, max, centre; };

inline double CellBound(double cell, double cubeMin, double cubeSize) { return cell * cubeSize + cubeMin; }

template <class T> inline T_AxisBox<T> GrownBox(T lo, T hi, double growth) {
  const T widen = (hi - lo) * (growth * 0.5);
  const T min = lo - widen;
  const T max = hi + widen;
  return {min, max, (min + max) * 0.5};
}

// The integer cell coordinates of child i one level deeper.
inline void ChildCoords(const uint32_t coords[3], unsigned child, uint32_t out[3]) {
  for (int a = 0; a < 3; ++a) out[a] = 2 * coords[a] + ((child >> a) & 1);
}

// ---- Faces' corners and the overlap test ----

// A face's corners as the positions store them, carried beside the face lists while the tree
// is built: the overlap tests then read them in list order instead of gathering them through
// the index triples from all over the meshes.
struct T_FaceCorners {
  T_Vector3f corner[3];
};

inline void WidenCorners(const T_FaceCorners& in, T_Vector3d out[3]) {
  for (int k = 0; k < 3; ++k) out[k] = Widen(in.corner[k]);
}

// Bit i set when the face overlaps box i of eight (boxMin[i], boxMax[i]).
inline unsigned OverlapMask(const T_FaceCorners& face, const T_Vector3d* boxMin, const T_Vector3d* boxMax,
                            size_t stride) {
  T_Vector3d corners[3];
  WidenCorners(face, corners);
  T_Vector3d lo = corners[0], hi = corners[0];
  for (int k = 1; k < 3; ++k) {
    Vector3d_Min(&lo, &lo, &corners[k]);
    Vector3d_Max(&hi, &hi, &corners[k]);
  }
  unsigned mask = 0;
  for (unsigned i = 0; i < 8; ++i) {
    const T_Vector3d& min =
        *reinterpret_cast<const T_Vector3d*>(reinterpret_cast<const char*>(boxMin) + i * stride);
    const T_Vector3d& max =
        *reinterpret_cast<const T_Vector3d*>(reinterpret_cast<const char*>(boxMax) + i * stride);
    // Wholly beside the box on an axis: the overlap test's own first answer, without the call.
    if (hi.x < min.x || hi.y < min.y || hi.z < min.z || lo.x > max.x || lo.y > max.y || lo.z > max.z)
      continue;
    if (Triangle3d_OverlapsBox(&min, &max, &corners[0], &corners[1], &corners[2])) mask |= 1u << i;
  }
  return mask;
}

// ---- The cast copy ----

// Asks for every cache line of [p, p + size).
inline void Prefetch(const void* p, size_t size) {
  const char* c = static_cast<const char*>(p);
  for (size_t offset = 0; offset < size; offset += 64) __builtin_prefetch(c + offset);
}

// The sum of the eight 4-bit fields of x.
inline uint32_t FieldSum(uint32_t x) {
  const uint32_t bytes = (x & 0x0F0F0F0Fu) + ((x >> 4) & 0x0F0F0F0Fu);
  return (bytes * 0x01010101u) >> 24;
}

// A split node's leaf children's list lengths, decoded from its counts.
struct T_LeafCodes {
  uint32_t shortCounts;  // the counts with the long lists' fields cleared
  uint32_t full;         // bit 4i: child i's list is long
  uint32_t words;        // the short lists' words
  uint32_t occupied;     // bit i: child i is split or lists faces
};

// A split node as the walk reads it: the node and its leaf children's list lengths decoded.
// Siblings lie together, so that a visit's children share cache lines.
struct alignas(32) T_CastNode {
  T_FlatNode node;
  T_LeafCodes codes;
};
static_assert(sizeof(T_CastNode) == 32);

// The deepest level whose cells' boxes are kept in the bounds table (3 MiB at this level).
constexpr int kBoundsTableLevels = 15;

// The table's part for the cells of `level` along axis a: their boxes' lower bounds, then
// their upper bounds, by cell coordinate.
inline const double* LevelBounds(const double* table, int level, int a) {
  const size_t n = size_t{1} << level;
  return table + 6 * (n - 2) + 2 * n * static_cast<size_t>(a);
}

// ---- Steps that one piece calls in another ----

// Every allocation of the build and the cast copy: Mem_Alloc and Mem_Calloc, but null for those
// that a test has asked to fail (MeshOctree_SetDebugAllocFailures; mesh_octree_build.cpp).
void* Octree_Alloc(size_t size);
void* Octree_Calloc(size_t count, size_t size);

// The node's cell mapped onto the root cube, widened on each axis by growth * 0.5 * extent
// (mesh_octree_build.cpp).
void MeshOctree_NodeBox(const T_MeshOctree* octree, void* node, double growth);
// The faces that can be hit, over all meshes: the root's count (mesh_octree_build.cpp).
int64_t ValidFaceCount(const T_MeshOctree* octree);

// The lean build: the root record (box and count of valid faces) and cell, and the cast copy.
// False when memory ran out before the cast copy was complete; the octree is then as it was
// (mesh_octree_lean.cpp).
bool MeshOctree_LeanInit(T_MeshOctree* octree, int passes);

// size bytes starting on a cache line, inside a new allocation stored in *storage; null when
// memory ran out. Large pages are asked for under it (mesh_octree_cast_layout.cpp, as the
// three below).
void* AllocLines(size_t size, void** storage);
void FreeFlat(T_MeshOctreeFlat* flat);
// The flattened tree of a complete octree; null when memory ran out.
T_MeshOctreeFlat* MeshOctree_Flatten(T_MeshOctree* octree);
// The walk's records of the split nodes and the table of the cells' boxes; false when memory
// ran out.
bool MakeCastNodes(const T_MeshOctree* octree, T_MeshOctreeFlat* flat);

// The widest leaf test that this processor runs (mesh_octree_raycast.cpp).
int32_t BestKernel();

}  // namespace mesh_octree_detail
