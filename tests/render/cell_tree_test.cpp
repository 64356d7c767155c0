/*
 * Exercises the subdivision tree through its 3D C entry points and through the T_SubdivTreeOps
 * template in one, two and three dimensions. Each test creates a root, splits nodes or sets
 * levels, and reads back cells, masks, coordinates and data. Each test ends with Destroy on the
 * root, which also frees the nodes below it. Inner nodes go only through FreeNodes, which clears
 * the parent's link. Status codes are checked for refused handles and for the depth limit.
 */
#include "render/cell_tree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Tree3 = T_SubdivTreeOps<3>;

// Bounds of one node's cell within the root's unit cube, read as doubles.
struct Cell {
  double min[3];
  double max[3];
};

Cell CellOf(const void* node) {
  Cell c;
  SubdivTree3D_GetCellMinD(node, c.min);
  SubdivTree3D_GetCellMaxD(node, c.max);
  return c;
}

// Eight distinct user-data pointers.
struct ChildData {
  // Each pointer addresses its own slot of tags, so the eight values are distinct and a child's
  // data can be matched to its index by address alone.
  int tags[8] = {};
  void* pointers[8];
  ChildData() {
    for (int i = 0; i < 8; ++i) pointers[i] = &tags[i];
  }
};

TEST(SubdivTree3D, NewRootIsTheUnitCubeWithoutChildren) {
  int tag = 0;
  void* root = SubdivTree3D_Create(&tag);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(*static_cast<uint32_t*>(root), 0x0003003Eu);
  EXPECT_EQ(SubdivTree3D_GetLevel(root), 0);
  EXPECT_EQ(SubdivTree3D_GetChildMask(root), 0);
  EXPECT_EQ(SubdivTree3D_GetData(root), &tag);
  EXPECT_EQ(SubdivTree3D_GetChild(root, 3), nullptr);
  EXPECT_EQ(Tree3::GetParent(root), nullptr);
  EXPECT_EQ(Tree3::GetCellSizeD(root), 1.0);
  const Cell c = CellOf(root);
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(c.min[a], 0.0);
    EXPECT_EQ(c.max[a], 1.0);
  }
  EXPECT_EQ(SubdivTree3D_Destroy(root), kStatusOk);
}

TEST(SubdivTree3D, SplitMakesEightChildrenInIndexOrder) {
  void* root = SubdivTree3D_Create(nullptr);
  ChildData data;
  ASSERT_EQ(SubdivTree3D_Split(root, data.pointers), kStatusOk);
  EXPECT_EQ(SubdivTree3D_GetChildMask(root), 255);
  // Child i takes bit 0 of i as its x coordinate, bit 1 as y and bit 2 as z, so child 5 (binary
  // 101) sits at (1, 0, 1).
  for (unsigned i = 0; i < 8; ++i) {
    void* child = SubdivTree3D_GetChild(root, i);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(SubdivTree3D_GetData(child), data.pointers[i]);
    EXPECT_EQ(SubdivTree3D_GetLevel(child), 1);
    EXPECT_EQ(Tree3::GetParent(child), root);
    EXPECT_EQ(SubdivTree3D_GetChildMask(child), 0);
    uint32_t xyz[3];
    Tree3::GetCoords(child, xyz);
    EXPECT_EQ(xyz[0], i & 1);
    EXPECT_EQ(xyz[1], (i >> 1) & 1);
    EXPECT_EQ(xyz[2], (i >> 2) & 1);
  }
  // Child 5: upper half in x and z.
  void* child5 = SubdivTree3D_GetChild(root, 5);
  // At level 1 the edge is 2^-1. Child 5's cell runs from 0.5 to 1 in x and z and from 0 to 0.5 in
  // y, so its centre is (0.75, 0.25, 0.75).
  EXPECT_EQ(Tree3::GetCellSizeD(child5), 0.5);
  const Cell c = CellOf(child5);
  EXPECT_EQ(c.min[0], 0.5);
  EXPECT_EQ(c.min[1], 0.0);
  EXPECT_EQ(c.min[2], 0.5);
  EXPECT_EQ(c.max[0], 1.0);
  EXPECT_EQ(c.max[1], 0.5);
  EXPECT_EQ(c.max[2], 1.0);
  double centre[3];
  Tree3::GetCellCenterD(child5, centre);
  EXPECT_EQ(centre[0], 0.75);
  EXPECT_EQ(centre[1], 0.25);
  EXPECT_EQ(centre[2], 0.75);
  // The float getters give the same bounds, which are exact in float here.
  float fmin[3], fmax[3];
  SubdivTree3D_GetCellMin(child5, fmin);
  SubdivTree3D_GetCellMax(child5, fmax);
  EXPECT_EQ(fmin[0], 0.5f);
  EXPECT_EQ(fmax[1], 0.5f);
  // The index is taken modulo 8.
  EXPECT_EQ(SubdivTree3D_GetChild(root, 9), SubdivTree3D_GetChild(root, 1));
  EXPECT_EQ(SubdivTree3D_Destroy(root), kStatusOk);
}

