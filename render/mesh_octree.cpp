#include "render/mesh_octree.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include <sys/mman.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif
#include <cstddef>

#include "core/geometry.h"
#include "core/parallel.h"
#include "render/cell_tree.h"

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

constexpr uint32_t kLongList = 15;
constexpr size_t kLineBytes = 64;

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

namespace {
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
  T_CastNode* castNodes;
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

namespace {

int32_t BestKernel();
bool MakeCastNodes(const T_MeshOctree* octree, T_MeshOctreeFlat* flat);

const T_MeshOctreeNode* RecordOf(const void* node) {
  return static_cast<const T_MeshOctreeNode*>(SubdivTree3D_GetData(node));
}
T_MeshOctreeNode* MutableRecordOf(const void* node) {
  return static_cast<T_MeshOctreeNode*>(SubdivTree3D_GetData(node));
}

bool IsFinite(const T_Vector3f& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

T_Vector3d Widen(const T_Vector3f& v) {
  T_Vector3d d;
  return *Vector3d_FromVector3f(&d, &v);
}

const uint32_t* FaceIndices(const T_MeshOctreeMesh& mesh, uint32_t face) {
  return mesh.faces + 3 * static_cast<size_t>(face);
}

// The three corners of a face in double; the face's indices must be in range.
void FaceCorners(const T_MeshOctreeMesh& mesh, uint32_t face, T_Vector3d corners[3]) {
  const uint32_t* index = FaceIndices(mesh, face);
  for (int k = 0; k < 3; ++k) corners[k] = Widen(mesh.positions[index[k]]);
}

bool FaceIndicesInRange(const T_MeshOctreeMesh& mesh, uint32_t face) {
  const uint32_t* index = FaceIndices(mesh, face);
  return index[0] < mesh.vertexCount && index[1] < mesh.vertexCount && index[2] < mesh.vertexCount;
}

// Rows v1 - v0, v2 - v0, unit normal, v0 (fourth column 0, 0, 0, 1).
void FaceFrame(T_Matrix4x4d* out, const T_Vector3d corners[3]) {
  T_Vector3d e1, e2, n;
  Vector3d_Subtract(&e1, &corners[1], &corners[0]);
  Vector3d_Subtract(&e2, &corners[2], &corners[0]);
  Vector3d_Normalize(&n, Vector3d_Cross(&n, &e1, &e2));
  const T_Vector3d& o = corners[0];
  Matrix4x4d_Set(out, e1.x, e1.y, e1.z, 0.0, e2.x, e2.y, e2.z, 0.0, n.x, n.y, n.z, 0.0, o.x, o.y, o.z, 1.0);
}

// Frame and inverse of one face; 1 when the face can be hit.
uint8_t BuildFaceFrames(const T_MeshOctreeMesh& mesh, uint32_t face, T_Matrix4x4d* frame,
                        T_Matrix4x4d* inverse) {
  if (!FaceIndicesInRange(mesh, face)) {
    Matrix4x4d_Identity(frame);
    Matrix4x4d_Identity(inverse);
    return 0;
  }
  T_Vector3d corners[3];
  FaceCorners(mesh, face, corners);
  FaceFrame(frame, corners);
  const uint32_t* index = FaceIndices(mesh, face);
  const bool finite = IsFinite(mesh.positions[index[0]]) && IsFinite(mesh.positions[index[1]]) &&
                      IsFinite(mesh.positions[index[2]]);
  double det = 0.0;
  Matrix4x4d_Inverse(inverse, &det, frame);
  if (finite && std::isfinite(det) && det != 0.0) return 1;
  Matrix4x4d_Identity(inverse);
  return 0;
}

// The inverse frame of a face that can be hit, as BuildFaceFrames finds it.
void FaceInverse(const T_MeshOctree* octree, T_MeshOctreeFaceRef ref, T_Matrix4x4d* out) {
  double det = 0.0;
  Matrix4x4d_Inverse(out, &det, &octree->meshes[ref.mesh].frames[ref.face]);
}

bool InputIsConsistent(const T_MeshOctreeInput& in) {
  return (in.positions || in.vertexCount == 0) && (in.faces || in.faceCount == 0) &&
         in.faceCount <= static_cast<uint32_t>(INT32_MAX);
}

// Copies the mesh references and fills the per-face arrays. False when memory ran out; the
// faces of a mesh whose arrays could not be allocated are all invalid.
bool BuildMeshes(T_MeshOctree* octree, const T_MeshOctreeInput* inputs) {
  bool complete = true;
  for (int32_t m = 0; m < octree->meshCount; ++m) {
    T_MeshOctreeMesh& mesh = octree->meshes[m];
    const T_MeshOctreeInput& in = inputs[m];
    mesh.positions = in.positions;
    mesh.faces = in.faces;
    mesh.vertexCount = in.vertexCount;
    mesh.faceCount = in.faceCount;
    if (in.faceCount == 0) continue;
    mesh.frames = static_cast<T_Matrix4x4d*>(Mem_Alloc(in.faceCount * sizeof(T_Matrix4x4d)));
    mesh.valid = static_cast<uint8_t*>(Mem_Calloc(in.faceCount, 1));
    if (!mesh.frames || !mesh.valid) {
      Mem_Free(mesh.frames);
      Mem_Free(mesh.valid);
      mesh.frames = nullptr;
      mesh.valid = nullptr;
      mesh.faceCount = 0;
      complete = false;
      continue;
    }
    Parallel_For(in.faceCount, 4096, octree->threads, [&mesh](size_t f) {
      // The inverse is kept only in the cast copy's face records (FaceInverse).
      T_Matrix4x4d inverse;
      mesh.valid[f] = BuildFaceFrames(mesh, static_cast<uint32_t>(f), &mesh.frames[f], &inverse);
    });
  }
  return complete;
}

// Root cube: the box of all finite vertices, made a cube of its largest extent s and pushed
// out by margin * s on every side. Without any finite vertex it is the point 0.
void MeshOctree_BoundingCube(T_MeshOctree* octree, double margin) {
  bool any = false;
  T_Vector3d lo{0.0, 0.0, 0.0}, hi{0.0, 0.0, 0.0};
  for (int32_t m = 0; m < octree->meshCount; ++m) {
    const T_MeshOctreeMesh& mesh = octree->meshes[m];
    for (uint32_t v = 0; v < mesh.vertexCount; ++v) {
      if (!IsFinite(mesh.positions[v])) continue;
      const T_Vector3d p = Widen(mesh.positions[v]);
      if (!any) {
        lo = hi = p;
        any = true;
      } else {
        Vector3d_Min(&lo, &lo, &p);
        Vector3d_Max(&hi, &hi, &p);
      }
    }
  }
  const double edge = Scalard_Max(Scalard_Max(hi.x - lo.x, hi.y - lo.y), hi.z - lo.z);
  const double push = margin * edge;
  Vector3d_AddScalar(&octree->cubeMin, &lo, -push);
  const double size = edge + 2.0 * push;
  Vector3d_Set(&octree->cubeSize, size, size, size);
}

// One axis of a node's box: the cell [cellMin, cellMax] of the unit cube mapped onto the root
// cube (CellBound), widened on both sides by growth * 0.5 of its extent (GrownBox). The build
// and the ray casts both take their boxes from here, so that they agree to the bit.
// T is double, or a vector of doubles for several boxes at once (each lane computed as the
// double arithmetic would).
template <class T> struct T_AxisBox { T min, max, centre; };

double CellBound(double cell, double cubeMin, double cubeSize) { return cell * cubeSize + cubeMin; }

template <class T> T_AxisBox<T> GrownBox(T lo, T hi, double growth) {
  const T widen = (hi - lo) * (growth * 0.5);
  const T min = lo - widen;
  const T max = hi + widen;
  return {min, max, (min + max) * 0.5};
}

// The node's cell mapped onto the root cube, widened on each axis by growth * 0.5 * extent.
void MeshOctree_NodeBox(const T_MeshOctree* octree, void* node, double growth) {
  T_MeshOctreeNode* record = MutableRecordOf(node);
  double cellMin[3], cellMax[3];
  SubdivTree3D_GetCellMinD(node, cellMin);
  SubdivTree3D_GetCellMaxD(node, cellMax);
  double* boxMin = &record->boxMin.x;
  double* boxMax = &record->boxMax.x;
  double* centre = &record->boxCentre.x;
  for (int a = 0; a < 3; ++a) {
    const double cubeMin = (&octree->cubeMin.x)[a], cubeSize = (&octree->cubeSize.x)[a];
    const T_AxisBox<double> box =
        GrownBox(CellBound(cellMin[a], cubeMin, cubeSize), CellBound(cellMax[a], cubeMin, cubeSize), growth);
    boxMin[a] = box.min;
    boxMax[a] = box.max;
    centre[a] = box.centre;
  }
  record->edge = record->boxMax.x - record->boxMin.x;
  record->radius = record->edge * kMeshOctreeRadiusFactor;
}

T_MeshOctreeFaceRef* MeshOctree_AllocTriList(int32_t count) {
  return static_cast<T_MeshOctreeFaceRef*>(
      Mem_Alloc(static_cast<size_t>(count) * sizeof(T_MeshOctreeFaceRef)));
}

void MeshOctree_FreeTriList(T_MeshOctreeNode* record) {
  Mem_Free(record->tris);
  record->tris = nullptr;
}

// Frees the face lists in the record's subtree and the record blocks of its descendants; the
// record itself stays.
void MeshOctree_FreeNodes(T_MeshOctreeNode* record) {
  MeshOctree_FreeTriList(record);
  if (!record->children) return;
  for (int i = 0; i < 8; ++i) MeshOctree_FreeNodes(&record->children[i]);
  Mem_Free(record->children);
  record->children = nullptr;
}

// ---- Building ----

// A face's corners as the positions store them, carried beside the face lists while the tree
// is built: the overlap tests then read them in list order instead of gathering them through
// the index triples from all over the meshes.
struct T_FaceCorners {
  T_Vector3f corner[3];
};

void WidenCorners(const T_FaceCorners& in, T_Vector3d out[3]) {
  for (int k = 0; k < 3; ++k) out[k] = Widen(in.corner[k]);
}

T_FaceCorners* AllocCorners(int32_t count) {
  return static_cast<T_FaceCorners*>(Mem_Alloc(static_cast<size_t>(count) * sizeof(T_FaceCorners)));
}

// The leaves that the next pass may split: made by the previous pass, as only a leaf's own
// list decides whether it splits. corners[i] are the corners of node i's faces, or null when
// the node will not be split.
struct T_Frontier {
  void** nodes;
  T_FaceCorners** corners;
  size_t count;
};

void FreeFrontier(T_Frontier* frontier) {
  for (size_t i = 0; i < frontier->count; ++i) Mem_Free(frontier->corners[i]);
  Mem_Free(frontier->nodes);
  Mem_Free(frontier->corners);
  *frontier = T_Frontier{};
}

struct T_BuildPass {
  const T_MeshOctree* octree;
  std::atomic<bool> outOfMemory;
};

// One leaf being split in the current pass.
struct T_SplitJob {
  void* node;
  const T_FaceCorners* corners;    // the leaf's
  T_MeshOctreeNode* records;       // the children's block; null when the leaf stays a leaf
  uint8_t* masks;                  // bit i of masks[j]: face j overlaps child i's box (in the
                                   // pass's array of masks)
  T_FaceCorners* childCorners[8];  // for the children that the next pass may split
};

// Gives every child the leaf's faces that overlap the child's box, in the leaf's order, and
// to a child that the next pass may split their corners too. False when a list cannot be
// allocated; the children's lists are then freed again. Corners that cannot be allocated
// only keep their child from being split.
bool MeshOctree_DistributeTriangles(T_BuildPass* pass, T_SplitJob* job) {
  const T_MeshOctreeNode* leaf = RecordOf(job->node);
  const uint8_t* masks = job->masks;
  T_MeshOctreeNode* children[8];
  for (unsigned i = 0; i < 8; ++i) {
    children[i] = &job->records[i];
    int32_t count = 0;
    for (int32_t j = 0; j < leaf->triCount; ++j) count += (masks[j] >> i) & 1;
    children[i]->triCount = count;
    children[i]->tris = MeshOctree_AllocTriList(count);
    if (count > 0 && !children[i]->tris) {
      for (unsigned k = 0; k <= i; ++k) MeshOctree_FreeTriList(children[k]);
      for (unsigned k = 0; k < i; ++k) Mem_Free(job->childCorners[k]);
      for (unsigned k = 0; k < i; ++k) job->childCorners[k] = nullptr;
      return false;
    }
    job->childCorners[i] = count > kMeshOctreeSplitThreshold ? AllocCorners(count) : nullptr;
    if (count > kMeshOctreeSplitThreshold && !job->childCorners[i]) pass->outOfMemory = true;
    children[i]->triCount = 0;
  }
  for (int32_t j = 0; j < leaf->triCount; ++j) {
    for (unsigned i = 0; i < 8; ++i) {
      if (((masks[j] >> i) & 1) == 0) continue;
      if (job->childCorners[i]) job->childCorners[i][children[i]->triCount] = job->corners[j];
      children[i]->tris[children[i]->triCount++] = leaf->tris[j];
    }
  }
  return true;
}

T_MeshOctreeNode* AllocChildBlock() {
  return static_cast<T_MeshOctreeNode*>(Mem_Calloc(8, sizeof(T_MeshOctreeNode)));
}

// First step of a split: the children's records, the cell split and the children's boxes. The
// leaf is left alone when memory runs out or the cell tree is at its deepest level.
void BeginSplit(T_BuildPass* pass, T_SplitJob* job) {
  job->records = AllocChildBlock();
  void* childData[8];
  for (int i = 0; i < 8; ++i) childData[i] = job->records ? &job->records[i] : nullptr;
  const T_EngineStatus split =
      job->records ? SubdivTree3D_Split(job->node, childData) : kSubdivStatusNoMemory;
  if (split != kStatusOk) {
    if (split == kSubdivStatusNoMemory) pass->outOfMemory = true;
    Mem_Free(job->records);
    job->records = nullptr;
    return;
  }
  for (unsigned i = 0; i < 8; ++i) {
    MeshOctree_NodeBox(pass->octree, SubdivTree3D_GetChild(job->node, i), kMeshOctreeBoxGrowth);
  }
}

// Bit i set when the face overlaps box i of eight (boxMin[i], boxMax[i]).
unsigned OverlapMask(const T_FaceCorners& face, const T_Vector3d* boxMin, const T_Vector3d* boxMax,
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

// The overlap masks of faces [first, end) of a leaf being split.
void MarkOverlaps(const T_SplitJob& job, int32_t first, int32_t end) {
  for (int32_t j = first; j < end; ++j) {
    job.masks[j] = static_cast<uint8_t>(OverlapMask(job.corners[j], &job.records[0].boxMin,
                                                    &job.records[0].boxMax, sizeof(T_MeshOctreeNode)));
  }
}

// Makes a leaf whose split has begun the leaf it was (memory ran out on the way).
void AbandonSplit(T_BuildPass* pass, T_SplitJob* job) {
  // Each child unhooks itself from the cell tree.
  for (unsigned i = 0; i < 8; ++i) SubdivTree3D_FreeNodes(SubdivTree3D_GetChild(job->node, i));
  Mem_Free(job->records);
  job->records = nullptr;
  pass->outOfMemory = true;
}

// Last step: the children's lists; the leaf's own list goes, its count stays.
void FinishSplit(T_BuildPass* pass, T_SplitJob* job) {
  T_MeshOctreeNode* leaf = MutableRecordOf(job->node);
  if (!MeshOctree_DistributeTriangles(pass, job)) {
    AbandonSplit(pass, job);
    return;
  }
  MeshOctree_FreeTriList(leaf);
  leaf->children = job->records;
}

constexpr size_t kFacesPerTask = 1024;

// The overlap tests of one pass, cut into tasks of at most kFacesPerTask faces across all the
// leaves being split, so that one huge leaf keeps every thread busy as well as many small ones.
bool MarkAllOverlaps(const T_SplitJob* jobs, size_t jobCount, int32_t threads) {
  size_t tasks = 0;
  for (size_t j = 0; j < jobCount; ++j) {
    if (!jobs[j].records) continue;
    tasks += (static_cast<size_t>(RecordOf(jobs[j].node)->triCount) + kFacesPerTask - 1) / kFacesPerTask;
  }
  struct T_Task {
    const T_SplitJob* job;
    int32_t first, end;
  };
  auto* list = static_cast<T_Task*>(Mem_Alloc(tasks * sizeof(T_Task)));
  if (tasks > 0 && !list) return false;
  size_t t = 0;
  for (size_t j = 0; j < jobCount; ++j) {
    if (!jobs[j].records) continue;
    const int32_t count = RecordOf(jobs[j].node)->triCount;
    for (int32_t first = 0; first < count; first += static_cast<int32_t>(kFacesPerTask)) {
      list[t++] = {&jobs[j], first,
                   static_cast<int32_t>(std::min<int64_t>(count, first + int64_t{kFacesPerTask}))};
    }
  }
  Parallel_For(tasks, 1, threads, [&](size_t i) { MarkOverlaps(*list[i].job, list[i].first, list[i].end); });
  Mem_Free(list);
  return true;
}

// One pass: splits every leaf of the frontier that holds more than the threshold of faces (at
// most one level deeper, as every pass) and makes the frontier of the next pass from their
// children. The number of nodes made.
size_t MeshOctree_SplitLeaves(T_BuildPass* pass, T_Frontier* frontier) {
  auto* jobs = static_cast<T_SplitJob*>(Mem_Calloc(frontier->count, sizeof(T_SplitJob)));
  if (!jobs) {
    // The frontier's leaves stay leaves.
    pass->outOfMemory = true;
    FreeFrontier(frontier);
    return 0;
  }
  size_t jobCount = 0, faceCount = 0;
  for (size_t i = 0; i < frontier->count; ++i) {
    const T_MeshOctreeNode* leaf = RecordOf(frontier->nodes[i]);
    if (leaf->triCount > kMeshOctreeSplitThreshold && leaf->tris && frontier->corners[i]) {
      jobs[jobCount].node = frontier->nodes[i];
      jobs[jobCount++].corners = frontier->corners[i];
      faceCount += static_cast<size_t>(leaf->triCount);
    }
  }
  auto* masks = static_cast<uint8_t*>(Mem_Alloc(std::max<size_t>(faceCount, 1)));
  if (!masks) {
    // The frontier's leaves stay leaves.
    pass->outOfMemory = true;
    jobCount = 0;
  }
  for (size_t j = 0, first = 0; j < jobCount; ++j) {
    jobs[j].masks = masks + first;
    first += static_cast<size_t>(RecordOf(jobs[j].node)->triCount);
  }
  Parallel_For(jobCount, 16, pass->octree->threads, [&](size_t j) { BeginSplit(pass, &jobs[j]); });
  if (!MarkAllOverlaps(jobs, jobCount, pass->octree->threads)) {
    for (size_t j = 0; j < jobCount; ++j) {
      if (jobs[j].records) AbandonSplit(pass, &jobs[j]);
    }
  }
  Parallel_For(jobCount, 16, pass->octree->threads, [&](size_t j) {
    if (jobs[j].records) FinishSplit(pass, &jobs[j]);
  });

  Mem_Free(masks);
  size_t split = 0;
  for (size_t j = 0; j < jobCount; ++j) split += jobs[j].records != nullptr;
  FreeFrontier(frontier);
  frontier->nodes = static_cast<void**>(Mem_Alloc(8 * split * sizeof(void*)));
  frontier->corners = static_cast<T_FaceCorners**>(Mem_Alloc(8 * split * sizeof(T_FaceCorners*)));
  if (split > 0 && (!frontier->nodes || !frontier->corners)) {
    pass->outOfMemory = true;
    Mem_Free(frontier->nodes);
    Mem_Free(frontier->corners);
    *frontier = T_Frontier{};
  }
  for (size_t j = 0; j < jobCount; ++j) {
    if (!jobs[j].records) continue;
    for (unsigned i = 0; i < 8; ++i) {
      if (frontier->nodes) {
        frontier->nodes[frontier->count] = SubdivTree3D_GetChild(jobs[j].node, i);
        frontier->corners[frontier->count++] = jobs[j].childCorners[i];
      } else {
        Mem_Free(jobs[j].childCorners[i]);
      }
    }
  }
  Mem_Free(jobs);
  return 8 * split;
}

// Every valid face's corners, in the root list's order; null when memory ran out.
T_FaceCorners* RootCorners(const T_MeshOctree* octree, const T_MeshOctreeNode* root) {
  T_FaceCorners* corners = AllocCorners(root->triCount);
  if (!corners) return nullptr;
  Parallel_For(static_cast<size_t>(root->triCount), 4096, octree->threads, [&](size_t j) {
    const T_MeshOctreeFaceRef ref = root->tris[j];
    const T_MeshOctreeMesh& mesh = octree->meshes[ref.mesh];
    const uint32_t* index = FaceIndices(mesh, static_cast<uint32_t>(ref.face));
    for (int k = 0; k < 3; ++k) corners[j].corner[k] = mesh.positions[index[k]];
  });
  return corners;
}

// ---- Flattening ----

// Asks for every cache line of [p, p + size).
void Prefetch(const void* p, size_t size) {
  const char* c = static_cast<const char*>(p);
  for (size_t offset = 0; offset < size; offset += 64) __builtin_prefetch(c + offset);
}

struct T_FlatBuilder {
  T_MeshOctreeFlat* flat;
  const size_t* meshFirst;        // per mesh: its first face in faceSlot
  uint32_t* faceSlot;             // per face of every mesh: its record in flat->faces, or kNoSlot
  T_MeshOctreeFaceRef* slotFace;  // per record: its face
  uint32_t nodeCount;
  size_t listCount;
  uint32_t faceCount;
};

constexpr uint32_t kNoSlot = UINT32_MAX;

// Asks the system for large pages under a big array that ray casts read at random, so that
// they do not wait on address translation as well; a hint, nothing depends on it.
void AdviseLargePages(void* p, size_t size) {
  constexpr uintptr_t kLargePage = uintptr_t{1} << 21;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(p) + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~(kLargePage - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

// size bytes starting on a cache line, inside a new allocation stored in *storage; null when
// memory ran out. Large pages are asked for under it.
void* AllocLines(size_t size, void** storage) {
  *storage = Mem_Alloc(std::max<size_t>(size, 1) + kLineBytes);
  if (!*storage) return nullptr;
  AdviseLargePages(*storage, size + kLineBytes);
  const auto address = reinterpret_cast<uintptr_t>(*storage);
  return reinterpret_cast<void*>((address + kLineBytes - 1) & ~(kLineBytes - 1));
}

bool IsLongList(int32_t count) { return count >= static_cast<int32_t>(kLongList); }

// The walks over the records ask for a block's children blocks before going down: the
// records lie wherever the passes allocated them.
void PrefetchGrandchildren(const T_MeshOctreeNode* record) {
  for (int i = 0; i < 8; ++i) {
    if (record->children[i].children) Prefetch(record->children[i].children, 8 * sizeof(T_MeshOctreeNode));
  }
}

// The split nodes and the list words of a split record's subtree.
void CountFlat(const T_MeshOctreeNode* record, size_t* nodes, size_t* listWords) {
  ++*nodes;
  PrefetchGrandchildren(record);
  for (int i = 0; i < 8; ++i) {
    const T_MeshOctreeNode& child = record->children[i];
    if (child.children) {
      CountFlat(&child, nodes, listWords);
    } else {
      *listWords += static_cast<size_t>(child.triCount) + IsLongList(child.triCount);
    }
  }
}

// Appends a leaf's faces to the lists; each face gets its record where a leaf lists it first.
void AppendFaces(T_FlatBuilder* b, const T_MeshOctreeNode* leaf) {
  for (int32_t j = 0; j < leaf->triCount; ++j) {
    const T_MeshOctreeFaceRef ref = leaf->tris[j];
    uint32_t& slot = b->faceSlot[b->meshFirst[ref.mesh] + static_cast<uint32_t>(ref.face)];
    if (slot == kNoSlot) {
      slot = b->faceCount++;
      b->slotFace[slot] = ref;
    }
    b->flat->lists[b->listCount++] = slot;
  }
}

// Depth first in child order, the split children of a node numbered together.
void FlattenNode(T_FlatBuilder* b, const T_MeshOctreeNode* record, uint32_t index) {
  PrefetchGrandchildren(record);
  for (int i = 0; i < 8; ++i) {
    const T_MeshOctreeNode& child = record->children[i];
    if (!child.children)
      Prefetch(child.tris, sizeof(T_MeshOctreeFaceRef) * static_cast<size_t>(child.triCount));
  }
  T_FlatNode node{};
  unsigned splitCount = 0;
  for (unsigned i = 0; i < 8; ++i) {
    const T_MeshOctreeNode& child = record->children[i];
    if (child.children) {
      node.split = static_cast<uint8_t>(node.split | (1u << i));
      ++splitCount;
    } else {
      const uint32_t count = IsLongList(child.triCount) ? kLongList : static_cast<uint32_t>(child.triCount);
      node.counts |= count << (4 * i);
    }
  }
  node.firstSplit = b->nodeCount;
  b->nodeCount += splitCount;
  node.firstList = static_cast<uint32_t>(b->listCount);
  for (const bool longLists : {false, true}) {
    for (int i = 0; i < 8; ++i) {
      const T_MeshOctreeNode& child = record->children[i];
      if (child.children || IsLongList(child.triCount) != longLists) continue;
      if (longLists) b->flat->lists[b->listCount++] = static_cast<uint32_t>(child.triCount);
      AppendFaces(b, &child);
    }
  }
  b->flat->nodes[index] = node;
  uint32_t next = node.firstSplit;
  for (int i = 0; i < 8; ++i) {
    if (record->children[i].children) FlattenNode(b, &record->children[i], next++);
  }
}

void FreeFlat(T_MeshOctreeFlat* flat) {
  if (!flat) return;
  Mem_Free(flat->nodeStorage);
  Mem_Free(flat->listStorage);
  Mem_Free(flat->faceStorage);
  Mem_Free(flat->castNodeStorage);
  Mem_Free(flat->boundsStorage);
  Mem_Free(flat->refs);
  Mem_Free(flat->faceSlot);
  Mem_Free(flat->meshFirst);
  Mem_Free(flat);
}

// The flattened tree of a complete octree; null when memory ran out.
T_MeshOctreeFlat* MeshOctree_Flatten(T_MeshOctree* octree) {
  const T_MeshOctreeNode* root = RecordOf(octree->root);
  size_t nodes = 0, listWords = 0;
  if (root->children) {
    CountFlat(root, &nodes, &listWords);
  } else {
    listWords = static_cast<size_t>(root->triCount);
  }
  size_t faces = 0;
  for (int32_t m = 0; m < octree->meshCount; ++m) faces += octree->meshes[m].faceCount;
  if (nodes > UINT32_MAX || listWords > UINT32_MAX || faces >= kNoSlot) return nullptr;
  auto* flat = static_cast<T_MeshOctreeFlat*>(Mem_Calloc(1, sizeof(T_MeshOctreeFlat)));
  if (!flat) return nullptr;
  flat->meshFirst = static_cast<size_t*>(Mem_Alloc(static_cast<size_t>(octree->meshCount) * sizeof(size_t)));
  flat->faceSlot = static_cast<uint32_t*>(Mem_Alloc(std::max<size_t>(faces, 1) * sizeof(uint32_t)));
  auto* slotFace =
      static_cast<T_MeshOctreeFaceRef*>(Mem_Alloc(std::max<size_t>(faces, 1) * sizeof(T_MeshOctreeFaceRef)));
  flat->nodes = static_cast<T_FlatNode*>(AllocLines(nodes * sizeof(T_FlatNode), &flat->nodeStorage));
  flat->nodeCount = nodes;
  flat->lists = static_cast<uint32_t*>(AllocLines(listWords * sizeof(uint32_t), &flat->listStorage));
  bool complete = flat->meshFirst && flat->faceSlot && slotFace && flat->nodes && flat->lists;
  if (complete) {
    size_t first = 0;
    for (int32_t m = 0; m < octree->meshCount; ++m) {
      flat->meshFirst[m] = first;
      first += octree->meshes[m].faceCount;
    }
    uint32_t* faceSlot = flat->faceSlot;
    std::fill(faceSlot, faceSlot + faces, kNoSlot);
    T_FlatBuilder builder{flat, flat->meshFirst, faceSlot, slotFace, 1, 0, 0};
    flat->kernel = BestKernel();
    flat->rootSplit = root->children != nullptr;
    flat->rootCount = root->triCount;
    if (flat->rootSplit) {
      FlattenNode(&builder, root, 0);
    } else {
      AppendFaces(&builder, root);
    }
    // Valid faces that no leaf lists (none, unless rounding lost one between a node and its
    // children) still get a record, so that every valid face keeps its inverse frame here.
    for (int32_t m = 0; m < octree->meshCount; ++m) {
      const T_MeshOctreeMesh& mesh = octree->meshes[m];
      for (uint32_t f = 0; f < mesh.faceCount; ++f) {
        uint32_t& slot = faceSlot[flat->meshFirst[m] + f];
        if (mesh.valid[f] && slot == kNoSlot) {
          slot = builder.faceCount++;
          slotFace[slot] = {m, static_cast<int32_t>(f)};
        }
      }
    }
    const size_t count = builder.faceCount;
    flat->faces = static_cast<T_FlatFace*>(AllocLines(count * sizeof(T_FlatFace), &flat->faceStorage));
    flat->refs = static_cast<T_MeshOctreeFaceRef*>(
        Mem_Alloc(std::max<size_t>(count, 1) * sizeof(T_MeshOctreeFaceRef)));
    complete = flat->faces != nullptr && flat->refs != nullptr;
    if (complete) {
      Parallel_For(count, 4096, octree->threads, [&](size_t k) {
        const T_MeshOctreeFaceRef ref = slotFace[k];
        flat->refs[k] = ref;
        FaceInverse(octree, ref, &flat->faces[k].inverse);
      });
    }
  }
  Mem_Free(slotFace);
  if (!complete) {
    FreeFlat(flat);
    return nullptr;
  }
  return flat;
}

// Once the casts have their copy: the records and lists below the root, the root's own list
// and the root's children in the cell tree. The root stays, with its box and count.
void FreeBuildTree(T_MeshOctree* octree) {
  T_MeshOctreeNode* root = MutableRecordOf(octree->root);
  if (root->children) {
    for (unsigned i = 0; i < 8; ++i) SubdivTree3D_FreeNodes(SubdivTree3D_GetChild(octree->root, i));
  }
  MeshOctree_FreeNodes(root);
}

// ---- The lean build ----
//
// The same cast copy straight from the faces, without the cell tree, node records and face
// lists of the documented build: every node's faces are split among its children exactly as
// the passes split them (same boxes, same overlap test, the parent's order), and a node is
// split exactly when a pass would split it: more faces than the threshold, below the last
// pass's level and the cell tree's deepest. The top levels are split breadth first, their
// overlap tests spread over the threads; then every subtree below them is built by one
// thread on its own, with scratch that grows per subtree, never per face. The node and list
// layout differs from the flattened documented tree only in numbering, which no cast sees.

// A node's box as MeshOctree_NodeBox makes it, from the node's integer cell coordinates.
void CellBox(const T_MeshOctree* octree, const uint32_t coords[3], unsigned level, T_Vector3d* boxMin,
             T_Vector3d* boxMax) {
  const double cellSize = std::ldexp(1.0, -static_cast<int>(level));
  for (int a = 0; a < 3; ++a) {
    const double cubeMin = (&octree->cubeMin.x)[a], cubeSize = (&octree->cubeSize.x)[a];
    const double cellMin = (static_cast<double>(coords[a]) + 0.0) * cellSize;
    const double cellMax = (static_cast<double>(coords[a]) + 1.0) * cellSize;
    const T_AxisBox<double> box = GrownBox(CellBound(cellMin, cubeMin, cubeSize),
                                           CellBound(cellMax, cubeMin, cubeSize), kMeshOctreeBoxGrowth);
    (&boxMin->x)[a] = box.min;
    (&boxMax->x)[a] = box.max;
  }
}

void ChildCoords(const uint32_t coords[3], unsigned child, uint32_t out[3]) {
  for (int a = 0; a < 3; ++a) out[a] = 2 * coords[a] + ((child >> a) & 1);
}

void ChildBoxes(const T_MeshOctree* octree, const uint32_t coords[3], unsigned level, T_Vector3d boxMin[8],
                T_Vector3d boxMax[8]) {
  for (unsigned i = 0; i < 8; ++i) {
    uint32_t child[3];
    ChildCoords(coords, i, child);
    CellBox(octree, child, level + 1, &boxMin[i], &boxMax[i]);
  }
}

// A node's faces: global face ids (the face's index among all meshes' faces) and corners.
struct T_LeanFaces {
  std::vector<uint32_t> ids;
  std::vector<T_FaceCorners> corners;
};

struct T_LeanContext {
  const T_MeshOctree* octree;
  unsigned splitBelow;  // nodes at this level or deeper stay leaves
  int32_t threads;
};

bool LeanSplits(const T_LeanContext& context, size_t count, unsigned level) {
  return count > static_cast<size_t>(kMeshOctreeSplitThreshold) && level < context.splitBelow;
}

// The part of the cast copy that one thread builds: a subtree, or the top levels.
struct T_LeanPart {
  std::vector<T_FlatNode> nodes;
  std::vector<uint32_t> lists;  // face ids; a long list led by its count
};

// The record of split node `node` whose children's face counts are `counts`: the leaf
// children's lists go to the part's lists (short ones in child order, then the long ones led
// by their counts), the split children get consecutive nodes from firstSplit on.
template <class ListOf>
T_FlatNode LeanRecord(const T_LeanContext& context, unsigned level, const size_t counts[8],
                      uint32_t firstSplit, T_LeanPart* part, ListOf listOf) {
  T_FlatNode node{};
  for (unsigned i = 0; i < 8; ++i) {
    if (LeanSplits(context, counts[i], level + 1)) {
      node.split = static_cast<uint8_t>(node.split | (1u << i));
    } else {
      const uint32_t count = counts[i] >= kLongList ? kLongList : static_cast<uint32_t>(counts[i]);
      node.counts |= count << (4 * i);
    }
  }
  node.firstSplit = firstSplit;
  node.firstList = static_cast<uint32_t>(part->lists.size());
  for (const bool longLists : {false, true}) {
    for (unsigned i = 0; i < 8; ++i) {
      if (((node.split >> i) & 1) || (counts[i] >= kLongList) != longLists) continue;
      if (longLists) part->lists.push_back(static_cast<uint32_t>(counts[i]));
      const uint32_t* ids = listOf(i);
      part->lists.insert(part->lists.end(), ids, ids + counts[i]);
    }
  }
  return node;
}

// One thread's subtree: scratch stacks of face ids and corners. The node being split has its
// faces on top of the stacks; its children's lists are pushed above them, the leaves' copied to
// the cast copy, and the split children's moved down over the node's own faces (no longer
// needed), in reverse child order: the child visited next is always on top, and its faces
// make room for its own children in turn. The stacks thus hold a path's pending siblings, not
// every level's full copy.
struct T_LeanSubtree {
  T_LeanPart part;
  std::vector<uint32_t> ids;
  std::vector<T_FaceCorners> corners;
  std::vector<uint8_t> masks;
};

// Splits the node whose record is part.nodes[self] and whose faces lie at [begin, begin +
// count) on top of the stacks, and its subtree; the node's faces are gone afterwards.
void LeanSplitSubtree(const T_LeanContext& context, T_LeanSubtree* b, uint32_t self, size_t begin,
                      size_t count, const uint32_t coords[3], unsigned level) {
  T_Vector3d boxMin[8], boxMax[8];
  ChildBoxes(context.octree, coords, level, boxMin, boxMax);
  b->masks.resize(count);
  size_t counts[8] = {};
  for (size_t j = 0; j < count; ++j) {
    const unsigned mask = OverlapMask(b->corners[begin + j], boxMin, boxMax, sizeof(T_Vector3d));
    b->masks[j] = static_cast<uint8_t>(mask);
    for (unsigned i = 0; i < 8; ++i) counts[i] += (mask >> i) & 1;
  }
  // Above the node's faces: the split children's lists in reverse child order, then the
  // leaves' lists.
  const size_t top = begin + count;
  size_t childBegin[8];
  size_t next = top;
  for (unsigned i = 8; i-- > 0;) {
    if (!LeanSplits(context, counts[i], level + 1)) continue;
    childBegin[i] = next;
    next += counts[i];
  }
  const size_t splitWords = next - top;
  for (unsigned i = 0; i < 8; ++i) {
    if (LeanSplits(context, counts[i], level + 1)) continue;
    childBegin[i] = next;
    next += counts[i];
  }
  b->ids.resize(next);
  b->corners.resize(next);
  size_t fill[8];
  std::copy(childBegin, childBegin + 8, fill);
  for (size_t j = 0; j < count; ++j) {
    for (unsigned mask = b->masks[j]; mask != 0; mask &= mask - 1) {
      const unsigned i = static_cast<unsigned>(std::countr_zero(mask));
      b->ids[fill[i]] = b->ids[begin + j];
      b->corners[fill[i]++] = b->corners[begin + j];
    }
  }
  unsigned splitCount = 0;
  for (unsigned i = 0; i < 8; ++i) splitCount += LeanSplits(context, counts[i], level + 1);
  const auto firstSplit = static_cast<uint32_t>(b->part.nodes.size());
  b->part.nodes.resize(b->part.nodes.size() + splitCount);
  b->part.nodes[self] = LeanRecord(context, level, counts, firstSplit, &b->part,
                                   [&](unsigned i) { return &b->ids[childBegin[i]]; });
  // The split children's lists down over the node's faces (copying forward is safe: the
  // destination lies below the source).
  std::copy(b->ids.begin() + static_cast<ptrdiff_t>(top),
            b->ids.begin() + static_cast<ptrdiff_t>(top + splitWords),
            b->ids.begin() + static_cast<ptrdiff_t>(begin));
  std::copy(b->corners.begin() + static_cast<ptrdiff_t>(top),
            b->corners.begin() + static_cast<ptrdiff_t>(top + splitWords),
            b->corners.begin() + static_cast<ptrdiff_t>(begin));
  b->ids.resize(begin + splitWords);
  b->corners.resize(begin + splitWords);
  uint32_t node = firstSplit;
  for (unsigned i = 0; i < 8; ++i) {
    if (!LeanSplits(context, counts[i], level + 1)) continue;
    uint32_t child[3];
    ChildCoords(coords, i, child);
    // On top of the stacks now: the children before it are done and gone.
    const size_t at = childBegin[i] - count;
    LeanSplitSubtree(context, b, node++, at, counts[i], child, level + 1);
    b->ids.resize(at);
    b->corners.resize(at);
  }
  b->ids.resize(begin);
  b->corners.resize(begin);
}

// A split node of the top levels waiting for its split: its node index and faces.
struct T_LeanPending {
  uint32_t node;
  uint32_t coords[3];
  unsigned level;
  T_LeanFaces faces;
};

// The leaves' lists of split node `node` of a finished cast copy, as (child, start, count).
template <class F> void ForEachLeafList(const T_FlatNode& node, uint32_t* lists, F f) {
  uint32_t* next = lists + node.firstList;
  for (const bool longLists : {false, true}) {
    for (unsigned i = 0; i < 8; ++i) {
      if ((node.split >> i) & 1) continue;
      const uint32_t nibble = (node.counts >> (4 * i)) & 15u;
      if ((nibble == kLongList) != longLists) continue;
      const uint32_t count = longLists ? *next++ : nibble;
      f(next, count);
      next += count;
    }
  }
}

// The mesh of a face given by its index among all meshes' faces.
int32_t MeshOfFace(const T_MeshOctreeFlat* flat, int32_t meshCount, uint32_t id) {
  const size_t* begin = flat->meshFirst;
  return static_cast<int32_t>(std::upper_bound(begin, begin + meshCount, size_t{id}) - begin - 1);
}

// The cast copy of the octree by the lean build; null when memory ran out. The octree's root
// record and cube are set.
T_MeshOctreeFlat* MeshOctree_LeanFlat(T_MeshOctree* octree, int passes) {
  const T_LeanContext context{
      octree, std::min<unsigned>(static_cast<unsigned>(std::max(passes, 0)), kSubdivTreeMaxLevel),
      octree->threads};
  auto* flat = static_cast<T_MeshOctreeFlat*>(Mem_Calloc(1, sizeof(T_MeshOctreeFlat)));
  if (!flat) return nullptr;
  try {
    size_t faces = 0;
    for (int32_t m = 0; m < octree->meshCount; ++m) faces += octree->meshes[m].faceCount;
    if (faces >= kNoSlot) throw std::bad_alloc();
    flat->meshFirst =
        static_cast<size_t*>(Mem_Alloc(static_cast<size_t>(octree->meshCount) * sizeof(size_t)));
    flat->faceSlot = static_cast<uint32_t*>(Mem_Alloc(std::max<size_t>(faces, 1) * sizeof(uint32_t)));
    if (!flat->meshFirst || !flat->faceSlot) throw std::bad_alloc();
    // The root's faces: every valid face, mesh by mesh in face order.
    T_LeanFaces root;
    size_t first = 0;
    for (int32_t m = 0; m < octree->meshCount; ++m) {
      const T_MeshOctreeMesh& mesh = octree->meshes[m];
      flat->meshFirst[m] = first;
      for (uint32_t f = 0; f < mesh.faceCount; ++f) {
        if (mesh.valid[f]) root.ids.push_back(static_cast<uint32_t>(first + f));
      }
      first += mesh.faceCount;
    }
    const size_t rootCount = root.ids.size();
    if (rootCount > INT32_MAX) throw std::bad_alloc();
    root.corners.resize(rootCount);
    Parallel_For(rootCount, 4096, context.threads, [&](size_t j) {
      const uint32_t id = root.ids[j];
      const int32_t m = MeshOfFace(flat, octree->meshCount, id);
      const T_MeshOctreeMesh& mesh = octree->meshes[m];
      const uint32_t* index = FaceIndices(mesh, static_cast<uint32_t>(id - flat->meshFirst[m]));
      for (int k = 0; k < 3; ++k) root.corners[j].corner[k] = mesh.positions[index[k]];
    });

    T_LeanPart top;
    std::vector<T_LeanSubtree> subtrees;
    std::vector<T_LeanPending> pending;
    flat->rootSplit = LeanSplits(context, rootCount, 0);
    flat->rootCount = static_cast<int32_t>(rootCount);
    if (!flat->rootSplit) {
      top.lists = root.ids;
    } else {
      // The top levels, breadth first, until there are subtrees enough to keep every thread busy.
      const size_t enough = 8 * static_cast<size_t>(Parallel_ThreadCount(context.threads));
      top.nodes.resize(1);
      pending.push_back({0, {0, 0, 0}, 0, std::move(root)});
      while (!pending.empty() && pending.size() < enough && pending.front().level < 3) {
        std::vector<T_LeanPending> next;
        for (T_LeanPending& node : pending) {
          T_Vector3d boxMin[8], boxMax[8];
          ChildBoxes(octree, node.coords, node.level, boxMin, boxMax);
          const size_t count = node.faces.ids.size();
          std::vector<uint8_t> masks(count);
          Parallel_For(count, 2048, context.threads, [&](size_t j) {
            masks[j] =
                static_cast<uint8_t>(OverlapMask(node.faces.corners[j], boxMin, boxMax, sizeof(T_Vector3d)));
          });
          // Each child's list on a thread of its own.
          T_LeanFaces children[8];
          size_t counts[8] = {};
          std::atomic<bool> outOfMemory{false};
          Parallel_For(8, 1, count < 16384 ? 1 : context.threads, [&](size_t i) {
            try {
              size_t n = 0;
              for (size_t j = 0; j < count; ++j) n += (masks[j] >> i) & 1;
              counts[i] = n;
              children[i].ids.reserve(n);
              children[i].corners.reserve(n);
              for (size_t j = 0; j < count; ++j) {
                if (((masks[j] >> i) & 1) == 0) continue;
                children[i].ids.push_back(node.faces.ids[j]);
                children[i].corners.push_back(node.faces.corners[j]);
              }
            } catch (const std::bad_alloc&) {
              outOfMemory = true;
            }
          });
          if (outOfMemory) throw std::bad_alloc();
          node.faces = T_LeanFaces{};
          const auto firstSplit = static_cast<uint32_t>(top.nodes.size());
          top.nodes[node.node] = LeanRecord(context, node.level, counts, firstSplit, &top,
                                            [&](unsigned i) { return children[i].ids.data(); });
          uint32_t index = firstSplit;
          for (unsigned i = 0; i < 8; ++i) {
            if (!LeanSplits(context, counts[i], node.level + 1)) continue;
            T_LeanPending child{index++, {}, node.level + 1, std::move(children[i])};
            ChildCoords(node.coords, i, child.coords);
            next.push_back(std::move(child));
          }
          top.nodes.resize(index);
        }
        pending = std::move(next);
      }
      // Every subtree below on one thread, the largest first.
      std::vector<size_t> order(pending.size());
      for (size_t k = 0; k < order.size(); ++k) order[k] = k;
      std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return pending[a].faces.ids.size() > pending[b].faces.ids.size();
      });
      subtrees.resize(pending.size());
      std::atomic<bool> failed{false};
      Parallel_For(order.size(), 1, context.threads, [&](size_t k) {
        const size_t t = order[k];
        try {
          T_LeanSubtree& b = subtrees[t];
          T_LeanPending& node = pending[t];
          b.ids = std::move(node.faces.ids);
          b.corners = std::move(node.faces.corners);
          b.part.nodes.resize(1);
          LeanSplitSubtree(context, &b, 0, 0, b.ids.size(), node.coords, node.level);
          b.ids = {};
          b.corners = {};
          b.masks = {};
        } catch (const std::bad_alloc&) {
          failed = true;
        }
      });
      if (failed) throw std::bad_alloc();
    }

    // One node array and one list array: the top, then every subtree, its root in the place
    // the top kept for it and its other nodes after the top's.
    size_t nodeCount = top.nodes.size(), listWords = top.lists.size();
    for (const T_LeanSubtree& b : subtrees) {
      nodeCount += b.part.nodes.size() - 1;
      listWords += b.part.lists.size();
    }
    if (nodeCount > UINT32_MAX || listWords > UINT32_MAX) throw std::bad_alloc();
    flat->nodes = static_cast<T_FlatNode*>(AllocLines(nodeCount * sizeof(T_FlatNode), &flat->nodeStorage));
    flat->nodeCount = nodeCount;
    flat->lists = static_cast<uint32_t*>(AllocLines(listWords * sizeof(uint32_t), &flat->listStorage));
    if (!flat->nodes || !flat->lists) throw std::bad_alloc();
    std::copy(top.nodes.begin(), top.nodes.end(), flat->nodes);
    std::copy(top.lists.begin(), top.lists.end(), flat->lists);
    std::vector<size_t> nodeBase(subtrees.size()), listBase(subtrees.size());
    for (size_t t = 0, nodes = top.nodes.size(), lists = top.lists.size(); t < subtrees.size(); ++t) {
      nodeBase[t] = nodes - 1;  // the subtree's node k > 0 goes to nodeBase + k
      listBase[t] = lists;
      nodes += subtrees[t].part.nodes.size() - 1;
      lists += subtrees[t].part.lists.size();
    }
    Parallel_For(subtrees.size(), 1, context.threads, [&](size_t t) {
      const T_LeanPart& part = subtrees[t].part;
      for (size_t k = 0; k < part.nodes.size(); ++k) {
        T_FlatNode node = part.nodes[k];
        if (node.split) node.firstSplit = static_cast<uint32_t>(nodeBase[t] + node.firstSplit);
        node.firstList = static_cast<uint32_t>(listBase[t] + node.firstList);
        flat->nodes[k == 0 ? pending[t].node : nodeBase[t] + k] = node;
      }
      std::copy(part.lists.begin(), part.lists.end(), flat->lists + listBase[t]);
    });
    subtrees = {};
    pending = {};

    // Records in order of first appearance, node by node; then the valid faces no leaf lists.
    std::fill(flat->faceSlot, flat->faceSlot + faces, kNoSlot);
    std::vector<T_MeshOctreeFaceRef> slotFace;
    const auto appear = [&](uint32_t* list, uint32_t count) {
      for (uint32_t j = 0; j < count; ++j) {
        uint32_t& slot = flat->faceSlot[list[j]];
        if (slot == kNoSlot) {
          slot = static_cast<uint32_t>(slotFace.size());
          const int32_t m = MeshOfFace(flat, octree->meshCount, list[j]);
          slotFace.push_back({m, static_cast<int32_t>(list[j] - flat->meshFirst[m])});
        }
        list[j] = slot;
      }
    };
    if (flat->rootSplit) {
      for (size_t k = 0; k < nodeCount; ++k) ForEachLeafList(flat->nodes[k], flat->lists, appear);
    } else {
      appear(flat->lists, static_cast<uint32_t>(rootCount));
    }
    for (int32_t m = 0; m < octree->meshCount; ++m) {
      const T_MeshOctreeMesh& mesh = octree->meshes[m];
      for (uint32_t f = 0; f < mesh.faceCount; ++f) {
        uint32_t& slot = flat->faceSlot[flat->meshFirst[m] + f];
        if (mesh.valid[f] && slot == kNoSlot) {
          slot = static_cast<uint32_t>(slotFace.size());
          slotFace.push_back({m, static_cast<int32_t>(f)});
        }
      }
    }
    const size_t count = slotFace.size();
    flat->faces = static_cast<T_FlatFace*>(AllocLines(count * sizeof(T_FlatFace), &flat->faceStorage));
    flat->refs = static_cast<T_MeshOctreeFaceRef*>(
        Mem_Alloc(std::max<size_t>(count, 1) * sizeof(T_MeshOctreeFaceRef)));
    if (!flat->faces || !flat->refs) throw std::bad_alloc();
    Parallel_For(count, 4096, context.threads, [&](size_t k) {
      const T_MeshOctreeFaceRef ref = slotFace[k];
      flat->refs[k] = ref;
      FaceInverse(octree, ref, &flat->faces[k].inverse);
    });
  } catch (const std::bad_alloc&) {
    FreeFlat(flat);
    return nullptr;
  }
  flat->kernel = BestKernel();
  return flat;
}

// The lean build: the root record (box and count of valid faces) and cell, and the cast copy.
// False when memory ran out before the cast copy was complete; the octree is then as it was.
bool MeshOctree_LeanInit(T_MeshOctree* octree, int passes) {
  auto* root = static_cast<T_MeshOctreeNode*>(Mem_Calloc(1, sizeof(T_MeshOctreeNode)));
  if (!root) return false;
  int64_t count = 0;
  for (int32_t m = 0; m < octree->meshCount; ++m) {
    const T_MeshOctreeMesh& mesh = octree->meshes[m];
    for (uint32_t f = 0; f < mesh.faceCount; ++f) count += mesh.valid[f];
  }
  void* cell = count <= INT32_MAX ? SubdivTree3D_Create(root) : nullptr;
  if (!cell) {
    Mem_Free(root);
    return false;
  }
  octree->root = cell;
  MeshOctree_NodeBox(octree, cell, kMeshOctreeBoxGrowth);
  octree->flat = MeshOctree_LeanFlat(octree, passes);
  if (octree->flat && !MakeCastNodes(octree, octree->flat)) {
    FreeFlat(octree->flat);
    octree->flat = nullptr;
  }
  if (!octree->flat) {
    octree->root = nullptr;
    SubdivTree3D_Destroy(cell);
    Mem_Free(root);
    return false;
  }
  root->triCount = static_cast<int32_t>(count);
  return true;
}

// Root cube, root record listing every valid face mesh by mesh in face order, the passes, and
// the flattened tree for the ray casts.
T_EngineStatus MeshOctree_Init(T_MeshOctree* octree, int passes) {
  MeshOctree_BoundingCube(octree, kMeshOctreeRootMargin);
  // Memory short for the lean build: the documented one degrades more gently (shallower).
  if (!(octree->buildFlags & kMeshOctreeKeepBuildTree) && MeshOctree_LeanInit(octree, passes))
    return kStatusOk;
  auto* root = static_cast<T_MeshOctreeNode*>(Mem_Calloc(1, sizeof(T_MeshOctreeNode)));
  if (!root) return kMeshOctreeStatusNoMemory;
  int64_t count = 0;
  for (int32_t m = 0; m < octree->meshCount; ++m) {
    const T_MeshOctreeMesh& mesh = octree->meshes[m];
    for (uint32_t f = 0; f < mesh.faceCount; ++f) count += mesh.valid[f];
  }
  bool complete = count <= INT32_MAX;
  if (complete && count > 0) {
    root->tris = MeshOctree_AllocTriList(static_cast<int32_t>(count));
    complete = root->tris != nullptr;
  }
  if (complete) {
    for (int32_t m = 0; m < octree->meshCount; ++m) {
      const T_MeshOctreeMesh& mesh = octree->meshes[m];
      for (uint32_t f = 0; f < mesh.faceCount; ++f) {
        if (mesh.valid[f]) root->tris[root->triCount++] = {m, static_cast<int32_t>(f)};
      }
    }
  }
  octree->root = SubdivTree3D_Create(root);
  if (!octree->root) {
    MeshOctree_FreeTriList(root);
    Mem_Free(root);
    return kMeshOctreeStatusNoMemory;
  }
  MeshOctree_NodeBox(octree, octree->root, kMeshOctreeBoxGrowth);
  T_BuildPass pass{octree, !complete};
  if (complete && passes > 0 && root->triCount > kMeshOctreeSplitThreshold) {
    T_Frontier frontier{static_cast<void**>(Mem_Alloc(sizeof(void*))),
                        static_cast<T_FaceCorners**>(Mem_Alloc(sizeof(T_FaceCorners*))), 0};
    if (frontier.nodes && frontier.corners) {
      frontier.nodes[0] = octree->root;
      frontier.corners[0] = RootCorners(octree, root);
      frontier.count = 1;
    }
    if (frontier.count == 0 || !frontier.corners[0]) pass.outOfMemory = true;
    for (int p = 0; p < passes && frontier.count > 0; ++p) MeshOctree_SplitLeaves(&pass, &frontier);
    FreeFrontier(&frontier);
  }
  octree->flat = MeshOctree_Flatten(octree);
  if (octree->flat && !MakeCastNodes(octree, octree->flat)) {
    FreeFlat(octree->flat);
    octree->flat = nullptr;
  }
  if (octree->flat && !(octree->buildFlags & kMeshOctreeKeepBuildTree)) FreeBuildTree(octree);
  if (!complete || !octree->flat) return kMeshOctreeStatusNoMemory;
  return pass.outOfMemory ? kMeshOctreeStatusShallow : kStatusOk;
}

// ---- Ray casting ----

struct T_CastHit {
  T_MeshOctreeFaceRef ref;
  T_Vector3d point;
  double distance;
};

struct T_Cast {
  const T_MeshOctree* octree;
  const T_MeshOctreeFlat* flat;
  T_Ray3d ray;
  T_MeshOctreeFaceRef ignored;
  int levelLimit;
  // The ray for the test of which child boxes it meets: per axis 1 / direction, whether it is
  // negative, and the origin moved by the pad towards the near and the far box planes.
  double inverse[3];
  bool negative[3];
  double nearOrigin[3];
  double farOrigin[3];
};

// The box test takes a box as met when the ray passes within this fraction of the scene's
// coordinate magnitude (cube, its corner and the ray origin) of it: far more than the rounding
// of boxes, ray and arithmetic, and than the distance of a hit point from the ray (it is formed
// from the face, and float vertices bound how thin a face is): a box that the ray misses by
// more holds no hit.
constexpr double kBoxPad = 1e-5;

T_Cast MakeCast(const T_MeshOctree* octree, const T_Ray3d* ray, int32_t ignoredMesh, int32_t ignoredFace,
                int levelLimit, int normalize) {
  T_Cast cast{octree, octree->flat, *ray, {ignoredMesh, ignoredFace}, levelLimit, {}, {}, {}, {}};
  if (normalize) Vector3d_Normalize(&cast.ray.direction, &cast.ray.direction);
  const T_Vector3d& o = cast.ray.origin;
  const T_Vector3d& c = octree->cubeMin;
  const double magnitude = octree->cubeSize.x + std::fabs(c.x) + std::fabs(c.y) + std::fabs(c.z) +
                           std::fabs(o.x) + std::fabs(o.y) + std::fabs(o.z);
  const double pad = kBoxPad * magnitude;
  const double* origin = &o.x;
  const double* direction = &cast.ray.direction.x;
  for (int a = 0; a < 3; ++a) {
    // A zero direction gives an infinite inverse: the slabs of that axis then take the box
    // exactly when the origin lies between its planes.
    cast.inverse[a] = 1.0 / direction[a];
    cast.negative[a] = std::signbit(direction[a]);
    const double toNear = cast.negative[a] ? -pad : pad;
    cast.nearOrigin[a] = origin[a] + toNear;
    cast.farOrigin[a] = origin[a] - toNear;
  }
  return cast;
}

// Two lanes of doubles, one per half of a node along an axis; each lane is computed as the
// plain double arithmetic would.
using T_Double2 = double __attribute__((vector_size(16)));

// A split node's children's boxes, as MeshOctree_NodeBox makes them. They factor axis by
// axis: along axis a, child i spans half (i >> a) & 1 of the node. Per axis, for both halves:
// the box's lower and upper bound; the centre is their midpoint, formed as GrownBox does.
struct T_ChildGeometry {
  T_Double2 min[3];
  T_Double2 max[3];

  T_Double2 Centre(int a) const { return (min[a] + max[a]) * 0.5; }

  // The point lies in child i's box (minimum included, maximum not).
  bool Contains(unsigned child, const T_Vector3d& p) const {
    const double* q = &p.x;
    for (int a = 0; a < 3; ++a) {
      const unsigned half = (child >> a) & 1;
      if (!(min[a][half] <= q[a] && q[a] < max[a][half])) return false;
    }
    return true;
  }
};

// The sum of the eight 4-bit fields of x.
uint32_t FieldSum(uint32_t x) {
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

T_LeafCodes LeafCodesOf(const T_FlatNode& node) {
  const uint32_t counts = node.counts;
  // Bit 4i of full: child i's list is long; of any: it has one.
  const uint32_t full = counts & (counts >> 1) & (counts >> 2) & (counts >> 3) & 0x11111111u;
  uint32_t any = (counts | (counts >> 1) | (counts >> 2) | (counts >> 3)) & 0x11111111u;
  // Bit 4i to bit i.
  any = (any | (any >> 3)) & 0x03030303u;
  any = (any | (any >> 6)) & 0x000F000Fu;
  any = (any | (any >> 12)) & 0xFFu;
  const uint32_t shortCounts = counts & ~(full * 15u);
  return {shortCounts, full, FieldSum(shortCounts), node.split | any};
}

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

// The deepest split node's level below `index` (at `level`).
int DeepestSplit(const T_MeshOctreeFlat* flat, uint32_t index, int level) {
  const T_FlatNode& node = flat->nodes[index];
  int deepest = level;
  const unsigned splits = static_cast<unsigned>(std::popcount(static_cast<unsigned>(node.split)));
  for (unsigned k = 0; k < splits; ++k)
    deepest = std::max(deepest, DeepestSplit(flat, node.firstSplit + k, level + 1));
  return deepest;
}

// The boxes of a split node's children. A node's cell is the root cube's corner plus cell
// coordinate * cell size * cube size on each axis, and a child's cell bounds are exact dyadic
// fractions of its parent's, so that each box depends only on its level and its coordinate
// on each axis: per level and axis, every cell's grown bounds (as MeshOctree_NodeBox makes
// them) are worked out once after the build, for the levels that the tree's children reach.
bool MakeCastNodes(const T_MeshOctree* octree, T_MeshOctreeFlat* flat) {
  if (!flat->rootSplit) return true;
  flat->castNodes =
      static_cast<T_CastNode*>(AllocLines(flat->nodeCount * sizeof(T_CastNode), &flat->castNodeStorage));
  if (!flat->castNodes) return false;
  Parallel_For(flat->nodeCount, 4096, octree->threads, [&](size_t k) {
    flat->castNodes[k] = {flat->nodes[k], LeafCodesOf(flat->nodes[k])};
  });
  flat->boundsLevels = std::min(DeepestSplit(flat, 0, 0) + 1, kBoundsTableLevels);
  const size_t words = 6 * ((size_t{1} << (flat->boundsLevels + 1)) - 2);
  flat->bounds = static_cast<double*>(AllocLines(words * sizeof(double), &flat->boundsStorage));
  if (!flat->bounds) return false;
  for (int level = 1; level <= flat->boundsLevels; ++level) {
    const size_t n = size_t{1} << level;
    const double cellSize = std::ldexp(1.0, -level);
    for (int a = 0; a < 3; ++a) {
      const double cubeMin = (&octree->cubeMin.x)[a], cubeSize = (&octree->cubeSize.x)[a];
      double* lower = const_cast<double*>(LevelBounds(flat->bounds, level, a));
      double* upper = lower + n;
      for (size_t k = 0; k < n; ++k) {
        const double cell = static_cast<double>(k);
        const T_AxisBox<double> box =
            GrownBox(CellBound(cell * cellSize, cubeMin, cubeSize),
                     CellBound((cell + 1.0) * cellSize, cubeMin, cubeSize), kMeshOctreeBoxGrowth);
        lower[k] = box.min;
        upper[k] = box.max;
      }
    }
  }
  Mem_Free(flat->nodeStorage);
  flat->nodeStorage = nullptr;
  flat->nodes = nullptr;
  return true;
}

// The children's boxes of the split node at `level` with cell coordinates `cell`: from the
// table, or below its levels formed as the table's entries are.
inline T_ChildGeometry ChildGeometryAt(const T_MeshOctree* octree, const T_MeshOctreeFlat& flat, int level,
                                       const uint32_t cell[3]) {
  T_ChildGeometry geometry;
  const int childLevel = level + 1;
  if (childLevel <= flat.boundsLevels) {
    const size_t n = size_t{1} << childLevel;
    for (int a = 0; a < 3; ++a) {
      const double* lower = LevelBounds(flat.bounds, childLevel, a) + 2 * static_cast<size_t>(cell[a]);
      __builtin_memcpy(&geometry.min[a], lower, sizeof(T_Double2));
      __builtin_memcpy(&geometry.max[a], lower + n, sizeof(T_Double2));
    }
    return geometry;
  }
  const double childSize = std::ldexp(1.0, -childLevel);
  for (int a = 0; a < 3; ++a) {
    const double cubeMin = (&octree->cubeMin.x)[a], cubeSize = (&octree->cubeSize.x)[a];
    const double first = 2.0 * static_cast<double>(cell[a]);
    const double lo = CellBound(first * childSize, cubeMin, cubeSize);
    const double mid = CellBound((first + 1.0) * childSize, cubeMin, cubeSize);
    const double hi = CellBound((first + 2.0) * childSize, cubeMin, cubeSize);
    const T_AxisBox<T_Double2> box = GrownBox(T_Double2{lo, mid}, T_Double2{mid, hi}, kMeshOctreeBoxGrowth);
    geometry.min[a] = box.min;
    geometry.max[a] = box.max;
  }
  return geometry;
}

// Bit i set when the ray passes within the pad of child i's box, ahead of its origin, for the
// children in `candidates`. A hit counts only inside its child's box and lies within rounding
// of the ray, so every child that can give one is taken: the hits are those of a test that
// takes every box the ray's line meets anywhere, found with far less work.
unsigned ChildrenNearRay(const T_Cast& cast, const T_ChildGeometry& geometry, unsigned candidates) {
  // Entering and leaving distances of the two halves along each axis. A NaN (the origin on a
  // plane that the ray runs along) leaves a child's bounds as they are, as do the comparisons
  // below.
  T_Double2 enterAt[3], leaveAt[3];
  for (int a = 0; a < 3; ++a) {
    const T_Double2 nearSide = cast.negative[a] ? geometry.max[a] : geometry.min[a];
    const T_Double2 farSide = cast.negative[a] ? geometry.min[a] : geometry.max[a];
    enterAt[a] = (nearSide - cast.nearOrigin[a]) * cast.inverse[a];
    leaveAt[a] = (farSide - cast.farOrigin[a]) * cast.inverse[a];
  }
  unsigned mask = 0;
  for (unsigned rest = candidates; rest != 0; rest &= rest - 1) {
    const unsigned i = static_cast<unsigned>(std::countr_zero(rest));
    double enter = 0.0, leave = HUGE_VAL;
    for (int a = 0; a < 3; ++a) {
      const double t0 = enterAt[a][(i >> a) & 1];
      const double t1 = leaveAt[a][(i >> a) & 1];
      enter = enter < t0 ? t0 : enter;
      leave = t1 < leave ? t1 : leave;
    }
    mask |= static_cast<unsigned>(enter <= leave) << i;
  }
  return mask;
}

// The root's box in double, by slabs. Rounding at its very surface does not matter: every
// face lies well inside it, behind the root cube's margin.
bool RayHitsRootBox(const T_Cast& cast, const T_MeshOctreeNode* root) {
  const double* o = &cast.ray.origin.x;
  const double* d = &cast.ray.direction.x;
  const double* lo = &root->boxMin.x;
  const double* hi = &root->boxMax.x;
  double enter = 0.0, leave = HUGE_VAL;
  for (int a = 0; a < 3; ++a) {
    if (d[a] == 0.0) {
      if (o[a] < lo[a] || o[a] > hi[a]) return false;
      continue;
    }
    double t0 = (lo[a] - o[a]) / d[a], t1 = (hi[a] - o[a]) / d[a];
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    leave = std::min(leave, t1);
  }
  return enter <= leave;
}

// The triangle test on the inverse frame's columns s, t and h (entries for x, y, z and the
// translation), with r = 1 / w of the ray origin: the face coordinates (s, t) where the ray
// meets the face's plane inside the triangle, front or back. The height comes first, so that
// most faces are rejected early; every value is formed as Vector3d_TransformCoord and
// Vector3d_TransformNormal would form it.
bool FacePlaneHit(const T_Ray3d& ray, const double* sColumn, const double* tColumn, const double* hColumn,
                  double r, double* outS, double* outT) {
  const T_Vector3d& o = ray.origin;
  const T_Vector3d& d = ray.direction;
  const double dh = d.x * hColumn[0] + d.y * hColumn[1] + d.z * hColumn[2];
  if (std::fabs(dh) < kMeshOctreeParallelLimit) return false;
  const double oh = (o.x * hColumn[0] + o.y * hColumn[1] + o.z * hColumn[2] + hColumn[3]) * r;
  // The plane lies behind the origin.
  if (dh * oh > 0.0) return false;
  const double k = -oh / dh;
  const double os = (o.x * sColumn[0] + o.y * sColumn[1] + o.z * sColumn[2] + sColumn[3]) * r;
  const double ot = (o.x * tColumn[0] + o.y * tColumn[1] + o.z * tColumn[2] + tColumn[3]) * r;
  const double s = os + k * (d.x * sColumn[0] + d.y * sColumn[1] + d.z * sColumn[2]);
  const double t = ot + k * (d.x * tColumn[0] + d.y * tColumn[1] + d.z * tColumn[2]);
  if (t > 1.0 - s || t > 1.0 || s > 1.0 || s < 0.0 || t < 0.0) return false;
  *outS = s;
  *outT = t;
  return true;
}

// The point (s, t, 0) of a face in world space.
T_Vector3d FacePoint(const T_Matrix4x4d& frame, double s, double t) {
  T_Vector3d point;
  Vector3d_Set(&point, s, t, 0.0);
  return *Vector3d_TransformCoord(&point, &point, &frame);
}

// Small bit counts without the processor's population count, which the baseline lacks.
unsigned BitCount8(unsigned x) {
  x = x - ((x >> 1) & 0x55u);
  x = (x & 0x33u) + ((x >> 2) & 0x33u);
  return (x + (x >> 4)) & 0x0Fu;
}

// The face lists of a node's leaf children, found when a child is visited.
struct T_LeafLists {
  const uint32_t* first;  // the node's first list word
  uint32_t shortCounts;   // the node's counts with the long lists' fields cleared
  uint32_t full;          // bit 4i: child i's list is long
  unsigned occupied;      // bit i: child i is split or lists faces
  uint32_t words;         // the short lists' words

  // Child i's list (it must be a leaf) and its length.
  const uint32_t* Start(unsigned i, int32_t* count) const {
    if (((full >> (4 * i)) & 1u) == 0) {
      *count = static_cast<int32_t>((shortCounts >> (4 * i)) & 15u);
      return first + FieldSum(shortCounts & ((1u << (4 * i)) - 1u));
    }
    const uint32_t* next = first + words;
    for (uint32_t before = full & ((1u << (4 * i)) - 1u); before != 0; before &= before - 1)
      next += 1 + *next;
    *count = static_cast<int32_t>(*next);
    return next + 1;
  }
};

__attribute__((always_inline)) inline T_LeafLists LeafListsOf(const T_MeshOctreeFlat& flat,
                                                              const T_CastNode& record) {
  const T_LeafCodes& codes = record.codes;
  return {flat.lists + record.node.firstList, codes.shortCounts, codes.full, codes.occupied, codes.words};
}

void PrefetchFaces(const T_MeshOctreeFlat& flat, const uint32_t* list, int32_t count) {
  for (int32_t j = 0; j < count; ++j) Prefetch(&flat.faces[list[j]], sizeof(T_FlatFace));
}

// The nearest acceptable hit of a leaf so far.
struct T_LeafBest {
  double distance = kMeshOctreeFarDistance;
  bool found = false;
};

// A face whose plane the ray meets inside the triangle at (s, t): taken when it is not the
// ignored face and lies nearer than the best so far and not nearer than the minimum. Faces
// come in list order, so that of equally near faces the first listed stays.
inline void TakeFaceHit(const T_Cast& cast, uint32_t record, double s, double t, T_LeafBest* best,
                        T_CastHit* hit) {
  const T_MeshOctreeFaceRef ref = cast.flat->refs[record];
  if (ref.mesh == cast.ignored.mesh && ref.face == cast.ignored.face) return;
  const T_Vector3d point = FacePoint(cast.octree->meshes[ref.mesh].frames[ref.face], s, t);
  const double distance = Vector3d_Distance(&point, &cast.ray.origin);
  if (distance >= kMeshOctreeMinHitDistance && distance < best->distance) {
    best->distance = distance;
    *hit = {ref, point, distance};
    best->found = true;
  }
}

// 1 / w of every finite ray origin for a face's inverse frame m. With the last column exactly
// zero, w is m33 for every finite origin; a NaN there (an infinite 1 / det) makes w NaN for
// every origin, and so does a zero m33, as the full test has it.
inline double InverseW(const T_Matrix4x4d& m) {
  const bool affine = m.m03 == 0.0 && m.m13 == 0.0 && m.m23 == 0.0 && m.m33 != 0.0;
  return affine ? 1.0 / m.m33 : Scalard_NaN();
}

// Nearest acceptable hit among a leaf's faces, one face at a time; the ignored face is
// skipped here, so that a shadow ray leaving it still finds a blocker behind it in the same
// leaf.
bool RaycastLeafScalar(const T_Cast& cast, const uint32_t* list, int32_t count, T_CastHit* hit) {
  const T_FlatFace* faces = cast.flat->faces;
  PrefetchFaces(*cast.flat, list, count);
  T_LeafBest best;
  for (int32_t j = 0; j < count; ++j) {
    const T_Matrix4x4d& m = faces[list[j]].inverse;
    const double sColumn[4] = {m.m00, m.m10, m.m20, m.m30};
    const double tColumn[4] = {m.m01, m.m11, m.m21, m.m31};
    const double hColumn[4] = {m.m02, m.m12, m.m22, m.m32};
    double s, t;
    if (FacePlaneHit(cast.ray, sColumn, tColumn, hColumn, InverseW(m), &s, &t)) {
      TakeFaceHit(cast, list[j], s, t, &best, hit);
    }
  }
  return best.found;
}

// The same leaf test on four or eight faces at once, one face per lane. Every lane forms its
// values with the very operations of FacePlaneHit and InverseW in the same order (IEEE
// arithmetic, no fused multiply-add: the program is built with -ffp-contract=off), so each
// lane's s and t and its verdict are those of the one-face test to the bit; the lanes that
// pass are then taken in list order as above. A leaf's last group repeats its last face in
// the lanes past the end and ignores them.

#if defined(__x86_64__) && defined(__GNUC__)

// Rows a, b, c, d of four doubles into their four columns.
__attribute__((target("avx2"))) inline void Transpose4(__m256d a, __m256d b, __m256d c, __m256d d,
                                                       __m256d out[4]) {
  const __m256d ab0 = _mm256_unpacklo_pd(a, b), ab1 = _mm256_unpackhi_pd(a, b);
  const __m256d cd0 = _mm256_unpacklo_pd(c, d), cd1 = _mm256_unpackhi_pd(c, d);
  out[0] = _mm256_permute2f128_pd(ab0, cd0, 0x20);
  out[1] = _mm256_permute2f128_pd(ab1, cd1, 0x20);
  out[2] = _mm256_permute2f128_pd(ab0, cd0, 0x31);
  out[3] = _mm256_permute2f128_pd(ab1, cd1, 0x31);
}

// Row `row` of a face's inverse frame: its entries of the columns s, t, h and w.
__attribute__((target("avx2"))) inline __m256d LoadRow(const T_FlatFace* face, int row) {
  return _mm256_load_pd(&face->inverse.m00 + 4 * row);
}

// The inverse frames of four faces, column by column: out[row][column] holds the entry
// (row, column) of the four faces.
__attribute__((target("avx2"))) inline void LoadFrames4(const T_FlatFace* const f[4], __m256d out[4][4]) {
  for (int row = 0; row < 4; ++row) {
    Transpose4(LoadRow(f[0], row), LoadRow(f[1], row), LoadRow(f[2], row), LoadRow(f[3], row), out[row]);
  }
}

__attribute__((target("avx2"))) bool RaycastLeafAvx2(const T_Cast& cast, const uint32_t* list, int32_t count,
                                                     T_CastHit* hit) {
  const T_FlatFace* faces = cast.flat->faces;
  PrefetchFaces(*cast.flat, list, count);
  const T_Vector3d& o = cast.ray.origin;
  const T_Vector3d& d = cast.ray.direction;
  const __m256d ox = _mm256_set1_pd(o.x), oy = _mm256_set1_pd(o.y), oz = _mm256_set1_pd(o.z);
  const __m256d dx = _mm256_set1_pd(d.x), dy = _mm256_set1_pd(d.y), dz = _mm256_set1_pd(d.z);
  const __m256d sign = _mm256_set1_pd(-0.0), zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
  const __m256d nan = _mm256_set1_pd(Scalard_NaN());
  const __m256d parallelLimit = _mm256_set1_pd(kMeshOctreeParallelLimit);
  T_LeafBest best;
  for (int32_t j = 0; j < count; j += 4) {
    const int32_t lanes = std::min<int32_t>(4, count - j);
    uint32_t record[4];
    const T_FlatFace* f[4];
    for (int32_t l = 0; l < 4; ++l) {
      record[l] = list[j + std::min(l, lanes - 1)];
      f[l] = &faces[record[l]];
    }
    // m[row][column]: column 0 is s, 1 is t, 2 is h, 3 is w.
    __m256d m[4][4];
    LoadFrames4(f, m);
    const __m256d affine = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(m[0][3], zero, _CMP_EQ_OQ), _mm256_cmp_pd(m[1][3], zero, _CMP_EQ_OQ)),
        _mm256_and_pd(_mm256_cmp_pd(m[2][3], zero, _CMP_EQ_OQ), _mm256_cmp_pd(m[3][3], zero, _CMP_NEQ_UQ)));
    const __m256d r = _mm256_blendv_pd(nan, _mm256_div_pd(one, m[3][3]), affine);
    const __m256d dh = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, m[0][2]), _mm256_mul_pd(dy, m[1][2])),
                                     _mm256_mul_pd(dz, m[2][2]));
    const __m256d oh = _mm256_mul_pd(
        _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ox, m[0][2]), _mm256_mul_pd(oy, m[1][2])),
                                    _mm256_mul_pd(oz, m[2][2])),
                      m[3][2]),
        r);
    const __m256d parallel = _mm256_cmp_pd(_mm256_andnot_pd(sign, dh), parallelLimit, _CMP_LT_OQ);
    const __m256d behind = _mm256_cmp_pd(_mm256_mul_pd(dh, oh), zero, _CMP_GT_OQ);
    unsigned live =
        ~static_cast<unsigned>(_mm256_movemask_pd(_mm256_or_pd(parallel, behind))) & ((1u << lanes) - 1u);
    if (live == 0) continue;
    const __m256d k = _mm256_div_pd(_mm256_xor_pd(oh, sign), dh);
    __m256d st[2];
    for (int c = 0; c < 2; ++c) {
      const __m256d oc = _mm256_mul_pd(
          _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ox, m[0][c]), _mm256_mul_pd(oy, m[1][c])),
                                      _mm256_mul_pd(oz, m[2][c])),
                        m[3][c]),
          r);
      const __m256d dc = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, m[0][c]), _mm256_mul_pd(dy, m[1][c])),
                                       _mm256_mul_pd(dz, m[2][c]));
      st[c] = _mm256_add_pd(oc, _mm256_mul_pd(k, dc));
    }
    const __m256d sv = st[0], tv = st[1];
    const __m256d outside = _mm256_or_pd(
        _mm256_or_pd(_mm256_or_pd(_mm256_cmp_pd(tv, _mm256_sub_pd(one, sv), _CMP_GT_OQ),
                                  _mm256_cmp_pd(tv, one, _CMP_GT_OQ)),
                     _mm256_or_pd(_mm256_cmp_pd(sv, one, _CMP_GT_OQ), _mm256_cmp_pd(sv, zero, _CMP_LT_OQ))),
        _mm256_cmp_pd(tv, zero, _CMP_LT_OQ));
    live &= ~static_cast<unsigned>(_mm256_movemask_pd(outside));
    if (live == 0) continue;
    alignas(32) double sl[4], tl[4];
    _mm256_store_pd(sl, sv);
    _mm256_store_pd(tl, tv);
    for (; live != 0; live &= live - 1) {
      const unsigned l = static_cast<unsigned>(std::countr_zero(live));
      TakeFaceHit(cast, record[l], sl[l], tl[l], &best, hit);
    }
  }
  return best.found;
}

