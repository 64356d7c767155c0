#include "viewport/mouse_tool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "scene/view3d.h"

namespace {

// Records what the base class calls, with the click record the tool sees at that moment.
class RecordingTool final : public T_MouseTool {
 public:
  struct Call {
    std::string what;
    int count;
    T_Vector2d down;
  };
  using T_MouseTool::T_MouseTool;
  int OnClick(int count) override { return Note("click", count); }
  int OnDrag(int count) override { return Note("drag", count); }
  int OnCancel() override { return Note("cancel", GetClickCount()); }
  std::vector<Call> calls;

 private:
  int Note(const char* what, int count) {
    calls.push_back({what, count, GetDownMousePos()});
    return GetClickCount();
  }
};

// A straight-down view with one world unit per pixel: world (x, y) is panel pixel
// (250 + x, 250 - y) and device depth 0.5 - z / 2, so every step is exact in double.
T_Matrix4x4d GroundView() {
  return {1,   0,   0,    0,  //
          0,   -1,  0,    0,  //
          0,   0,   -0.5, 0,  //
          250, 250, 0.5,  1};
}

T_MouseRecord At(int x, int y, uint32_t width = 500, uint32_t height = 500) { return {x, y, width, height}; }

T_Viewport3DView MakeView(int32_t viewType) {
  T_Viewport3DView view;
  view.SetSizes(500, 500, 500, 500);
  view.SetViewType(viewType);
  return view;
}

T_Matrix4x4d WorldToScreen(const T_Viewport3DView& view) {
  T_Matrix4x4d m;
  return *view.GetWorldToScreenMatrix(&m);
}

T_Vector3d Project(const T_Matrix4x4d& m, T_Vector3d p) {
  Vector3d_TransformCoord(&p, &p, &m);
  return p;
}

TEST(MouseToolTest, StartsIdleWithUnitViewportAndDistances) {
  const T_MouseTool tool(nullptr);
  EXPECT_EQ(tool.GetClickCount(), 0);
  EXPECT_EQ(tool.GetViewportSize().x, 1.0);
  EXPECT_EQ(tool.GetViewportSize().y, 1.0);
  EXPECT_EQ(tool.GetDistance(), 1.0);
  EXPECT_EQ(tool.GetDownDistance(), 1.0);
}

TEST(MouseToolTest, ClicksCountPressThenEveryReleaseAndSaveAfterTheCall) {
  RecordingTool tool(nullptr);
  const T_Matrix4x4d m = GroundView();
  tool.MouseDown(At(260, 254), m);
  EXPECT_EQ(tool.GetDownMousePos().x, 260);
  EXPECT_EQ(tool.GetDownGroundPoint().x, 10.0);
  EXPECT_EQ(tool.GetDownGroundPoint().y, -4.0);
  tool.MouseUp(At(270, 250), m);
  tool.MouseMove(At(300, 200), m);
  tool.MouseDown(At(301, 201), m);  // the count is not 0: only an update
  tool.MouseUp(At(302, 202), m);
  tool.MouseMove(At(303, 203), m);
  tool.Reset();

  const std::vector<RecordingTool::Call> expected = {
      {"click", 1, {0, 0}},      // the first press sees the initial record
      {"click", 2, {260, 254}},  // the release sees the press
      {"drag", 2, {270, 250}},   // moving after the release
      {"click", 3, {270, 250}},  // the next release; the press between only updated
      {"drag", 3, {302, 202}},  {"cancel", 3, {302, 202}},  // cancel comes before the count returns to 0
  };
  ASSERT_EQ(tool.calls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tool.calls[i].what, expected[i].what);
    EXPECT_EQ(tool.calls[i].count, expected[i].count);
    EXPECT_EQ(tool.calls[i].down.x, expected[i].down.x);
    EXPECT_EQ(tool.calls[i].down.y, expected[i].down.y);
  }
  EXPECT_EQ(tool.GetClickCount(), 0);
  EXPECT_EQ(tool.GetMousePos().x, 303);
  EXPECT_EQ(tool.GetViewportSize().y, 500);
}

TEST(MouseToolTest, GroundPointUnderTheCursorInEveryViewThatSeesTheGround) {
  for (int32_t type : {VIEW_PERSPECTIVE, VIEW_ORTHOGRAPHIC, VIEW_TOP, VIEW_BOTTOM}) {
    SCOPED_TRACE(type);
    const T_Viewport3DView view = MakeView(type);
    const T_Matrix4x4d m = WorldToScreen(view);
    for (const auto& [x, y] : {std::pair{250, 250}, {10, 400}, {480, 260}}) {
      T_MouseTool tool(nullptr);
      tool.MouseMove(At(x, y), m);
      const T_Vector3d g = tool.GetGroundPoint();
      EXPECT_EQ(g.z, 0.0);
      const T_Vector3d back = Project(m, g);
      EXPECT_NEAR(back.x, x, 1e-6);
      EXPECT_NEAR(back.y, y, 1e-6);
      // The distance is measured from the near-plane point under the cursor.
      T_Matrix4x4d inverse;
      Matrix4x4d_Inverse(&inverse, nullptr, &m);
      const T_Vector3d nearPoint = Project(inverse, {double(x), double(y), 0.0});
      EXPECT_NEAR(tool.GetDistance(), Vector3d_Distance(&nearPoint, &g), 1e-9 * tool.GetDistance());
    }
  }
}

