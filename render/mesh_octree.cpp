#include "render/mesh_octree.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "core/geometry.h"
#include "render/cell_tree.h"

namespace {

// Runs work(i) for every i below count on the hardware's threads, handing out blocks of
// indices in turn. The caller's thread works too, so the work is done even when no thread
// can be started.
template <class F>
void ParallelFor(size_t count, size_t block, F work) {
  std::atomic<size_t> next{0};
  const auto run = [&] {
    for (size_t start; (start = next.fetch_add(block)) < count;) {
      const size_t end = std::min(count, start + block);
      for (size_t i = start; i < end; ++i) work(i);
    }
  };
  const size_t blocks = (count + block - 1) / block;
  const size_t threads = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), blocks);
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(threads);
    for (size_t t = 1; t < threads; ++t) helpers.emplace_back(run);
  } catch (...) {
    // Fewer helpers (or none): the caller's share grows.
  }
  run();
  for (std::thread& helper : helpers) helper.join();
}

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

// The three corners of a face in double; the face's indices must be in range.
void FaceCorners(const T_MeshOctreeMesh& mesh, uint32_t face, T_Vector3d corners[3]) {
  const uint32_t* index = mesh.faces + 3 * static_cast<size_t>(face);
  for (int k = 0; k < 3; ++k) corners[k] = Widen(mesh.positions[index[k]]);
}