#define LUNEDRA_AVX512 __attribute__((target("avx512f,avx512dq,avx512vl,avx2")))
// GCC 12's AVX-512 headers start some vectors from an undefined value on purpose.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The inverse frames of eight faces, column by column: out[row][column] holds the entry
// (row, column) of the eight faces.
LUNEDRA_AVX512 inline void LoadFrames8(const T_FlatFace* const f[8], __m512d out[4][4]) {
  const __m512i low = _mm512_set_epi64(13, 12, 5, 4, 9, 8, 1, 0);
  const __m512i high = _mm512_set_epi64(15, 14, 7, 6, 11, 10, 3, 2);
  for (int row = 0; row < 4; ++row) {
    // Faces l and l + 4 side by side, then the 4 x 4 transposes of both halves at once.
    const __m512d a = _mm512_insertf64x4(_mm512_zextpd256_pd512(LoadRow(f[0], row)), LoadRow(f[4], row), 1);
    const __m512d b = _mm512_insertf64x4(_mm512_zextpd256_pd512(LoadRow(f[1], row)), LoadRow(f[5], row), 1);
    const __m512d c = _mm512_insertf64x4(_mm512_zextpd256_pd512(LoadRow(f[2], row)), LoadRow(f[6], row), 1);
    const __m512d d = _mm512_insertf64x4(_mm512_zextpd256_pd512(LoadRow(f[3], row)), LoadRow(f[7], row), 1);
    const __m512d ab0 = _mm512_unpacklo_pd(a, b), ab1 = _mm512_unpackhi_pd(a, b);
    const __m512d cd0 = _mm512_unpacklo_pd(c, d), cd1 = _mm512_unpackhi_pd(c, d);
    out[row][0] = _mm512_permutex2var_pd(ab0, low, cd0);
    out[row][1] = _mm512_permutex2var_pd(ab1, low, cd1);
    out[row][2] = _mm512_permutex2var_pd(ab0, high, cd0);
    out[row][3] = _mm512_permutex2var_pd(ab1, high, cd1);
  }
}