TEST(MouseToolTest, TopViewGroundPointIsTheUnprojectedCursor) {
  const T_Matrix4x4d m = WorldToScreen(MakeView(VIEW_TOP));
  T_Matrix4x4d inverse;
  Matrix4x4d_Inverse(&inverse, nullptr, &m);
  T_MouseTool tool(nullptr);
  tool.MouseMove(At(123, 321), m);
  const T_Vector3d p = Project(inverse, {123.0, 321.0, 0.0});
  EXPECT_DOUBLE_EQ(tool.GetGroundPoint().x, p.x);
  EXPECT_DOUBLE_EQ(tool.GetGroundPoint().y, p.y);
  EXPECT_EQ(tool.GetGroundPoint().z, 0.0);
}

TEST(MouseToolTest, RayParallelToTheGroundIsClampedFarAway) {
  // Screen (x, y, z) unprojects to world (−z, x, y): the cursor ray runs along world x.
  const T_Matrix4x4d m = {0, 0, -1, 0,  //
                          1, 0, 0,  0,  //
                          0, 1, 0,  0,  //
                          0, 0, 0,  1};
  struct Case {
    int y;
    double groundX;
  } cases[] = {{5, -1e10}, {-5, 1e10}};
  for (const Case& c : cases) {
    T_MouseTool tool(nullptr);
    tool.MouseMove(At(7, c.y), m);
    EXPECT_EQ(tool.GetGroundPoint().x, c.groundX);
    EXPECT_EQ(tool.GetGroundPoint().y, 7.0);
    EXPECT_TRUE(std::isfinite(tool.GetDistance()));
  }
}

TEST(MouseToolTest, DegenerateMatrixKeepsTheLastGoodValues) {
  T_MouseTool tool(nullptr);
  tool.MouseMove(At(260, 254), GroundView());
  const double distance = tool.GetDistance();
  const double height = tool.GetViewHeightAt(10.0);
  const T_Matrix4x4d zero{};
  tool.MouseMove(At(100, 100), zero);
  EXPECT_EQ(tool.GetMousePos().x, 100);
  EXPECT_EQ(tool.GetGroundPoint().x, 10.0);
  EXPECT_EQ(tool.GetGroundPoint().y, -4.0);
  EXPECT_EQ(tool.GetDistance(), distance);
  EXPECT_EQ(tool.GetViewHeightAt(10.0), height);
}

TEST(MouseToolTest, ViewHeightSpansTheRenderRectangleAtTheGivenDepth) {
  for (int32_t type : {VIEW_PERSPECTIVE, VIEW_ORTHOGRAPHIC, VIEW_FRONT}) {
    SCOPED_TRACE(type);
    const T_Viewport3DView view = MakeView(type);
    const T_Matrix4x4d m = WorldToScreen(view);
    T_MouseTool tool(nullptr);
    tool.MouseMove(At(0, 0, view.GetWidth(), view.GetHeight()), m);
    for (double depth : {50.0, 400.0}) {
      // Half the height above the centre point at that depth, square to the centre ray,
      // lies on the rectangle's top edge.
      T_Matrix4x4d inverse, camera;
      Matrix4x4d_Inverse(&inverse, nullptr, &m);
      view.GetCameraMatrix(&camera);
      const T_Vector3d nearC = Project(inverse, {250, 250, 0}), farC = Project(inverse, {250, 250, 1});
      T_Vector3d dir, centre;
      Vector3d_Direction(&dir, &nearC, &farC);
      Vector3d_PointAlong(&centre, &nearC, &dir, depth, 0);
      const double half = 0.5 * tool.GetViewHeightAt(depth);
      const T_Vector3d up{camera.m10, camera.m11, camera.m12};  // the camera's y axis
      const T_Vector3d top{centre.x + up.x * half, centre.y + up.y * half, centre.z + up.z * half};
      const T_Vector3d onScreen = Project(m, top);
      EXPECT_NEAR(onScreen.x, 250.0, 1e-6);
      EXPECT_NEAR(onScreen.y, 0.0, 1e-6);
    }
  }
}

TEST(MouseToolTest, PickDistanceGoesToTheSink) {
  static std::vector<double> seen;
  seen.clear();
  MouseTool_SetPickDistanceSink([](double d) { seen.push_back(d); });
  T_MouseTool tool(nullptr);
  tool.MouseMove(At(260, 254), GroundView());
  tool.MouseMove(At(1, 1), T_Matrix4x4d{});  // no usable ground point: nothing reported
  MouseTool_SetPickDistanceSink(nullptr);
  tool.MouseMove(At(250, 250), GroundView());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], 1.0);  // from the near point at z = 1 straight down
}

}  // namespace
