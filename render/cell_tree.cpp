/*
 * Implements the subdivision-tree operations for 1, 2 and 3 dimensions on nodes reached through
 * handles that point at their magic. Create allocates a root on its own, and Split gives a leaf
 * all its children in one block. FreeChild, Prune, FreeNodes and Destroy release nodes, and a
 * block is released with its last present child. Cell geometry comes from coordinates and cell
 * size, and point location walks down child by child from any node.
 */
#include "render/cell_tree.h"

#include <cmath>

namespace {

// True when the handle fails the object check against this dimension's magic; each operation that
// returns a status calls it before touching the node.
template <int Dim> bool IsInvalid(const void* handle) {
  return Obj_IsInvalid(handle, T_SubdivTreeNode<Dim>::kMagic) != 0;
}

// Sets only parent, data, cell size and magic; Split overwrites coordinates, level and cell size
// of each child afterwards.
template <int Dim> void InitNode(T_SubdivTreeNode<Dim>* node, T_SubdivTreeNode<Dim>* parent, void* userData) {
  node->parent = parent;
  node->userData = userData;
  node->cellSize = 1.0;
  node->magic = T_SubdivTreeNode<Dim>::kMagic;
}

template <int Dim> T_SubdivTreeNode<Dim>* NewNode(void* userData) {
  auto* node = static_cast<T_SubdivTreeNode<Dim>*>(Mem_Calloc(1, sizeof(T_SubdivTreeNode<Dim>)));
  if (node) InitNode<Dim>(node, nullptr, userData);
  return node;
}

// Frees everything below the node, which becomes a leaf; the depth is at most 32, so recursion
// is safe.
template <int Dim> void FreeDescendants(T_SubdivTreeNode<Dim>* node) {
  if (!node->children) return;
  for (int i = 0; i < T_SubdivTreeNode<Dim>::kChildCount; ++i) {
    if (!((node->childMask >> i) & 1)) continue;
    FreeDescendants(&node->children[i]);
    node->children[i].magic = 0;
  }
  Mem_Free(node->children);
  node->children = nullptr;
  node->childMask = 0;
}

// Frees child i with all below it; the block goes with the last child.
template <int Dim> void FreeChild(T_SubdivTreeNode<Dim>* node, unsigned i) {
  FreeDescendants(&node->children[i]);
  // Child i keeps its slot in the block while siblings remain, so its magic is cleared and a
  // status call on its old handle fails the magic check.
  node->children[i].magic = 0;
  node->childMask = static_cast<uint8_t>(node->childMask & ~(1u << i));
  // The block is released only when no bit is left, since the other children still live in it
  // until then.
  if (node->childMask == 0) {
    Mem_Free(node->children);
    node->children = nullptr;
  }
}

// (coordinate + offset) * cell size per axis.
template <int Dim> double* CellPoint(const void* handle, double offset, double* out) {
  const auto* node = T_SubdivTreeOps<Dim>::NodeOfHandle(handle);
  // Example: coordinate 3 at level 2 (cell size 0.25) gives 0.75 for the minimum, 0.875 for the
  // centre and 1.0 for the maximum.
  for (int a = 0; a < Dim; ++a) out[a] = (static_cast<double>(node->coords[a]) + offset) * node->cellSize;
  return out;
}

template <int Dim> float* CellPointF(const void* handle, double offset, float* out) {
  // Computed in double and rounded once per axis, so the float forms are the double results
  // rounded.
  double d[Dim];
  CellPoint<Dim>(handle, offset, d);
  for (int a = 0; a < Dim; ++a) out[a] = static_cast<float>(d[a]);
  return out;
}

// Walks down while the current node has the child holding the point; the point is kept in the
// current node's cell coordinates.
template <int Dim, typename Real> void* LocatePoint(const void* handle, const Real* point) {
  const auto* node = T_SubdivTreeOps<Dim>::NodeOfHandle(handle);
  Real p[Dim];
  for (int a = 0; a < Dim; ++a) p[a] = point[a];
  while (node->childMask != 0) {
    unsigned index = 0;
    for (int a = 0; a < Dim; ++a) {
      // Example: p = 0.75 sets bit a and becomes 0.5 (2p = 1.5) for the child; p = 0.3 leaves bit
      // a clear and becomes 0.6.
      if (p[a] >= Real(0.5)) index |= 1u << a;
      const Real twice = p[a] * Real(2);
      p[a] = twice - std::floor(twice);
    }
    // A pruned or freed child ends the walk, and the current node is returned as the deepest one
    // holding the point.
    if (!((node->childMask >> index) & 1)) break;
    node = &node->children[index];
  }
  // The handle of the node reached; the cast only drops const, as handles are returned non-const.
  return const_cast<uint32_t*>(&node->magic);
}

}  // namespace