LUNEDRA_AVX512 bool RaycastLeafAvx512(const T_Cast& cast, const uint32_t* list, int32_t count,
                                      T_CastHit* hit) {
  const T_FlatFace* faces = cast.flat->faces;
  PrefetchFaces(*cast.flat, list, count);
  const T_Vector3d& o = cast.ray.origin;
  const T_Vector3d& d = cast.ray.direction;
  const __m512d ox = _mm512_set1_pd(o.x), oy = _mm512_set1_pd(o.y), oz = _mm512_set1_pd(o.z);
  const __m512d dx = _mm512_set1_pd(d.x), dy = _mm512_set1_pd(d.y), dz = _mm512_set1_pd(d.z);
  const __m512d sign = _mm512_set1_pd(-0.0), zero = _mm512_setzero_pd(), one = _mm512_set1_pd(1.0);
  const __m512d nan = _mm512_set1_pd(Scalard_NaN());
  const __m512d parallelLimit = _mm512_set1_pd(kMeshOctreeParallelLimit);
  T_LeafBest best;
  for (int32_t j = 0; j < count; j += 8) {
    const int32_t lanes = std::min<int32_t>(8, count - j);
    uint32_t record[8];
    const T_FlatFace* f[8];
    for (int32_t l = 0; l < 8; ++l) {
      record[l] = list[j + std::min(l, lanes - 1)];
      f[l] = &faces[record[l]];
    }
    __m512d m[4][4];
    LoadFrames8(f, m);
    const __mmask8 affine =
        _mm512_cmp_pd_mask(m[0][3], zero, _CMP_EQ_OQ) & _mm512_cmp_pd_mask(m[1][3], zero, _CMP_EQ_OQ) &
        _mm512_cmp_pd_mask(m[2][3], zero, _CMP_EQ_OQ) & _mm512_cmp_pd_mask(m[3][3], zero, _CMP_NEQ_UQ);
    const __m512d r = _mm512_mask_blend_pd(affine, nan, _mm512_div_pd(one, m[3][3]));
    const __m512d dh = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(dx, m[0][2]), _mm512_mul_pd(dy, m[1][2])),
                                     _mm512_mul_pd(dz, m[2][2]));
    const __m512d oh = _mm512_mul_pd(
        _mm512_add_pd(_mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(ox, m[0][2]), _mm512_mul_pd(oy, m[1][2])),
                                    _mm512_mul_pd(oz, m[2][2])),
                      m[3][2]),
        r);
    const __mmask8 parallel = _mm512_cmp_pd_mask(_mm512_abs_pd(dh), parallelLimit, _CMP_LT_OQ);
    const __mmask8 behind = _mm512_cmp_pd_mask(_mm512_mul_pd(dh, oh), zero, _CMP_GT_OQ);
    unsigned live = ~static_cast<unsigned>(parallel | behind) & ((1u << lanes) - 1u);
    if (live == 0) continue;
    const __m512d k = _mm512_div_pd(_mm512_xor_pd(oh, sign), dh);
    __m512d st[2];
    for (int c = 0; c < 2; ++c) {
      const __m512d oc = _mm512_mul_pd(
          _mm512_add_pd(_mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(ox, m[0][c]), _mm512_mul_pd(oy, m[1][c])),
                                      _mm512_mul_pd(oz, m[2][c])),
                        m[3][c]),
          r);
      const __m512d dc = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(dx, m[0][c]), _mm512_mul_pd(dy, m[1][c])),
                                       _mm512_mul_pd(dz, m[2][c]));
      st[c] = _mm512_add_pd(oc, _mm512_mul_pd(k, dc));
    }
    const __m512d sv = st[0], tv = st[1];
    const __mmask8 outside =
        _mm512_cmp_pd_mask(tv, _mm512_sub_pd(one, sv), _CMP_GT_OQ) | _mm512_cmp_pd_mask(tv, one, _CMP_GT_OQ) |
        _mm512_cmp_pd_mask(sv, one, _CMP_GT_OQ) | _mm512_cmp_pd_mask(sv, zero, _CMP_LT_OQ) |
        _mm512_cmp_pd_mask(tv, zero, _CMP_LT_OQ);
    live &= ~static_cast<unsigned>(outside);
    if (live == 0) continue;
    alignas(64) double sl[8], tl[8];
    _mm512_store_pd(sl, sv);
    _mm512_store_pd(tl, tv);
    for (; live != 0; live &= live - 1) {
      const unsigned l = static_cast<unsigned>(std::countr_zero(live));
      TakeFaceHit(cast, record[l], sl[l], tl[l], &best, hit);
    }
  }
  return best.found;
}

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#undef LUNEDRA_AVX512