TEST(SubdivTree3D, SplittingASplitNodeChangesNothing) {
  void* root = SubdivTree3D_Create(nullptr);
  ChildData first, second;
  ASSERT_EQ(SubdivTree3D_Split(root, first.pointers), kStatusOk);
  void* before[8];
  for (unsigned i = 0; i < 8; ++i) before[i] = SubdivTree3D_GetChild(root, i);
  // The second call still returns kStatusOk, but it keeps the first children and their data rather
  // than taking second's pointers.
  EXPECT_EQ(SubdivTree3D_Split(root, second.pointers), kStatusOk);
  for (unsigned i = 0; i < 8; ++i) {
    EXPECT_EQ(SubdivTree3D_GetChild(root, i), before[i]);
    EXPECT_EQ(SubdivTree3D_GetData(before[i]), first.pointers[i]);
  }
  SubdivTree3D_Destroy(root);
}

TEST(SubdivTree3D, SplitStopsAtLevel31) {
  void* root = SubdivTree3D_Create(nullptr);
  void* node = root;
  // Taking child 7 each time walks into the top corner. After 31 splits each coordinate is 2^31 -
  // 1 = 0x7FFFFFFF, the edge is 2^-31 and the cell's max stays 1.0.
  for (int level = 0; level < 31; ++level) {
    ASSERT_EQ(SubdivTree3D_Split(node, nullptr), kStatusOk);
    node = SubdivTree3D_GetChild(node, 7);
  }
  EXPECT_EQ(SubdivTree3D_GetLevel(node), 31);
  uint32_t xyz[3];
  Tree3::GetCoords(node, xyz);
  EXPECT_EQ(xyz[0], 0x7FFFFFFFu);
  EXPECT_EQ(Tree3::GetCellSizeD(node), 1.0 / 2147483648.0);
  double max[3];
  SubdivTree3D_GetCellMaxD(node, max);
  EXPECT_EQ(max[2], 1.0);
  // A node at level 31 refuses to split and stays a leaf.
  EXPECT_EQ(SubdivTree3D_Split(node, nullptr), kSubdivStatusMaxLevel);
  EXPECT_EQ(SubdivTree3D_GetChildMask(node), 0);
  EXPECT_EQ(SubdivTree3D_Destroy(root), kStatusOk);
}

TEST(SubdivTree3D, SetLevelSetsTheCellSize) {
  void* root = SubdivTree3D_Create(nullptr);
  // Level 3 gives an edge of 2^-3 = 0.125, in double and in float alike.
  EXPECT_EQ(Tree3::SetLevel(root, 3), kStatusOk);
  EXPECT_EQ(SubdivTree3D_GetLevel(root), 3);
  EXPECT_EQ(Tree3::GetCellSizeD(root), 0.125);
  EXPECT_EQ(Tree3::GetCellSize(root), 0.125f);
  // Levels stop at 31: 32 is refused, and a root set to 31 can no longer split.
  EXPECT_EQ(Tree3::SetLevel(root, 32), kSubdivStatusMaxLevel);
  EXPECT_EQ(Tree3::SetLevel(root, 31), kStatusOk);
  EXPECT_EQ(SubdivTree3D_Split(root, nullptr), kSubdivStatusMaxLevel);
  SubdivTree3D_Destroy(root);
}

TEST(SubdivTree3D, WrongHandlesAreRefused) {
  // A fake handle inside a zeroed buffer; its word differs by one from the word a 3D root starts
  // with, and every mutating call must refuse it.
  uint32_t notANode[40] = {};
  notANode[20] = 0x0003003F;
  void* bad = &notANode[20];
  EXPECT_EQ(SubdivTree3D_Split(bad, nullptr), kStatusInvalid);
  EXPECT_EQ(SubdivTree3D_SetData(bad, nullptr), kStatusInvalid);
  EXPECT_EQ(Tree3::Prune(bad), kStatusInvalid);
  EXPECT_EQ(Tree3::SetLevel(bad, 1), kStatusInvalid);
  EXPECT_EQ(SubdivTree3D_FreeNodes(bad), kStatusInvalid);
  EXPECT_EQ(SubdivTree3D_Destroy(bad), kStatusInvalid);
  // Null is refused by Split and SetData, but Destroy and FreeNodes accept it as an empty tree.
  EXPECT_EQ(SubdivTree3D_Split(nullptr, nullptr), kStatusInvalid);
  EXPECT_EQ(SubdivTree3D_SetData(nullptr, nullptr), kStatusInvalid);
  EXPECT_EQ(SubdivTree3D_Destroy(nullptr), kStatusOk);
  EXPECT_EQ(SubdivTree3D_FreeNodes(nullptr), kStatusOk);
  // A 2D node is not a 3D node.
  void* quad = T_SubdivTreeOps<2>::Create(nullptr);
  EXPECT_EQ(SubdivTree3D_Split(quad, nullptr), kStatusInvalid);
  EXPECT_EQ(SubdivTree3D_Destroy(quad), kStatusInvalid);
  EXPECT_EQ(T_SubdivTreeOps<2>::Destroy(quad), kStatusOk);
}

