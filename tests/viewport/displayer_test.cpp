/*
 * Checks the helpers shared by the viewport displayers: the header labels for view types and shade
 * styles, the tripod's screen end points, and Displayer_SyncCache. The cache test drives
 * Displayer_SyncCache through its release and build callbacks. Between syncs it moves, resizes,
 * deletes and finally drops the scene, then counts builds and releases. This shows that only
 * revision stamps and object order decide which entries are rebuilt.
 */
#include "viewport/displayer.h"

#include <gtest/gtest.h>

#include <string>

#include "scene/prim_flat.h"
#include "tests/viewport/viewport_fixture.h"

namespace {

std::u16string ViewLabel(int32_t type) {
  T_Viewport3DView view;
  view.SetViewType(type);
  char16_t text[kHeaderLabelCapacity];
  return Displayer_ViewLabel(&view, text);
}

// All flags are cleared with ~0 first, so the label reflects exactly the flags passed in.
std::u16string StyleLabel(int32_t style, int32_t flags) {
  T_Viewport3DView view;
  view.SetShadeStyle(style);
  view.ClearFlags(~0);
  view.SetFlags(flags);
  char16_t text[kHeaderLabelCapacity];
  return Displayer_StyleLabel(&view, text);
}

// Types outside 0..8, such as 9 and -1, fall back to "Perspective".
TEST(DisplayerLabels, ViewLabelsForEveryTypeAndUnknownOnes) {
  const struct {
    int32_t type;
    const char16_t* label;
  } cases[] = {{0, u"Perspective"}, {1, u"Orthographic"}, {2, u"Left"},        {3, u"Front"},
               {4, u"Bottom"},      {5, u"Right"},        {6, u"Back"},        {7, u"Top"},
               {8, u"Camera"},      {9, u"Perspective"},  {-1, u"Perspective"}};
  for (const auto& c : cases) EXPECT_EQ(ViewLabel(c.type), c.label) << c.type;
}

TEST(DisplayerLabels, StyleLabelsWithEverySuffixCombination) {
  const char16_t* const styles[] = {u"Flat_Color", u"Flat", u"Gouraud", u"Cartoon", u""};
  for (int32_t style = 0; style <= 4; ++style) {
    // All 16 values of the low four bits are tried. Only the normal, shaded and wireframe bits add
    // suffixes, always in that order, and the fourth bit adds none. Style 4 has an empty name.
    for (int32_t flags = 0; flags < 16; ++flags) {
      std::u16string expected = styles[style];
      if (flags & VIEWFLAG_NORMAL_MODE) expected += u" | Normal";
      if (flags & VIEWFLAG_SHADED) expected += u" | Shaded";
      if (flags & VIEWFLAG_WIREFRAME) expected += u" | Wireframe";
      EXPECT_EQ(StyleLabel(style, flags), expected) << style << " " << flags;
    }
  }
  EXPECT_EQ(StyleLabel(SHADE_GOURAUD, 6), u"Gouraud | Normal | Shaded");
  // An unknown style has no name, so the label starts with the separator.
  EXPECT_EQ(StyleLabel(-1, 7), u" | Normal | Shaded | Wireframe");
}

TEST(DisplayerTripod, EndPointsFollowTheCameraAxes) {
  T_Viewport3DView view;
  // Top view: camera x and y are world x and y, the z axis points at the viewer.
  SetUpView(&view, 300, 200, 300, 200, VIEW_TOP, 0, SHADE_GOURAUD);
  // In a 300 by 200 top view every segment starts at (50, 150), and the x and y axes run 40
  // pixels. The z axis points at the viewer, so it collapses to its start point.
  T_TripodSegment s[3];
  Displayer_Tripod(&view, s);
  for (const auto& seg : s) {
    EXPECT_EQ(seg.From.x, 50);
    EXPECT_EQ(seg.From.y, 150);
  }
  EXPECT_EQ(s[0].To.x, 90);
  EXPECT_EQ(s[0].To.y, 150);
  EXPECT_EQ(s[1].To.x, 50);
  EXPECT_EQ(s[1].To.y, 110);
  EXPECT_EQ(s[2].To.x, 50);
  EXPECT_EQ(s[2].To.y, 150);
  // Front view (camera on -Y): x to the right, z up; y points away.
  SetUpView(&view, 300, 200, 300, 200, VIEW_FRONT, 0, SHADE_GOURAUD);
  Displayer_Tripod(&view, s);
  EXPECT_EQ(s[0].To.x, 90);
  EXPECT_EQ(s[0].To.y, 150);
  EXPECT_EQ(s[2].To.x, 50);
  EXPECT_EQ(s[2].To.y, 110);
}

// Release checks the slot's own Built field; the added counter only marks that build ran.
struct CountingEntry : T_CacheSlot {
  int built = 0;
};

TEST(DisplayerCache, FollowsRevisionStampsOnly) {
  T_Scene3D scene;
  for (int i = 0; i < 3; ++i) AddPlane(&scene, 10.0f + i, 0.0f, {1, 1, 1, 1});
  std::vector<CountingEntry> cache;
  int released = 0;
  auto release = [&](CountingEntry& e) {
    if (e.Built) ++released;
    e = CountingEntry{};
  };
  auto build = [](CountingEntry& e, const T_Object3D&) { e.built = 1; };
  // The first sync builds all three entries and the second builds none, because no stamp changed.
  EXPECT_EQ(Displayer_SyncCache(cache, &scene, release, build), 3);
  EXPECT_EQ(Displayer_SyncCache(cache, &scene, release, build), 0);
  // Moving, rotating or scaling keeps every entry.
  scene.GetObject(1)->SetPosition({5, 6, 7});
  scene.GetObject(1)->SetRotation({30, 0, 0});
  scene.GetObject(1)->SetScale({2, 2, 2});
  EXPECT_EQ(Displayer_SyncCache(cache, &scene, release, build), 0);
  // A size change rebuilds that object only.
  static_cast<T_GeomPlane*>(scene.GetObject(1))->SetWidth(99.0f);
  EXPECT_EQ(Displayer_SyncCache(cache, &scene, release, build), 1);
  // Deleting object 0 moves the others down: both entries no longer match; the last is dropped.
  released = 0;
  scene.SetSelected(0);
  scene.DeleteSelected();
  // Only entries that were built count toward released, which is why three are counted here.
  EXPECT_EQ(Displayer_SyncCache(cache, &scene, release, build), 2);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(released, 3);
  // No scene releases everything.
  released = 0;
  // The null pointer is cast so that the scene-pointer overload is chosen.
  EXPECT_EQ(Displayer_SyncCache(cache, static_cast<const T_Scene3D*>(nullptr), release, build), 0);
  EXPECT_TRUE(cache.empty());
  EXPECT_EQ(released, 2);
}

}  // namespace