// The widest leaf test that this processor runs.
int32_t BestKernel() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
      __builtin_cpu_supports("avx512vl")) {
    return kMeshOctreeKernelAvx512;
  }
  if (__builtin_cpu_supports("avx2")) return kMeshOctreeKernelAvx2;
  return kMeshOctreeKernelScalar;
}

#else

int32_t BestKernel() { return kMeshOctreeKernelScalar; }

#endif

bool RaycastLeaf(const T_Cast& cast, const uint32_t* list, int32_t count, T_CastHit* hit) {
  switch (cast.flat->kernel) {
#if defined(__x86_64__) && defined(__GNUC__)
    case kMeshOctreeKernelAvx512: return RaycastLeafAvx512(cast, list, count, hit);
    case kMeshOctreeKernelAvx2: return RaycastLeafAvx2(cast, list, count, hit);
#endif
    default: return RaycastLeafScalar(cast, list, count, hit);
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The two halves of an axis (h0, h1) as (h0, h1, h0, h1) and as (h0, h0, h1, h1).
__attribute__((target("avx2"))) inline __m256d AlternateHalves(const T_Double2& v) {
  return _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(&v));
}
__attribute__((target("avx2"))) inline __m256d PairedHalves(const T_Double2& v) {
  return _mm256_permute4x64_pd(_mm256_castpd128_pd256(_mm_loadu_pd(reinterpret_cast<const double*>(&v))),
                               0x50);
}

// ChildrenNearRay, and the children's squared centre distances as the visit loop forms them,
// with children 0 to 3 in the lanes of one vector and 4 to 7 in another: every lane forms its
// child's values with the same operations in the same order as the loops do.
__attribute__((target("avx2"))) unsigned ChildrenNearRayAvx2(const T_Cast& cast,
                                                             const T_ChildGeometry& geometry,
                                                             unsigned candidates, double distanceSq[8]) {
  T_Double2 enterAt[3], leaveAt[3], centreSq[3];
  for (int a = 0; a < 3; ++a) {
    const T_Double2 nearSide = cast.negative[a] ? geometry.max[a] : geometry.min[a];
    const T_Double2 farSide = cast.negative[a] ? geometry.min[a] : geometry.max[a];
    enterAt[a] = (nearSide - cast.nearOrigin[a]) * cast.inverse[a];
    leaveAt[a] = (farSide - cast.farOrigin[a]) * cast.inverse[a];
    const T_Double2 d = (&cast.ray.origin.x)[a] - geometry.Centre(a);
    centreSq[a] = d * d;
  }
  // Lane i of the low vector is child i, of the high one child 4 + i: x takes half i & 1,
  // y half (i >> 1) & 1, z half 0 in the low and 1 in the high vector.
  const __m256d zero = _mm256_setzero_pd(), huge = _mm256_set1_pd(HUGE_VAL);
  unsigned mask = 0;
  for (int half = 0; half < 2; ++half) {
    const __m256d t0[3] = {AlternateHalves(enterAt[0]), PairedHalves(enterAt[1]),
                           _mm256_set1_pd(enterAt[2][half])};
    const __m256d t1[3] = {AlternateHalves(leaveAt[0]), PairedHalves(leaveAt[1]),
                           _mm256_set1_pd(leaveAt[2][half])};
    __m256d enter = zero, leave = huge;
    for (int a = 0; a < 3; ++a) {
      enter = _mm256_blendv_pd(enter, t0[a], _mm256_cmp_pd(enter, t0[a], _CMP_LT_OQ));
      leave = _mm256_blendv_pd(leave, t1[a], _mm256_cmp_pd(t1[a], leave, _CMP_LT_OQ));
    }
    mask |= static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(enter, leave, _CMP_LE_OQ))) << (4 * half);
    const __m256d sum = _mm256_add_pd(_mm256_add_pd(AlternateHalves(centreSq[0]), PairedHalves(centreSq[1])),
                                      _mm256_set1_pd(centreSq[2][half]));
    _mm256_storeu_pd(distanceSq + 4 * half, sum);
  }
  return mask & candidates;
}
#endif

