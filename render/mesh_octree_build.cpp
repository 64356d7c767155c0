// The pass-by-pass build of the mesh octree: each face's frame, the root cube, and the passes
// that split every leaf of more than eight faces one level deeper, over the cell tree and its
// node records. Then the copy that ray casts read is made from the tree (the lean build makes
// it straight from the faces instead), and the octree is freed here too.

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/parallel.h"
#include "render/mesh_octree_internal.h"

using namespace mesh_octree_detail;

namespace {

T_AllocFailures OctreeFailures;

}  // namespace

namespace mesh_octree_detail {

void* Octree_Alloc(size_t size) { return OctreeFailures.Fails() ? nullptr : Mem_Alloc(size); }

void* Octree_Calloc(size_t count, size_t size) {
  return OctreeFailures.Fails() ? nullptr : Mem_Calloc(count, size);
}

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

int64_t ValidFaceCount(const T_MeshOctree* octree) {
  int64_t count = 0;
  for (int32_t m = 0; m < octree->meshCount; ++m) {
    const T_MeshOctreeMesh& mesh = octree->meshes[m];
    for (uint32_t f = 0; f < mesh.faceCount; ++f) count += mesh.valid[f];
  }
  return count;
}

}  // namespace mesh_octree_detail

namespace {

bool IsFinite(const T_Vector3f& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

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
    mesh.frames = static_cast<T_Matrix4x4d*>(Octree_Alloc(in.faceCount * sizeof(T_Matrix4x4d)));
    mesh.valid = static_cast<uint8_t*>(Octree_Calloc(in.faceCount, 1));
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

T_MeshOctreeFaceRef* MeshOctree_AllocTriList(int32_t count) {
  return static_cast<T_MeshOctreeFaceRef*>(
      Octree_Alloc(static_cast<size_t>(count) * sizeof(T_MeshOctreeFaceRef)));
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

// ---- The passes ----

T_FaceCorners* AllocCorners(int32_t count) {
  return static_cast<T_FaceCorners*>(Octree_Alloc(static_cast<size_t>(count) * sizeof(T_FaceCorners)));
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
  return static_cast<T_MeshOctreeNode*>(Octree_Calloc(8, sizeof(T_MeshOctreeNode)));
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
  auto* list = static_cast<T_Task*>(Octree_Alloc(tasks * sizeof(T_Task)));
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
  auto* jobs = static_cast<T_SplitJob*>(Octree_Calloc(frontier->count, sizeof(T_SplitJob)));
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
  auto* masks = static_cast<uint8_t*>(Octree_Alloc(std::max<size_t>(faceCount, 1)));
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
  frontier->nodes = static_cast<void**>(Octree_Alloc(8 * split * sizeof(void*)));
  frontier->corners = static_cast<T_FaceCorners**>(Octree_Alloc(8 * split * sizeof(T_FaceCorners*)));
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

// Once the casts have their copy: the records and lists below the root, the root's own list
// and the root's children in the cell tree. The root stays, with its box and count.
void FreeBuildTree(T_MeshOctree* octree) {
  T_MeshOctreeNode* root = MutableRecordOf(octree->root);
  if (root->children) {
    for (unsigned i = 0; i < 8; ++i) SubdivTree3D_FreeNodes(SubdivTree3D_GetChild(octree->root, i));
  }
  MeshOctree_FreeNodes(root);
}

// Root cube, root record listing every valid face mesh by mesh in face order, the passes, and
// the flattened tree for the ray casts.
T_EngineStatus MeshOctree_Init(T_MeshOctree* octree, int passes) {
  MeshOctree_BoundingCube(octree, kMeshOctreeRootMargin);
  // Memory short for the lean build: the pass-by-pass one degrades more gently (shallower).
  if (!(octree->buildFlags & kMeshOctreeKeepBuildTree) && MeshOctree_LeanInit(octree, passes))
    return kStatusOk;
  auto* root = static_cast<T_MeshOctreeNode*>(Octree_Calloc(1, sizeof(T_MeshOctreeNode)));
  if (!root) return kMeshOctreeStatusNoMemory;
  const int64_t count = ValidFaceCount(octree);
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
    T_Frontier frontier{static_cast<void**>(Octree_Alloc(sizeof(void*))),
                        static_cast<T_FaceCorners**>(Octree_Alloc(sizeof(T_FaceCorners*))), 0};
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
      static_cast<T_MeshOctreeMesh*>(Octree_Calloc(static_cast<size_t>(meshCount), sizeof(T_MeshOctreeMesh)));
  if (!out->meshes) return kMeshOctreeStatusNoMemory;
  out->meshCount = meshCount;
  const bool meshesComplete = BuildMeshes(out, inputs);
  const T_EngineStatus tree = MeshOctree_Init(out, passes);
  return meshesComplete ? tree : kMeshOctreeStatusNoMemory;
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

int64_t MeshOctree_SetDebugAllocFailures(int64_t skip, int64_t count) {
  return OctreeFailures.Set(skip, count);
}