TEST(SubdivTree3D, DestroyRefusesInnerNodesAndFreeNodesUnhooksThem) {
  void* root = SubdivTree3D_Create(nullptr);
  ASSERT_EQ(SubdivTree3D_Split(root, nullptr), kStatusOk);
  void* child2 = SubdivTree3D_GetChild(root, 2);
  ASSERT_EQ(SubdivTree3D_Split(child2, nullptr), kStatusOk);
  // Destroy accepts only a root. On an inner node it returns kSubdivStatusNotRoot and leaves the
  // parent's link in place.
  EXPECT_EQ(SubdivTree3D_Destroy(child2), kSubdivStatusNotRoot);
  EXPECT_EQ(SubdivTree3D_GetChild(root, 2), child2);

  // Freeing a subtree clears the parent's link, so destroying the root later frees nothing twice.
  EXPECT_EQ(SubdivTree3D_FreeNodes(child2), kStatusOk);
  EXPECT_EQ(SubdivTree3D_GetChild(root, 2), nullptr);
  // Bit 2 of the mask belongs to child 2, so the mask drops from 255 to 251.
  EXPECT_EQ(SubdivTree3D_GetChildMask(root), 255 & ~4);
  EXPECT_EQ(SubdivTree3D_Destroy(root), kStatusOk);
}

TEST(SubdivTree3D, FreeingEveryChildMakesTheParentALeafAgain) {
  void* root = SubdivTree3D_Create(nullptr);
  ASSERT_EQ(SubdivTree3D_Split(root, nullptr), kStatusOk);
  // Child 3 gets children of its own, so the loop also frees a node that has a subtree.
  ASSERT_EQ(SubdivTree3D_Split(SubdivTree3D_GetChild(root, 3), nullptr), kStatusOk);
  for (unsigned i = 0; i < 8; ++i) {
    void* child = SubdivTree3D_GetChild(root, i);
    EXPECT_EQ(SubdivTree3D_FreeNodes(child), kStatusOk);
    EXPECT_EQ(SubdivTree3D_GetChild(root, i), nullptr);
    // After children 0..i are freed, bits 0..i are clear. For i = 2, (2 << 2) - 1 = 7 and the mask
    // is 255 & ~7 = 248; after i = 7 it is 0.
    EXPECT_EQ(SubdivTree3D_GetChildMask(root), 255u & ~((2u << i) - 1)) << i;
  }
  // A leaf once more: it splits afresh, with new children.
  ASSERT_EQ(SubdivTree3D_Split(root, nullptr), kStatusOk);
  EXPECT_EQ(SubdivTree3D_GetChildMask(root), 255);
  EXPECT_EQ(SubdivTree3D_GetLevel(SubdivTree3D_GetChild(root, 5)), 1);
  EXPECT_EQ(SubdivTree3D_Destroy(root), kStatusOk);
}

TEST(SubdivTree3D, PruneFreesOnlyEmptyUnsplitChildren) {
  void* root = SubdivTree3D_Create(nullptr);
  int tag = 0;
  // Only children 1 and 7 get non-null data.
  void* data[8] = {nullptr, &tag, nullptr, nullptr, nullptr, nullptr, nullptr, &tag};
  ASSERT_EQ(SubdivTree3D_Split(root, data), kStatusOk);
  ASSERT_EQ(SubdivTree3D_Split(SubdivTree3D_GetChild(root, 4), nullptr), kStatusOk);
  EXPECT_EQ(Tree3::Prune(root), kStatusOk);
  // Children 1 and 7 hold data, child 4 is split: they stay.
  EXPECT_EQ(SubdivTree3D_GetChildMask(root), (1 << 1) | (1 << 4) | (1 << 7));
  for (unsigned i = 0; i < 8; ++i) {
    EXPECT_EQ(SubdivTree3D_GetChild(root, i) != nullptr, i == 1 || i == 4 || i == 7) << i;
  }
  // Still split: a second split changes nothing.
  EXPECT_EQ(SubdivTree3D_Split(root, nullptr), kStatusOk);
  EXPECT_EQ(SubdivTree3D_GetChild(root, 0), nullptr);
  EXPECT_EQ(SubdivTree3D_Destroy(root), kStatusOk);
}