// The bits set in a byte; the processor's population count where the kernel has one.
template <int Kernel> inline unsigned SplitBits(unsigned x) {
  if constexpr (Kernel == kMeshOctreeKernelScalar) {
    return BitCount8(x);
  } else {
    return static_cast<unsigned>(__builtin_popcount(x));
  }
}

// The node of split child i.
template <int Kernel> inline uint32_t SplitChild(const T_FlatNode& node, unsigned i) {
  return node.firstSplit + SplitBits<Kernel>(node.split & ((1u << i) - 1u));
}

template <int Kernel>
bool RaycastNodeFor(const T_Cast& cast, uint32_t index, int level, const uint32_t cell[3], T_CastHit* hit);

template <int Kernel>
inline bool RaycastLeafFor(const T_Cast& cast, const uint32_t* list, int32_t count, T_CastHit* hit) {
#if defined(__x86_64__) && defined(__GNUC__)
  if constexpr (Kernel == kMeshOctreeKernelAvx512) return RaycastLeafAvx512(cast, list, count, hit);
  if constexpr (Kernel == kMeshOctreeKernelAvx2) return RaycastLeafAvx2(cast, list, count, hit);
#endif
  return RaycastLeafScalar(cast, list, count, hit);
}

// The split node `index` at `level` with cell coordinates `cell`.
// Compiled once per kernel, with that kernel's instructions.
template <int Kernel>
__attribute__((always_inline)) inline bool MeshOctree_RaycastNode(const T_Cast& cast, uint32_t index,
                                                                  int level, const uint32_t cell[3],
                                                                  T_CastHit* hit) {
  if (cast.levelLimit > 0 && level >= cast.levelLimit) return false;
  const T_CastNode& record = cast.flat->castNodes[index];
  const T_FlatNode node = record.node;
  const T_LeafLists lists = LeafListsOf(*cast.flat, record);
  // And a leaf visit its face list: the lists of the leaf children lie together.
  Prefetch(cast.flat->lists + node.firstList, sizeof(uint32_t) * lists.words);
  const T_ChildGeometry geometry = ChildGeometryAt(cast.octree, *cast.flat, level, cell);

  // Nearest box centre first; equal distances keep the child order.
  double distanceSq[8];
  unsigned near;
#if defined(__x86_64__) && defined(__GNUC__)
  if constexpr (Kernel != kMeshOctreeKernelScalar) {
    near = ChildrenNearRayAvx2(cast, geometry, lists.occupied, distanceSq);
  } else
#endif
  {
    T_Double2 centreDistanceSq[3];
    for (int a = 0; a < 3; ++a) {
      const T_Double2 d = (&cast.ray.origin.x)[a] - geometry.Centre(a);
      centreDistanceSq[a] = d * d;
    }
    near = ChildrenNearRay(cast, geometry, lists.occupied);
    for (unsigned rest = near; rest != 0; rest &= rest - 1) {
      const unsigned i = static_cast<unsigned>(std::countr_zero(rest));
      distanceSq[i] =
          centreDistanceSq[0][i & 1] + centreDistanceSq[1][(i >> 1) & 1] + centreDistanceSq[2][(i >> 2) & 1];
    }
  }
  struct T_Visit {
    unsigned child;
    double distanceSq;
  };
  T_Visit visits[8];
  int count = 0;
  for (unsigned mask = near; mask != 0; mask &= mask - 1) {
    const unsigned i = static_cast<unsigned>(std::countr_zero(mask));
    if ((node.split >> i) & 1) {
      // A level ahead: the child's leaves' lists, which its visit will wait on otherwise.
      // A level ahead: the child's record.
      Prefetch(cast.flat->castNodes + SplitChild<Kernel>(node, i), sizeof(T_CastNode));
    }
    const T_Visit visit{i, distanceSq[i]};
    int k = count++;
    for (; k > 0 && visits[k - 1].distanceSq > visit.distanceSq; --k) visits[k] = visits[k - 1];
    visits[k] = visit;
  }
  // A hit counts only inside the child's own box: one outside it lies in another child, which
  // decides on it in its turn. (The ignored face never comes up here: the leaves skip it.)
  for (int k = 0; k < count; ++k) {
    const unsigned i = visits[k].child;
    // The next leaf's faces arrive while this child is visited.
    if (k + 1 < count && !((node.split >> visits[k + 1].child) & 1)) {
      int32_t nextCount;
      const uint32_t* next = lists.Start(visits[k + 1].child, &nextCount);
      PrefetchFaces(*cast.flat, next, nextCount);
    }
    if ((node.split >> i) & 1) {
      // A split child's hit lies inside one of its own children's boxes, and so inside its
      // box: a child's cell lies within its parent's and its growth is no larger, and the
      // rounded bounds keep that order (each operation rounds monotonically).
      const uint32_t child = SplitChild<Kernel>(node, i);
      const uint32_t childCell[3] = {2 * cell[0] + (i & 1), 2 * cell[1] + ((i >> 1) & 1),
                                     2 * cell[2] + ((i >> 2) & 1)};
      if (RaycastNodeFor<Kernel>(cast, child, level + 1, childCell, hit)) return true;
    } else {
      int32_t faceCount;
      const uint32_t* list = lists.Start(i, &faceCount);
      T_CastHit childHit;
      if (RaycastLeafFor<Kernel>(cast, list, faceCount, &childHit) && geometry.Contains(i, childHit.point)) {
        *hit = childHit;
        return true;
      }
    }
  }
  return false;
}

