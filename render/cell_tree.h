#pragma once
// Subdivision trees: adaptive cell trees over the unit interval, square or cube. A node stands
// for a cell of edge 1 / 2^level, can be split once into 2, 4 or 8 equal children and carries
// one user-data pointer that it does not own. The mesh octree is built on the 3D tree; the 1D
// and 2D trees are the same template.
//
// Every operation takes a node handle: the address of the node's magic. Operations that return
// a status check the magic first; the accessors that return a value assume a valid handle.
// A tree may be read by many threads at once as long as nobody splits or frees it meanwhile.

#include <cstddef>
#include <cstdint>

#include "core/engine_object.h"

// Node magics, the dimension in the high half. A handle is turned back into its node through
// offsetof, whatever the low half says.
inline constexpr uint32_t kSubdivTree1DMagic = 0x0001001E;
inline constexpr uint32_t kSubdivTree2DMagic = 0x0002002A;
inline constexpr uint32_t kSubdivTree3DMagic = 0x0003003E;

inline constexpr unsigned kSubdivTreeMaxLevel = 31;

// Status codes besides kStatusOk and kStatusInvalid (null handle or wrong magic).
inline constexpr T_EngineStatus kSubdivStatusMaxLevel = -2;  // split or set level beyond 31
inline constexpr T_EngineStatus kSubdivStatusNotRoot = -3;   // destroy of a node with a parent
inline constexpr T_EngineStatus kSubdivStatusNoMemory = -4;  // split could not allocate children

template <int Dim> struct T_SubdivTreeNode {
  static constexpr int kChildCount = 1 << Dim;
  static constexpr uint32_t kMagic = Dim == 1   ? kSubdivTree1DMagic
                                     : Dim == 2 ? kSubdivTree2DMagic
                                                : kSubdivTree3DMagic;

  T_SubdivTreeNode* parent;    // null for a root
  T_SubdivTreeNode* children;  // owned: all children in one block, child i at children[i];
                               // null while a leaf
  void* userData;              // not owned
  uint32_t coords[Dim];        // cell coordinates at this level
  double cellSize;             // 1 / 2^level
  uint8_t level;               // 0 for a root, at most 31
  uint8_t childMask;           // one bit per present child (a pruned or freed child keeps its
                               // place in the block until its last sibling goes)
  uint32_t magic;              // the handle points here
};

using T_SubdivTree1D = T_SubdivTreeNode<1>;
using T_SubdivTree2D = T_SubdivTreeNode<2>;
using T_SubdivTree3D = T_SubdivTreeNode<3>;