template <int Dim> void T_SubdivTreeOps<Dim>::GetCoords(const void* handle, uint32_t* out) {
  const Node* node = NodeOfHandle(handle);
  for (int a = 0; a < Dim; ++a) out[a] = node->coords[a];
}

template <int Dim> double T_SubdivTreeOps<Dim>::GetCellSizeD(const void* handle) {
  return NodeOfHandle(handle)->cellSize;
}

template <int Dim> float T_SubdivTreeOps<Dim>::GetCellSize(const void* handle) {
  return static_cast<float>(NodeOfHandle(handle)->cellSize);
}

template <int Dim> double* T_SubdivTreeOps<Dim>::GetCellMinD(const void* handle, double* out) {
  return CellPoint<Dim>(handle, 0.0, out);
}
template <int Dim> double* T_SubdivTreeOps<Dim>::GetCellCenterD(const void* handle, double* out) {
  return CellPoint<Dim>(handle, 0.5, out);
}
template <int Dim> double* T_SubdivTreeOps<Dim>::GetCellMaxD(const void* handle, double* out) {
  return CellPoint<Dim>(handle, 1.0, out);
}
template <int Dim> float* T_SubdivTreeOps<Dim>::GetCellMin(const void* handle, float* out) {
  return CellPointF<Dim>(handle, 0.0, out);
}
template <int Dim> float* T_SubdivTreeOps<Dim>::GetCellCenter(const void* handle, float* out) {
  return CellPointF<Dim>(handle, 0.5, out);
}
template <int Dim> float* T_SubdivTreeOps<Dim>::GetCellMax(const void* handle, float* out) {
  return CellPointF<Dim>(handle, 1.0, out);
}

template <int Dim> void* T_SubdivTreeOps<Dim>::LocateD(const void* handle, const double* point) {
  return LocatePoint<Dim>(handle, point);
}
template <int Dim> void* T_SubdivTreeOps<Dim>::Locate(const void* handle, const float* point) {
  return LocatePoint<Dim>(handle, point);
}

template <int Dim> typename T_SubdivTreeOps<Dim>::Node* T_SubdivTreeOps<Dim>::CreateNode(void* userData) {
  return NewNode<Dim>(userData);
}

template <int Dim> void* T_SubdivTreeOps<Dim>::Create(void* userData) {
  return HandleOfNode(CreateNode(userData));
}