bool RaycastNodeScalar(const T_Cast& cast, uint32_t index, int level, const uint32_t cell[3],
                       T_CastHit* hit) {
  return MeshOctree_RaycastNode<kMeshOctreeKernelScalar>(cast, index, level, cell, hit);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2,popcnt"))) bool RaycastNodeAvx2(const T_Cast& cast, uint32_t index, int level,
                                                            const uint32_t cell[3], T_CastHit* hit) {
  return MeshOctree_RaycastNode<kMeshOctreeKernelAvx2>(cast, index, level, cell, hit);
}

__attribute__((target("avx512f,avx512dq,avx512vl,avx2,popcnt"))) bool RaycastNodeAvx512(
    const T_Cast& cast, uint32_t index, int level, const uint32_t cell[3], T_CastHit* hit) {
  return MeshOctree_RaycastNode<kMeshOctreeKernelAvx512>(cast, index, level, cell, hit);
}
#endif

template <int Kernel>
bool RaycastNodeFor(const T_Cast& cast, uint32_t index, int level, const uint32_t cell[3], T_CastHit* hit) {
#if defined(__x86_64__) && defined(__GNUC__)
  if constexpr (Kernel == kMeshOctreeKernelAvx512) return RaycastNodeAvx512(cast, index, level, cell, hit);
  if constexpr (Kernel == kMeshOctreeKernelAvx2) return RaycastNodeAvx2(cast, index, level, cell, hit);
#endif
  return RaycastNodeScalar(cast, index, level, cell, hit);
}

