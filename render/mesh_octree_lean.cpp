// The lean build of the mesh octree: the copy that ray casts read, made straight from the
// faces with the very leaves of the pass-by-pass build, without their cell tree, node records
// and face lists.

#include <algorithm>
#include <atomic>
#include <bit>
#include <new>
#include <utility>
#include <vector>

#include "core/parallel.h"
#include "render/mesh_octree_internal.h"

using namespace mesh_octree_detail;

namespace {

// The same cast copy straight from the faces, without the cell tree, node records and face
// lists of the pass-by-pass build: every node's faces are split among its children exactly as
// the passes split them (same boxes, same overlap test, the parent's order), and a node is
// split exactly when a pass would split it: more faces than the threshold, below the last
// pass's level and the cell tree's deepest. The top levels are split breadth first, their
// overlap tests spread over the threads; then every subtree below them is built by one
// thread on its own, with scratch that grows per subtree, never per face. The node and list
// layout differs from the flattened pass-by-pass tree only in numbering, which no cast sees.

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
  auto* flat = static_cast<T_MeshOctreeFlat*>(Octree_Calloc(1, sizeof(T_MeshOctreeFlat)));
  if (!flat) return nullptr;
  try {
    size_t faces = 0;
    for (int32_t m = 0; m < octree->meshCount; ++m) faces += octree->meshes[m].faceCount;
    if (faces >= kNoSlot) throw std::bad_alloc();
    flat->meshFirst =
        static_cast<size_t*>(Octree_Alloc(static_cast<size_t>(octree->meshCount) * sizeof(size_t)));
    flat->faceSlot = static_cast<uint32_t*>(Octree_Alloc(std::max<size_t>(faces, 1) * sizeof(uint32_t)));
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
        Octree_Alloc(std::max<size_t>(count, 1) * sizeof(T_MeshOctreeFaceRef)));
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

}  // namespace

namespace mesh_octree_detail {

bool MeshOctree_LeanInit(T_MeshOctree* octree, int passes) {
  auto* root = static_cast<T_MeshOctreeNode*>(Octree_Calloc(1, sizeof(T_MeshOctreeNode)));
  if (!root) return false;
  const int64_t count = ValidFaceCount(octree);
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

}  // namespace mesh_octree_detail