bool FaceIndicesInRange(const T_MeshOctreeMesh& mesh, uint32_t face) {
  const uint32_t* index = mesh.faces + 3 * static_cast<size_t>(face);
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
uint8_t BuildFaceFrames(const T_MeshOctreeMesh& mesh, uint32_t face, T_Matrix4x4d* frame, T_Matrix4x4d* inverse) {
  if (!FaceIndicesInRange(mesh, face)) {
    Matrix4x4d_Identity(frame);
    Matrix4x4d_Identity(inverse);
    return 0;
  }
  T_Vector3d corners[3];
  FaceCorners(mesh, face, corners);
  FaceFrame(frame, corners);
  const uint32_t* index = mesh.faces + 3 * static_cast<size_t>(face);
  const bool finite = IsFinite(mesh.positions[index[0]]) && IsFinite(mesh.positions[index[1]]) &&
                      IsFinite(mesh.positions[index[2]]);
  double det = 0.0;
  Matrix4x4d_Inverse(inverse, &det, frame);
  if (finite && std::isfinite(det) && det != 0.0) return 1;
  Matrix4x4d_Identity(inverse);
  return 0;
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
    mesh.inverseFrames = static_cast<T_Matrix4x4d*>(Mem_Alloc(in.faceCount * sizeof(T_Matrix4x4d)));
    mesh.valid = static_cast<uint8_t*>(Mem_Calloc(in.faceCount, 1));
    if (!mesh.frames || !mesh.inverseFrames || !mesh.valid) {
      Mem_Free(mesh.frames);
      Mem_Free(mesh.inverseFrames);
      Mem_Free(mesh.valid);
      mesh.frames = mesh.inverseFrames = nullptr;
      mesh.valid = nullptr;
      mesh.faceCount = 0;
      complete = false;
      continue;
    }
    ParallelFor(in.faceCount, 4096, [&mesh](size_t f) {
      mesh.valid[f] = BuildFaceFrames(mesh, static_cast<uint32_t>(f), &mesh.frames[f], &mesh.inverseFrames[f]);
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

// The node's cell mapped onto the root cube, widened on each axis by growth * 0.5 * extent.
void MeshOctree_NodeBox(const T_MeshOctree* octree, void* node, double growth) {
  T_MeshOctreeNode* record = MutableRecordOf(node);
  double cellMin[3], cellMax[3];
  SubdivTree3D_GetCellMinD(node, cellMin);
  SubdivTree3D_GetCellMaxD(node, cellMax);
  T_Vector3d lo, hi;
  Vector3d_Set(&lo, cellMin[0], cellMin[1], cellMin[2]);
  Vector3d_Set(&hi, cellMax[0], cellMax[1], cellMax[2]);
  Vector3d_Add(&lo, Vector3d_ScaleAxes(&lo, &lo, octree->cubeSize.x, octree->cubeSize.y, octree->cubeSize.z),
               &octree->cubeMin);
  Vector3d_Add(&hi, Vector3d_ScaleAxes(&hi, &hi, octree->cubeSize.x, octree->cubeSize.y, octree->cubeSize.z),
               &octree->cubeMin);
  T_Vector3d widen;
  Vector3d_Scale(&widen, Vector3d_Subtract(&widen, &hi, &lo), growth * 0.5);
  Vector3d_Subtract(&record->boxMin, &lo, &widen);
  Vector3d_Add(&record->boxMax, &hi, &widen);
  Vector3d_Midpoint(&record->boxCentre, &record->boxMin, &record->boxMax);
  record->edge = record->boxMax.x - record->boxMin.x;
  record->radius = record->edge * kMeshOctreeRadiusFactor;
}

T_MeshOctreeFaceRef* MeshOctree_AllocTriList(int32_t count) {
  return static_cast<T_MeshOctreeFaceRef*>(Mem_Alloc(static_cast<size_t>(count) * sizeof(T_MeshOctreeFaceRef)));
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

// Follows the eight child records of a split in their block: what a ray reads of every child,
// together. The children's boxes in float, rounded outwards, axis by axis, so that a ray tests
// all eight at once (an empty child has an inverted box that no ray meets), and copies of
// their box centres, which order the visits, and of where a visit reads next (the child's own
// child boxes, or its face list), to be fetched early.
struct T_ChildBoxes {
  float low[3][8];
  float high[3][8];
  double centre[3][8];
  const void* next[8];
  // 1 when child i is split and next[i] is its child boxes. One byte each: the children of a
  // node are split on different threads.
  uint8_t split[8];
};

// Asks for every cache line of [p, p + size).
void Prefetch(const void* p, size_t size) {
  const char* c = static_cast<const char*>(p);
  for (size_t offset = 0; offset < size; offset += 64) __builtin_prefetch(c + offset);
}

T_MeshOctreeNode* AllocChildBlock() {
  return static_cast<T_MeshOctreeNode*>(Mem_Calloc(1, 8 * sizeof(T_MeshOctreeNode) + sizeof(T_ChildBoxes)));
}

T_ChildBoxes* ChildBoxesOf(T_MeshOctreeNode* children) { return reinterpret_cast<T_ChildBoxes*>(children + 8); }

float FloatBelow(double v) {
  const float f = static_cast<float>(v);
  return static_cast<double>(f) > v ? std::nextafter(f, -HUGE_VALF) : f;
}

float FloatAbove(double v) {
  const float f = static_cast<float>(v);
  return static_cast<double>(f) < v ? std::nextafter(f, HUGE_VALF) : f;
}

void FillChildBoxes(T_MeshOctreeNode* children) {
  T_ChildBoxes* boxes = ChildBoxesOf(children);
  for (int i = 0; i < 8; ++i) {
    const double* lo = &children[i].boxMin.x;
    const double* hi = &children[i].boxMax.x;
    const double* centre = &children[i].boxCentre.x;
    for (int a = 0; a < 3; ++a) {
      const bool empty = children[i].triCount == 0;
      boxes->low[a][i] = empty ? HUGE_VALF : FloatBelow(lo[a]);
      boxes->high[a][i] = empty ? -HUGE_VALF : FloatAbove(hi[a]);
      boxes->centre[a][i] = centre[a];
    }
    boxes->next[i] = children[i].tris;
  }
}

// The leaves that the next pass may split: made by the previous pass, as only a leaf's own
// list decides whether it splits.
struct T_Frontier {
  void** nodes;
  size_t count;
};

struct T_BuildPass {
  const T_MeshOctree* octree;
  std::atomic<bool> outOfMemory;
};

// One leaf being split in the current pass.
struct T_SplitJob {
  void* node;
  T_MeshOctreeNode* records;  // the children's block; null when the leaf stays a leaf
  uint8_t* masks;             // bit i of masks[j]: face j overlaps child i's box
};

// Gives every child the leaf's faces that overlap the child's box, in the leaf's order. False
// when a list cannot be allocated; the children's lists are then freed again.
bool MeshOctree_DistributeTriangles(void* node, const uint8_t* masks) {
  const T_MeshOctreeNode* leaf = RecordOf(node);
  T_MeshOctreeNode* children[8];
  for (unsigned i = 0; i < 8; ++i) {
    children[i] = MutableRecordOf(SubdivTree3D_GetChild(node, i));
    int32_t count = 0;
    for (int32_t j = 0; j < leaf->triCount; ++j) count += (masks[j] >> i) & 1;
    children[i]->triCount = count;
    children[i]->tris = MeshOctree_AllocTriList(count);
    if (count > 0 && !children[i]->tris) {
      for (unsigned k = 0; k <= i; ++k) MeshOctree_FreeTriList(children[k]);
      return false;
    }
    children[i]->triCount = 0;
  }
  for (int32_t j = 0; j < leaf->triCount; ++j) {
    for (unsigned i = 0; i < 8; ++i) {
      if ((masks[j] >> i) & 1) children[i]->tris[children[i]->triCount++] = leaf->tris[j];
    }
  }
  return true;
}

// First step of a split: the children's records, the cell split and the children's boxes. The
// leaf is left alone when memory runs out or the cell tree is at its deepest level.
void BeginSplit(T_BuildPass* pass, T_SplitJob* job) {
  const T_MeshOctreeNode* leaf = RecordOf(job->node);
  job->records = AllocChildBlock();
  job->masks = static_cast<uint8_t*>(Mem_Calloc(static_cast<size_t>(leaf->triCount), 1));
  void* childData[8];
  for (int i = 0; i < 8; ++i) childData[i] = job->records ? &job->records[i] : nullptr;
  const T_EngineStatus split =
      job->records && job->masks ? SubdivTree3D_Split(job->node, childData) : kSubdivStatusNoMemory;
  if (split != kStatusOk) {
    if (split == kSubdivStatusNoMemory) pass->outOfMemory = true;
    Mem_Free(job->records);
    Mem_Free(job->masks);
    job->records = nullptr;
    job->masks = nullptr;
    return;
  }
  for (unsigned i = 0; i < 8; ++i) {
    MeshOctree_NodeBox(pass->octree, SubdivTree3D_GetChild(job->node, i), kMeshOctreeBoxGrowth);
  }
}

// The overlap masks of faces [first, end) of a leaf being split.
void MarkOverlaps(const T_MeshOctree* octree, const T_SplitJob& job, int32_t first, int32_t end) {
  const T_MeshOctreeNode* leaf = RecordOf(job.node);
  for (int32_t j = first; j < end; ++j) {
    T_Vector3d corners[3];
    FaceCorners(octree->meshes[leaf->tris[j].mesh], static_cast<uint32_t>(leaf->tris[j].face), corners);
    for (unsigned i = 0; i < 8; ++i) {
      const T_MeshOctreeNode& child = job.records[i];
      if (Triangle3d_OverlapsBox(&child.boxMin, &child.boxMax, &corners[0], &corners[1], &corners[2])) {
        job.masks[j] = static_cast<uint8_t>(job.masks[j] | (1u << i));
      }
    }
  }
}

// Makes a leaf whose split has begun the leaf it was (memory ran out on the way).
void AbandonSplit(T_BuildPass* pass, T_SplitJob* job) {
  // Each child unhooks itself from the cell tree.
  for (unsigned i = 0; i < 8; ++i) SubdivTree3D_FreeNodes(SubdivTree3D_GetChild(job->node, i));
  Mem_Free(job->records);
  Mem_Free(job->masks);
  job->records = nullptr;
  job->masks = nullptr;
  pass->outOfMemory = true;
}

// Last step: the children's lists; the leaf's own list goes, its count stays.
void FinishSplit(T_BuildPass* pass, T_SplitJob* job) {
  T_MeshOctreeNode* leaf = MutableRecordOf(job->node);
  if (!MeshOctree_DistributeTriangles(job->node, job->masks)) {
    AbandonSplit(pass, job);
    return;
  }
  Mem_Free(job->masks);
  job->masks = nullptr;
  MeshOctree_FreeTriList(leaf);
  FillChildBoxes(job->records);
  leaf->children = job->records;
  // The parent's block now points early fetches at the new child boxes.
  if (void* parent = T_SubdivTreeOps<3>::GetParent(job->node)) {
    T_MeshOctreeNode* siblings = MutableRecordOf(parent)->children;
    T_ChildBoxes* parentBoxes = ChildBoxesOf(siblings);
    const auto index = leaf - siblings;
    parentBoxes->next[index] = ChildBoxesOf(job->records);
    parentBoxes->split[index] = 1;
  }
}

constexpr size_t kFacesPerTask = 1024;

// The overlap tests of one pass, cut into tasks of at most kFacesPerTask faces across all the
// leaves being split, so that one huge leaf keeps every thread busy as well as many small ones.
bool MarkAllOverlaps(const T_MeshOctree* octree, const T_SplitJob* jobs, size_t jobCount) {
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
      list[t++] = {&jobs[j], first, static_cast<int32_t>(std::min<int64_t>(count, first + int64_t{kFacesPerTask}))};
    }
  }
  ParallelFor(tasks, 1, [&](size_t i) { MarkOverlaps(octree, *list[i].job, list[i].first, list[i].end); });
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
    frontier->count = 0;
    return 0;
  }
  size_t jobCount = 0;
  for (size_t i = 0; i < frontier->count; ++i) {
    const T_MeshOctreeNode* leaf = RecordOf(frontier->nodes[i]);
    if (leaf->triCount > kMeshOctreeSplitThreshold && leaf->tris) jobs[jobCount++].node = frontier->nodes[i];
  }
  ParallelFor(jobCount, 16, [&](size_t j) { BeginSplit(pass, &jobs[j]); });
  if (!MarkAllOverlaps(pass->octree, jobs, jobCount)) {
    for (size_t j = 0; j < jobCount; ++j) {
      if (jobs[j].records) AbandonSplit(pass, &jobs[j]);
    }
  }
  ParallelFor(jobCount, 16, [&](size_t j) {
    if (jobs[j].records) FinishSplit(pass, &jobs[j]);
  });

  size_t split = 0;
  for (size_t j = 0; j < jobCount; ++j) split += jobs[j].records != nullptr;
  Mem_Free(frontier->nodes);
  frontier->nodes = static_cast<void**>(Mem_Alloc(8 * split * sizeof(void*)));
  frontier->count = 0;
  if (split > 0 && !frontier->nodes) pass->outOfMemory = true;
  if (frontier->nodes) {
    for (size_t j = 0; j < jobCount; ++j) {
      if (!jobs[j].records) continue;
      for (unsigned i = 0; i < 8; ++i) frontier->nodes[frontier->count++] = SubdivTree3D_GetChild(jobs[j].node, i);
    }
  }
  Mem_Free(jobs);
  return 8 * split;
}

// Root cube, root record listing every valid face mesh by mesh in face order, then the passes.
T_EngineStatus MeshOctree_Init(T_MeshOctree* octree, int passes) {
  MeshOctree_BoundingCube(octree, kMeshOctreeRootMargin);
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
  if (!complete) return kMeshOctreeStatusNoMemory;
  T_BuildPass pass{octree, false};
  T_Frontier frontier{static_cast<void**>(Mem_Alloc(sizeof(void*))), 1};
  if (!frontier.nodes) return passes > 0 ? kMeshOctreeStatusShallow : kStatusOk;
  frontier.nodes[0] = octree->root;
  for (int p = 0; p < passes && frontier.count > 0; ++p) MeshOctree_SplitLeaves(&pass, &frontier);
  Mem_Free(frontier.nodes);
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
  T_Ray3d ray;
  T_MeshOctreeFaceRef ignored;
  int levelLimit;
  // The ray for the float test of child boxes: per axis 1 / direction (kept finite), whether
  // it is negative, and the origin moved by the pad towards the near and the far box planes.
  float inverse[3];
  bool negative[3];
  float nearOrigin[3];
  float farOrigin[3];
};

// The float box test takes a box as met when the ray passes within this fraction of the
// scene's coordinate magnitude (cube, its corner and the ray origin): a hundred times the
// float rounding of boxes, ray and arithmetic, far less than the boxes' own growth.
constexpr double kFloatBoxPad = 1e-5;
// Stands in for 1 / 0 so that no 0 * infinity makes a NaN.
constexpr float kLargeInverse = 1e30f;

T_Cast MakeCast(const T_MeshOctree* octree, const T_Ray3d* ray, int32_t ignoredMesh, int32_t ignoredFace,
                int levelLimit, int normalize) {
  T_Cast cast{octree, *ray, {ignoredMesh, ignoredFace}, levelLimit, {}, {}, {}, {}};
  if (normalize) Vector3d_Normalize(&cast.ray.direction, &cast.ray.direction);
  const T_Vector3d& o = cast.ray.origin;
  const T_Vector3d& c = octree->cubeMin;
  const double magnitude = octree->cubeSize.x + std::fabs(c.x) + std::fabs(c.y) + std::fabs(c.z) + std::fabs(o.x) +
                           std::fabs(o.y) + std::fabs(o.z);
  const float pad = static_cast<float>(kFloatBoxPad * magnitude);
  const double* origin = &o.x;
  const double* direction = &cast.ray.direction.x;
  for (int a = 0; a < 3; ++a) {
    float inverse = static_cast<float>(1.0 / direction[a]);
    if (!(std::fabs(inverse) <= kLargeInverse)) inverse = std::copysign(kLargeInverse, inverse);
    cast.inverse[a] = inverse;
    cast.negative[a] = inverse < 0.0f;
    const float toNear = cast.negative[a] ? -pad : pad;
    cast.nearOrigin[a] = static_cast<float>(origin[a]) + toNear;
    cast.farOrigin[a] = static_cast<float>(origin[a]) - toNear;
  }
  return cast;
}

// Bit i set when the ray passes near child i's box (ahead of its origin). Conservative: every
// box that the ray meets is taken, as Ray3d_HitsBox would take it. Boxes that Ray3d_HitsBox
// takes besides (its three projections meet the box's, the ray does not) can never give a hit,
// since a hit counts only inside its box; so the hits are the same, found with far less work.
unsigned ChildrenNearRay(const T_Cast& cast, const T_ChildBoxes& boxes) {
  const float* nearPlane[3];
  const float* farPlane[3];
  for (int a = 0; a < 3; ++a) {
    nearPlane[a] = cast.negative[a] ? boxes.high[a] : boxes.low[a];
    farPlane[a] = cast.negative[a] ? boxes.low[a] : boxes.high[a];
  }
  // Four children at a time, in vector registers.
  using T_Float4 = float __attribute__((vector_size(16)));
  unsigned mask = 0;
  for (int half = 0; half < 8; half += 4) {
    T_Float4 enter = {0.0f, 0.0f, 0.0f, 0.0f};
    T_Float4 leave = {HUGE_VALF, HUGE_VALF, HUGE_VALF, HUGE_VALF};
    for (int a = 0; a < 3; ++a) {
      T_Float4 nearSide, farSide;
      std::memcpy(&nearSide, nearPlane[a] + half, sizeof nearSide);
      std::memcpy(&farSide, farPlane[a] + half, sizeof farSide);
      const T_Float4 t0 = (nearSide - cast.nearOrigin[a]) * cast.inverse[a];
      const T_Float4 t1 = (farSide - cast.farOrigin[a]) * cast.inverse[a];
      enter = enter < t0 ? t0 : enter;
      leave = t1 < leave ? t1 : leave;
    }
    const auto met = enter <= leave;
    for (int k = 0; k < 4; ++k) mask |= static_cast<unsigned>(met[k] != 0) << (half + k);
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

bool PointInNodeBox(const T_Vector3d& p, const T_MeshOctreeNode* record) {
  return record->boxMin.x <= p.x && p.x < record->boxMax.x && record->boxMin.y <= p.y &&
         p.y < record->boxMax.y && record->boxMin.z <= p.z && p.z < record->boxMax.z;
}

// Nearest acceptable hit among a leaf's faces; the ignored face is skipped here, so that a
// shadow ray leaving it still finds a blocker behind it in the same leaf.
bool RaycastLeaf(const T_Cast& cast, const T_MeshOctreeNode* record, T_CastHit* hit) {
  // The faces' inverse frames lie all over memory: ask for them all before testing any.
  for (int32_t j = 0; j < record->triCount; ++j) {
    const T_MeshOctreeFaceRef ref = record->tris[j];
    Prefetch(&cast.octree->meshes[ref.mesh].inverseFrames[ref.face], sizeof(T_Matrix4x4d));
  }
  double best = kMeshOctreeFarDistance;
  bool found = false;
  for (int32_t j = 0; j < record->triCount; ++j) {
    const T_MeshOctreeFaceRef ref = record->tris[j];
    if (ref.mesh == cast.ignored.mesh && ref.face == cast.ignored.face) continue;
    const T_MeshOctreeMesh& mesh = cast.octree->meshes[ref.mesh];
    double distance;
    T_Vector3d point;
    if (!MeshOctree_IntersectTriangle(&distance, &point, &cast.ray, &mesh.frames[ref.face],
                                      &mesh.inverseFrames[ref.face])) {
      continue;
    }
    if (distance >= kMeshOctreeMinHitDistance && distance < best) {
      best = distance;
      *hit = {ref, point, distance};
      found = true;
    }
  }
  return found;
}

struct T_ChildVisit {
  const T_MeshOctreeNode* record;
  double distanceSq;
};

// `level` is the node's level in the cell tree.
bool MeshOctree_RaycastNode(const T_Cast& cast, const T_MeshOctreeNode* record, int level, T_CastHit* hit) {
  if (!record->children) return RaycastLeaf(cast, record, hit);
  if (cast.levelLimit > 0 && level >= cast.levelLimit) return false;

  T_ChildVisit visits[8];
  int count = 0;
  const T_ChildBoxes& boxes = *ChildBoxesOf(record->children);
  for (unsigned mask = ChildrenNearRay(cast, boxes); mask != 0; mask &= mask - 1) {
    const int i = std::countr_zero(mask);
    const T_MeshOctreeNode* child = &record->children[i];
    // What the visit reads; fetched while the others are sorted in.
    __builtin_prefetch(&child->triCount);
    Prefetch(boxes.next[i], boxes.split[i] ? sizeof(T_ChildBoxes) : sizeof(T_MeshOctreeFaceRef) * 8);
    // Nearest box centre first; equal distances keep the child order.
    T_Vector3d centre;
    Vector3d_Set(&centre, boxes.centre[0][i], boxes.centre[1][i], boxes.centre[2][i]);
    const T_ChildVisit visit{child, Vector3d_DistanceSq(&cast.ray.origin, &centre)};
    int k = count++;
    for (; k > 0 && visits[k - 1].distanceSq > visit.distanceSq; --k) visits[k] = visits[k - 1];
    visits[k] = visit;
  }
  // A hit counts only inside the child's own box: one outside it lies in another child, which
  // decides on it in its turn. (The ignored face never comes up here: the leaves skip it.)
  for (int k = 0; k < count; ++k) {
    T_CastHit childHit;
    if (MeshOctree_RaycastNode(cast, visits[k].record, level + 1, &childHit) &&
        PointInNodeBox(childHit.point, visits[k].record)) {
      *hit = childHit;
      return true;
    }
  }
  return false;
}

}  // namespace

T_EngineStatus MeshOctree_Build(T_MeshOctree* out, const T_MeshOctreeInput* inputs, int32_t meshCount, int passes) {
  if (!out) return kStatusInvalid;
  *out = T_MeshOctree{};
  if (meshCount < 0 || (meshCount > 0 && !inputs)) return kStatusInvalid;
  for (int32_t m = 0; m < meshCount; ++m) {
    if (!InputIsConsistent(inputs[m])) return kStatusInvalid;
  }
  if (meshCount == 0) return kStatusOk;
  out->meshes = static_cast<T_MeshOctreeMesh*>(Mem_Calloc(static_cast<size_t>(meshCount), sizeof(T_MeshOctreeMesh)));
  if (!out->meshes) return kMeshOctreeStatusNoMemory;
  out->meshCount = meshCount;
  const bool meshesComplete = BuildMeshes(out, inputs);
  const T_EngineStatus tree = MeshOctree_Init(out, passes);
  return meshesComplete ? tree : kMeshOctreeStatusNoMemory;
}

int MeshOctree_IntersectTriangle(double* outDistance, T_Vector3d* outPoint, const T_Ray3d* ray,
                                 const T_Matrix4x4d* frame, const T_Matrix4x4d* inverseFrame) {
  // The ray in face coordinates (s, t, h): the direction transformed as a direction, the origin
  // as a point, exactly as Vector3d_TransformNormal and Vector3d_TransformCoord would, but
  // the height first so that most faces are rejected early.
  const T_Matrix4x4d& m = *inverseFrame;
  const T_Vector3d& o = ray->origin;
  const T_Vector3d& d = ray->direction;
  const double dh = d.x * m.m02 + d.y * m.m12 + d.z * m.m22;
  if (std::fabs(dh) < kMeshOctreeParallelLimit) return 0;
  const double w = o.x * m.m03 + o.y * m.m13 + o.z * m.m23 + m.m33;
  const double r = w == 0.0 ? Scalard_NaN() : 1.0 / w;
  const double oh = (o.x * m.m02 + o.y * m.m12 + o.z * m.m22 + m.m32) * r;
  // The plane lies behind the origin.
  if (dh * oh > 0.0) return 0;
  const double k = -oh / dh;
  const double os = (o.x * m.m00 + o.y * m.m10 + o.z * m.m20 + m.m30) * r;
  const double ot = (o.x * m.m01 + o.y * m.m11 + o.z * m.m21 + m.m31) * r;
  const double s = os + k * (d.x * m.m00 + d.y * m.m10 + d.z * m.m20);
  const double t = ot + k * (d.x * m.m01 + d.y * m.m11 + d.z * m.m21);
  if (t > 1.0 - s || t > 1.0 || s > 1.0 || s < 0.0 || t < 0.0) return 0;
  if (outDistance || outPoint) {
    T_Vector3d point;
    Vector3d_Set(&point, s, t, 0.0);
    Vector3d_TransformCoord(&point, &point, frame);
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
  if (!octree || !octree->root || !ray) return out;
  const T_Cast cast = MakeCast(octree, ray, ignoredMesh, ignoredFace, levelLimit, normalize);
  const T_MeshOctreeNode* root = RecordOf(octree->root);
  if (!RayHitsRootBox(cast, root)) return out;
  T_CastHit hit;
  if (!MeshOctree_RaycastNode(cast, root, 0, &hit)) return out;
  Vector2i_Init(out, hit.ref.mesh, hit.ref.face);
  if (outPoint) *outPoint = hit.point;
  if (outDistance) *outDistance = hit.distance;
  return out;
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
  for (int32_t m = 0; m < octree->meshCount; ++m) {
    Mem_Free(octree->meshes[m].frames);
    Mem_Free(octree->meshes[m].inverseFrames);
    Mem_Free(octree->meshes[m].valid);
  }
  Mem_Free(octree->meshes);
  *octree = T_MeshOctree{};
}