// The root split node, with the octree's kernel.
bool RaycastRoot(const T_Cast& cast, T_CastHit* hit) {
  const uint32_t rootCell[3] = {0, 0, 0};
  switch (cast.flat->kernel) {
#if defined(__x86_64__) && defined(__GNUC__)
    case kMeshOctreeKernelAvx512: return RaycastNodeAvx512(cast, 0, 0, rootCell, hit);
    case kMeshOctreeKernelAvx2: return RaycastNodeAvx2(cast, 0, 0, rootCell, hit);
#endif
    default: return RaycastNodeScalar(cast, 0, 0, rootCell, hit);
  }
}

}  // namespace

T_EngineStatus MeshOctree_Build(T_MeshOctree* out, const T_MeshOctreeInput* inputs, int32_t meshCount,
                                int passes, int32_t threads, uint32_t flags) {
  if (!out) return kStatusInvalid;
  *out = T_MeshOctree{};
  out->buildFlags = flags;
  out->threads = threads;
  if (meshCount < 0 || (meshCount > 0 && !inputs)) return kStatusInvalid;
  for (int32_t m = 0; m < meshCount; ++m) {
    if (!InputIsConsistent(inputs[m])) return kStatusInvalid;
  }
  if (meshCount == 0) return kStatusOk;
  out->meshes =
      static_cast<T_MeshOctreeMesh*>(Mem_Calloc(static_cast<size_t>(meshCount), sizeof(T_MeshOctreeMesh)));
  if (!out->meshes) return kMeshOctreeStatusNoMemory;
  out->meshCount = meshCount;
  const bool meshesComplete = BuildMeshes(out, inputs);
  const T_EngineStatus tree = MeshOctree_Init(out, passes);
  return meshesComplete ? tree : kMeshOctreeStatusNoMemory;
}