template <int Dim> T_EngineStatus T_SubdivTreeOps<Dim>::Split(void* handle, void* const* childData) {
  if (IsInvalid<Dim>(handle)) return kStatusInvalid;
  Node* node = NodeOfHandle(handle);
  // Its children would be at level 32, beyond kSubdivTreeMaxLevel.
  if (node->level >= kSubdivTreeMaxLevel) return kSubdivStatusMaxLevel;
  // Any present child counts as split, so a partly pruned node is not refilled.
  if (node->childMask != 0) return kStatusOk;
  // One block for all children: one allocation per split, and siblings side by side.
  auto* made = static_cast<Node*>(Mem_Calloc(Node::kChildCount, sizeof(Node)));
  if (!made) return kSubdivStatusNoMemory;
  for (int i = 0; i < Node::kChildCount; ++i) {
    InitNode<Dim>(&made[i], node, childData ? childData[i] : nullptr);
    // Bit a of the index selects the upper half along axis a.
    for (int a = 0; a < Dim; ++a) made[i].coords[a] = 2 * node->coords[a] + ((i >> a) & 1);
    // Example: in 2D, child i = 2 of a node at (3, 5) gets coordinates (6, 11) and lies one level
    // lower with half the edge.
    made[i].level = static_cast<uint8_t>(node->level + 1);
    made[i].cellSize = node->cellSize * 0.5;
  }
  node->children = made;
  // All bits set: 3, 15 or 255 for 1, 2 or 3 dimensions.
  node->childMask = static_cast<uint8_t>((1u << Node::kChildCount) - 1);
  return kStatusOk;
}

template <int Dim> T_EngineStatus T_SubdivTreeOps<Dim>::SetData(void* handle, void* userData) {
  if (IsInvalid<Dim>(handle)) return kStatusInvalid;
  NodeOfHandle(handle)->userData = userData;
  return kStatusOk;
}

template <int Dim> T_EngineStatus T_SubdivTreeOps<Dim>::SetLevel(void* handle, unsigned level) {
  if (IsInvalid<Dim>(handle)) return kStatusInvalid;
  if (level > kSubdivTreeMaxLevel) return kSubdivStatusMaxLevel;
  Node* node = NodeOfHandle(handle);
  node->level = static_cast<uint8_t>(level);
  // Example: level 3 gives cell size 0.125; coordinates, parent and children are left as they are.
  node->cellSize = std::ldexp(1.0, -static_cast<int>(level));
  return kStatusOk;
}

template <int Dim> T_EngineStatus T_SubdivTreeOps<Dim>::Prune(void* handle) {
  if (IsInvalid<Dim>(handle)) return kStatusInvalid;
  Node* node = NodeOfHandle(handle);
  // The mask is tested at the top of each pass because FreeChild releases the whole block when it
  // frees the last present child.
  for (unsigned i = 0; i < Node::kChildCount; ++i) {
    if (!((node->childMask >> i) & 1)) continue;
    const Node& child = node->children[i];
    // Only direct children are looked at; a child with children of its own or with data stays.
    if (child.childMask == 0 && !child.userData) FreeChild(node, i);
  }
  return kStatusOk;
}

template <int Dim> T_EngineStatus T_SubdivTreeOps<Dim>::FreeNodes(void* handle) {
  if (!handle) return kStatusOk;
  if (IsInvalid<Dim>(handle)) return kStatusInvalid;
  Node* node = NodeOfHandle(handle);
  if (Node* parent = node->parent) {
    // Siblings share one block, so the pointer difference is the child's index.
    FreeChild(parent, static_cast<unsigned>(node - parent->children));
    return kStatusOk;
  }
  // A root was allocated on its own by NewNode, so it is freed directly once its subtree is gone.
  FreeDescendants(node);
  node->magic = 0;
  Mem_Free(node);
  return kStatusOk;
}

template <int Dim> T_EngineStatus T_SubdivTreeOps<Dim>::Destroy(void* handle) {
  if (!handle) return kStatusOk;
  if (IsInvalid<Dim>(handle)) return kStatusInvalid;
  // Refused rather than freed, so Destroy never takes a single node out of its parent's block.
  if (NodeOfHandle(handle)->parent) return kSubdivStatusNotRoot;
  return FreeNodes(handle);
}

// Explicit instantiations matching the extern declarations in cell_tree.h, so each dimension's
// members are compiled here once.
template struct T_SubdivTreeOps<1>;
template struct T_SubdivTreeOps<2>;
template struct T_SubdivTreeOps<3>;