// The operations of one tree, as static members so that cell_tree.cpp instantiates all of
// them for 1, 2 and 3 dimensions in one line each.
template <int Dim> struct T_SubdivTreeOps {
  using Node = T_SubdivTreeNode<Dim>;

  static Node* NodeOfHandle(void* handle) {
    return reinterpret_cast<Node*>(static_cast<char*>(handle) - offsetof(Node, magic));
  }
  static const Node* NodeOfHandle(const void* handle) {
    return reinterpret_cast<const Node*>(static_cast<const char*>(handle) - offsetof(Node, magic));
  }
  static void* HandleOfNode(Node* node) { return node ? &node->magic : nullptr; }

  // Accessors: no magic check (the hot path of the octree's ray casts).
  // Child i, taken modulo the child count, or null.
  static void* GetChild(const void* handle, unsigned i) {
    const Node* node = NodeOfHandle(handle);
    i &= Node::kChildCount - 1;
    return (node->childMask >> i) & 1 ? HandleOfNode(&node->children[i]) : nullptr;
  }
  static uint8_t GetChildMask(const void* handle) { return NodeOfHandle(handle)->childMask; }
  static void* GetData(const void* handle) { return NodeOfHandle(handle)->userData; }
  static uint8_t GetLevel(const void* handle) { return NodeOfHandle(handle)->level; }
  // The parent's handle, or null for a root.
  static void* GetParent(const void* handle) { return HandleOfNode(NodeOfHandle(handle)->parent); }
  static void GetCoords(const void* handle, uint32_t* out);
  static double GetCellSizeD(const void* handle);
  static float GetCellSize(const void* handle);
  // Cell corners and centre in root-cell coordinates, one value per axis: (coordinate + 0,
  // + 0.5 or + 1) * cell size. The float forms round the double result.
  static double* GetCellMinD(const void* handle, double* out);
  static double* GetCellCenterD(const void* handle, double* out);
  static double* GetCellMaxD(const void* handle, double* out);
  static float* GetCellMin(const void* handle, float* out);
  static float* GetCellCenter(const void* handle, float* out);
  static float* GetCellMax(const void* handle, float* out);
  // The deepest existing node containing the point, given in the node's own cell
  // coordinates ([0, 1) per axis).
  static void* LocateD(const void* handle, const double* point);
  static void* Locate(const void* handle, const float* point);

  // A new root (level 0, coordinates 0, cell size 1, no parent, no children); null when out
  // of memory. The block form returns the node itself; either is freed with Destroy.
  static Node* CreateNode(void* userData);
  static void* Create(void* userData);
  // Splits a leaf into its children, child i receiving childData[i] (null array: no data).
  // 0, also when already split (nothing changes); kSubdivStatusMaxLevel at level 31;
  // kSubdivStatusNoMemory when the children cannot be allocated (the node stays a leaf).
  static T_EngineStatus Split(void* handle, void* const* childData);
  static T_EngineStatus SetData(void* handle, void* userData);
  // Sets the level and the matching cell size; kSubdivStatusMaxLevel above 31.
  static T_EngineStatus SetLevel(void* handle, unsigned level);
  // Frees every child that is an unsplit leaf without user data and clears its mask bit.
  static T_EngineStatus Prune(void* handle);
  // Frees the node and all its descendants, children first. An inner node is first unhooked
  // from its parent, so that the parent never keeps a dangling child. Null: 0.
  static T_EngineStatus FreeNodes(void* handle);
  // Frees a whole tree from its root. Null: 0; kSubdivStatusNotRoot for an inner node.
  static T_EngineStatus Destroy(void* handle);
};

extern template struct T_SubdivTreeOps<1>;
extern template struct T_SubdivTreeOps<2>;
extern template struct T_SubdivTreeOps<3>;

// ---- The 3D tree under the names the octree uses ----

inline void* SubdivTree3D_Create(void* userData) { return T_SubdivTreeOps<3>::Create(userData); }
inline T_EngineStatus SubdivTree3D_Split(void* node, void* const* childData) {
  return T_SubdivTreeOps<3>::Split(node, childData);
}
inline void* SubdivTree3D_GetChild(const void* node, unsigned i) {
  return T_SubdivTreeOps<3>::GetChild(node, i);
}
inline uint8_t SubdivTree3D_GetChildMask(const void* node) { return T_SubdivTreeOps<3>::GetChildMask(node); }
inline T_EngineStatus SubdivTree3D_SetData(void* node, void* userData) {
  return T_SubdivTreeOps<3>::SetData(node, userData);
}
inline void* SubdivTree3D_GetData(const void* node) { return T_SubdivTreeOps<3>::GetData(node); }
inline uint8_t SubdivTree3D_GetLevel(const void* node) { return T_SubdivTreeOps<3>::GetLevel(node); }
inline double* SubdivTree3D_GetCellMinD(const void* node, double* out) {
  return T_SubdivTreeOps<3>::GetCellMinD(node, out);
}
inline double* SubdivTree3D_GetCellMaxD(const void* node, double* out) {
  return T_SubdivTreeOps<3>::GetCellMaxD(node, out);
}
inline float* SubdivTree3D_GetCellMin(const void* node, float* out) {
  return T_SubdivTreeOps<3>::GetCellMin(node, out);
}
inline float* SubdivTree3D_GetCellMax(const void* node, float* out) {
  return T_SubdivTreeOps<3>::GetCellMax(node, out);
}
inline T_EngineStatus SubdivTree3D_FreeNodes(void* node) { return T_SubdivTreeOps<3>::FreeNodes(node); }
inline T_EngineStatus SubdivTree3D_Destroy(void* root) { return T_SubdivTreeOps<3>::Destroy(root); }