int MeshOctree_IntersectTriangle(double* outDistance, T_Vector3d* outPoint, const T_Ray3d* ray,
                                 const T_Matrix4x4d* frame, const T_Matrix4x4d* inverseFrame) {
  // The ray in face coordinates (s, t, h): the direction transformed as a direction, the origin
  // as a point.
  const T_Matrix4x4d& m = *inverseFrame;
  const T_Vector3d& o = ray->origin;
  const double w = o.x * m.m03 + o.y * m.m13 + o.z * m.m23 + m.m33;
  const double r = w == 0.0 ? Scalard_NaN() : 1.0 / w;
  const double sColumn[4] = {m.m00, m.m10, m.m20, m.m30};
  const double tColumn[4] = {m.m01, m.m11, m.m21, m.m31};
  const double hColumn[4] = {m.m02, m.m12, m.m22, m.m32};
  double s, t;
  if (!FacePlaneHit(*ray, sColumn, tColumn, hColumn, r, &s, &t)) return 0;
  if (outDistance || outPoint) {
    const T_Vector3d point = FacePoint(*frame, s, t);
    if (outDistance) *outDistance = Vector3d_Distance(&point, &o);
    if (outPoint) *outPoint = point;
  }
  return 1;
}

T_Vector2i* MeshOctree_Raycast(T_Vector2i* out, const T_MeshOctree* octree, T_Vector3d* outPoint,
                               double* outDistance, const T_Ray3d* ray, int32_t ignoredMesh,
                               int32_t ignoredFace, int levelLimit, int mode, int normalize) {
  (void)mode;
  Vector2i_Init(out, -1, -1);
  if (!octree || !octree->root || !octree->flat || !ray) return out;
  const T_Cast cast = MakeCast(octree, ray, ignoredMesh, ignoredFace, levelLimit, normalize);
  if (!RayHitsRootBox(cast, RecordOf(octree->root))) return out;
  T_CastHit hit;
  const T_MeshOctreeFlat& flat = *octree->flat;
  const bool found =
      flat.rootSplit ? RaycastRoot(cast, &hit) : RaycastLeaf(cast, flat.lists, flat.rootCount, &hit);
  if (!found) return out;
  Vector2i_Init(out, hit.ref.mesh, hit.ref.face);
  if (outPoint) *outPoint = hit.point;
  if (outDistance) *outDistance = hit.distance;
  return out;
}

const T_Matrix4x4d* MeshOctree_InverseFrame(const T_MeshOctree* octree, int32_t mesh, int32_t face) {
  static const T_Matrix4x4d kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  if (!octree || mesh < 0 || mesh >= octree->meshCount || face < 0 ||
      static_cast<uint32_t>(face) >= octree->meshes[mesh].faceCount) {
    return &kIdentity;
  }
  if (!octree->flat) return &kIdentity;
  const uint32_t slot = octree->flat->faceSlot[octree->flat->meshFirst[mesh] + static_cast<uint32_t>(face)];
  return slot == kNoSlot ? &kIdentity : &octree->flat->faces[slot].inverse;
}

namespace {

struct T_LeafWalk {
  const T_MeshOctreeFlat* flat;
  T_MeshOctreeLeafVisitor visit;
  void* user;
  std::vector<T_MeshOctreeFaceRef> faces;
};

void VisitLeaf(T_LeafWalk* walk, int level, const uint32_t cell[3], const uint32_t* list, uint32_t count) {
  walk->faces.clear();
  for (uint32_t j = 0; j < count; ++j) walk->faces.push_back(walk->flat->refs[list[j]]);
  walk->visit(walk->user, level, cell, walk->faces.data(), static_cast<int32_t>(count));
}

void VisitNode(T_LeafWalk* walk, uint32_t index, int level, const uint32_t cell[3]) {
  const T_FlatNode& node = walk->flat->castNodes[index].node;
  const uint32_t* lists[8] = {};
  uint32_t counts[8] = {};
  unsigned child = 0;
  // Short lists in child order, then the long ones in child order.
  const uint32_t* next = walk->flat->lists + node.firstList;
  for (const bool longLists : {false, true}) {
    for (child = 0; child < 8; ++child) {
      if ((node.split >> child) & 1) continue;
      const uint32_t nibble = (node.counts >> (4 * child)) & 15u;
      if ((nibble == kLongList) != longLists) continue;
      counts[child] = longLists ? *next++ : nibble;
      lists[child] = next;
      next += counts[child];
    }
  }
  uint32_t split = node.firstSplit;
  for (child = 0; child < 8; ++child) {
    uint32_t childCell[3];
    ChildCoords(cell, child, childCell);
    if ((node.split >> child) & 1) {
      VisitNode(walk, split++, level + 1, childCell);
    } else {
      VisitLeaf(walk, level + 1, childCell, lists[child], counts[child]);
    }
  }
}

}  // namespace

void MeshOctree_VisitLeaves(const T_MeshOctree* octree, T_MeshOctreeLeafVisitor visit, void* user) {
  if (!octree || !octree->flat || !visit) return;
  T_LeafWalk walk{octree->flat, visit, user, {}};
  const uint32_t rootCell[3] = {0, 0, 0};
  if (octree->flat->rootSplit) {
    VisitNode(&walk, 0, 0, rootCell);
  } else {
    VisitLeaf(&walk, 0, rootCell, octree->flat->lists, static_cast<uint32_t>(octree->flat->rootCount));
  }
}

int32_t MeshOctree_GetKernel(const T_MeshOctree* octree) {
  return octree && octree->flat ? octree->flat->kernel : kMeshOctreeKernelScalar;
}

bool MeshOctree_SetKernel(T_MeshOctree* octree, int32_t kernel) {
  if (!octree || !octree->flat || kernel < kMeshOctreeKernelScalar || kernel > BestKernel()) return false;
  octree->flat->kernel = kernel;
  return true;
}

void MeshOctree_GetNodeBounds(const void* node, const T_Vector3d** outMin, const T_Vector3d** outMax) {
  const T_MeshOctreeNode* record = RecordOf(node);
  if (outMin) *outMin = &record->boxMin;
  if (outMax) *outMax = &record->boxMax;
}

void MeshOctree_Free(T_MeshOctree* octree) {
  if (!octree) return;
  if (octree->root) {
    T_MeshOctreeNode* root = MutableRecordOf(octree->root);
    MeshOctree_FreeNodes(root);
    Mem_Free(root);
    SubdivTree3D_Destroy(octree->root);
  }
  FreeFlat(octree->flat);
  for (int32_t m = 0; m < octree->meshCount; ++m) {
    Mem_Free(octree->meshes[m].frames);
    Mem_Free(octree->meshes[m].valid);
  }
  Mem_Free(octree->meshes);
  *octree = T_MeshOctree{};
}
