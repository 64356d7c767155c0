// The copy of the mesh octree that ray casts read: its storage, the flattening of the
// pass-by-pass build's node records into it, the walk's records of the split nodes with the
// table of the cells' boxes, and what reads it back for the tracer and for tests (inverse
// frames, leaves).

#include <algorithm>
#include <vector>

#include <sys/mman.h>

#include "core/parallel.h"
#include "render/mesh_octree_internal.h"

using namespace mesh_octree_detail;

namespace {

struct T_FlatBuilder {
  T_MeshOctreeFlat* flat;
  const size_t* meshFirst;        // per mesh: its first face in faceSlot
  uint32_t* faceSlot;             // per face of every mesh: its record in flat->faces, or kNoSlot
  T_MeshOctreeFaceRef* slotFace;  // per record: its face
  uint32_t nodeCount;
  size_t listCount;
  uint32_t faceCount;
};

// Asks the system for large pages under a big array that ray casts read at random, so that
// they do not wait on address translation as well; a hint, nothing depends on it.
void AdviseLargePages(void* p, size_t size) {
  constexpr uintptr_t kLargePage = uintptr_t{1} << 21;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(p) + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~(kLargePage - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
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

// The deepest split node's level below `index` (at `level`).
int DeepestSplit(const T_MeshOctreeFlat* flat, uint32_t index, int level) {
  const T_FlatNode& node = flat->nodes[index];
  int deepest = level;
  const unsigned splits = static_cast<unsigned>(std::popcount(static_cast<unsigned>(node.split)));
  for (unsigned k = 0; k < splits; ++k)
    deepest = std::max(deepest, DeepestSplit(flat, node.firstSplit + k, level + 1));
  return deepest;
}

}  // namespace

namespace mesh_octree_detail {

void* AllocLines(size_t size, void** storage) {
  *storage = Octree_Alloc(std::max<size_t>(size, 1) + kLineBytes);
  if (!*storage) return nullptr;
  AdviseLargePages(*storage, size + kLineBytes);
  const auto address = reinterpret_cast<uintptr_t>(*storage);
  return reinterpret_cast<void*>((address + kLineBytes - 1) & ~(kLineBytes - 1));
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
  auto* flat = static_cast<T_MeshOctreeFlat*>(Octree_Calloc(1, sizeof(T_MeshOctreeFlat)));
  if (!flat) return nullptr;
  flat->meshFirst =
      static_cast<size_t*>(Octree_Alloc(static_cast<size_t>(octree->meshCount) * sizeof(size_t)));
  flat->faceSlot = static_cast<uint32_t*>(Octree_Alloc(std::max<size_t>(faces, 1) * sizeof(uint32_t)));
  auto* slotFace = static_cast<T_MeshOctreeFaceRef*>(
      Octree_Alloc(std::max<size_t>(faces, 1) * sizeof(T_MeshOctreeFaceRef)));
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
        Octree_Alloc(std::max<size_t>(count, 1) * sizeof(T_MeshOctreeFaceRef)));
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

}  // namespace mesh_octree_detail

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