TEST(SubdivTree3D, LocateFindsTheDeepestNodeHoldingThePoint) {
  void* root = SubdivTree3D_Create(nullptr);
  ASSERT_EQ(SubdivTree3D_Split(root, nullptr), kStatusOk);
  void* c6 = SubdivTree3D_GetChild(root, 6);  // x low, y high, z high
  ASSERT_EQ(SubdivTree3D_Split(c6, nullptr), kStatusOk);
  void* c6_1 = SubdivTree3D_GetChild(c6, 1);  // x [0.25, 0.5), y [0.5, 0.75), z [0.5, 0.75)

  // Trace: at the root, x 0.3 < 0.5 while y 0.6 and z 0.7 are >= 0.5, which gives child 6. Within
  // child 6, x 0.3 >= 0.25 while y and z are below 0.75, which gives its child 1.
  const double inside[3] = {0.3, 0.6, 0.7};
  EXPECT_EQ(Tree3::LocateD(root, inside), c6_1);
  const float insideF[3] = {0.3f, 0.6f, 0.7f};
  EXPECT_EQ(Tree3::Locate(root, insideF), c6_1);
  const double elsewhere[3] = {0.9, 0.1, 0.2};
  // (0.9, 0.1, 0.2) has only x in the upper half, so the search ends at child 1, a leaf.
  EXPECT_EQ(Tree3::LocateD(root, elsewhere), SubdivTree3D_GetChild(root, 1));
  // Cell boundaries belong to the upper cell.
  const double boundary[3] = {0.5, 0.5, 0.5};
  // All three coordinates at 0.5 take the upper half, which gives index 7.
  EXPECT_EQ(Tree3::LocateD(root, boundary), SubdivTree3D_GetChild(root, 7));
  // Locate works in the given node's own cell coordinates.
  const double local[3] = {0.6, 0.1, 0.1};
  // (0.6, 0.1, 0.1) in c6's unit cell has only x in the upper half, so the result is again its
  // child 1.
  EXPECT_EQ(Tree3::LocateD(c6, local), c6_1);
  // Where a child was pruned away, the search ends at its parent.
  ASSERT_EQ(Tree3::Prune(root), kStatusOk);
  // Prune freed child 1, which had no data and no children, so the point now stops at the root; c6
  // stays because it is split.
  EXPECT_EQ(Tree3::LocateD(root, elsewhere), root);
  EXPECT_EQ(Tree3::LocateD(root, inside), c6_1);
  SubdivTree3D_Destroy(root);
}

TEST(SubdivTree, OneAndTwoDimensionsShareTheRules) {
  using Tree1 = T_SubdivTreeOps<1>;
  using Tree2 = T_SubdivTreeOps<2>;
  void* line = Tree1::Create(nullptr);
  void* square = Tree2::Create(nullptr);
  EXPECT_EQ(*static_cast<uint32_t*>(line), 0x0001001Eu);
  EXPECT_EQ(*static_cast<uint32_t*>(square), 0x0002002Au);
  ASSERT_EQ(Tree1::Split(line, nullptr), kStatusOk);
  ASSERT_EQ(Tree2::Split(square, nullptr), kStatusOk);
  EXPECT_EQ(Tree1::GetChildMask(line), 0x3);
  EXPECT_EQ(Tree2::GetChildMask(square), 0xF);
  // Child indices wrap by the child count: 3 mod 2 = 1 for the line, and 6 mod 4 = 2 for the
  // square.
  EXPECT_EQ(Tree1::GetChild(line, 3), Tree1::GetChild(line, 1));
  EXPECT_EQ(Tree2::GetChild(square, 6), Tree2::GetChild(square, 2));

  double lo[2], hi[2];
  // Index 2 sets bit 1 only, so the cell spans [0, 0.5] in x and [0.5, 1] in y.
  Tree2::GetCellMinD(Tree2::GetChild(square, 2), lo);  // x low, y high
  Tree2::GetCellMaxD(Tree2::GetChild(square, 2), hi);
  EXPECT_EQ(lo[0], 0.0);
  EXPECT_EQ(lo[1], 0.5);
  EXPECT_EQ(hi[0], 0.5);
  EXPECT_EQ(hi[1], 1.0);
  const double p = 0.75;
  // 0.75 lies in the upper half of the line, so the result is child 1.
  EXPECT_EQ(Tree1::LocateD(line, &p), Tree1::GetChild(line, 1));
  // The root-only rule of Destroy holds in one dimension too.
  EXPECT_EQ(Tree1::Destroy(Tree1::GetChild(line, 0)), kSubdivStatusNotRoot);
  EXPECT_EQ(Tree1::Destroy(line), kStatusOk);
  EXPECT_EQ(Tree2::Destroy(square), kStatusOk);
}

}  // namespace
