/*
 * Exercises the viewport creation tools by playing scripted mouse gestures through a top-down
 * ground matrix and checking what they leave in the scene: sizes, positions, names, selection,
 * materials and tool state. Mouse turns ground coordinates into pixel records and sends them with
 * a world-to-screen matrix to MouseDown, MouseMove and MouseUp. Gestures pairs each tool's factory
 * with its click sequence and a size check. Further tests cover objects appearing at press or
 * release, right-click cancel at each step, Reset, objects deleted behind the tool, detaching,
 * non-finite input, a missing scene and perspective height.
 */
#include "viewport/creation_tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scene/plane_light.h"
#include "scene/prim_cone.h"
#include "scene/prim_flat.h"
#include "scene/prim_round.h"
#include "scene/scene3d.h"
#include "scene/view3d.h"

namespace {

// Straight down, one world unit per pixel: world (x, y) is panel pixel (250 + x, 250 - y),
// every step exact in double; the render rectangle is 500 pixels high, so the view height
// is 500 units at any depth.
const T_Matrix4x4d kGround = {1,   0,   0,    0,  //
                              0,   -1,  0,    0,  //
                              0,   0,   -0.5, 0,  //
                              250, 250, 0.5,  1};

// Drives a tool with the mouse; positions are ground coordinates unless said otherwise.
struct Mouse {
  // Held by reference, so the tool must outlive the Mouse.
  T_MouseTool& tool;
  // Defaults to the exact top-down view; the perspective test passes a camera's matrix instead.
  T_Matrix4x4d matrix = kGround;

  // The last two fields give a 500×500 render rectangle; the non-finite test shows the fourth is
  // its height.
  static T_MouseRecord Pixel(int px, int py) { return {px, py, 500, 500}; }
  // Worked: ground (10, −4) is pixel (260, 254).
  static T_MouseRecord Ground(int x, int y) { return Pixel(250 + x, 250 - y); }
  void Press(int x, int y) { tool.MouseDown(Ground(x, y), matrix); }
  void Release(int x, int y) { tool.MouseUp(Ground(x, y), matrix); }
  // The comma operator runs press then release at one spot.
  void Click(int x, int y) { Press(x, y), Release(x, y); }
  void Move(int x, int y) { tool.MouseMove(Ground(x, y), matrix); }
  void MovePixel(int px, int py) { tool.MouseMove(Pixel(px, py), matrix); }
  void ClickPixel(int px, int py) {
    tool.MouseDown(Pixel(px, py), matrix), tool.MouseUp(Pixel(px, py), matrix);
  }
};

template <class T> T* Last(const T_Scene3D& scene) {
  // Null when the last object is of another type, which the callers assert against.
  return dynamic_cast<T*>(scene.GetObject(scene.GetObjectCount() - 1));
}

T_Vector3f Position(const T_Object3D* object) {
  T_Vector3f p;
  object->GetPosition(&p);
  return p;
}

TEST(CreationToolsTest, PlaneSpansFromTheClickToTheCursor) {
  T_Scene3D scene;
  T_Tool_CreatePlane tool(&scene);
  Mouse mouse{tool};
  // The first click fixes one corner; the move stretches the plane and the second click finishes
  // it.
  mouse.Click(0, 0);
  mouse.Move(10, -4);
  mouse.Click(10, -4);
  ASSERT_EQ(scene.GetObjectCount(), 1);
  auto* plane = Last<T_GeomPlane>(scene);
  ASSERT_NE(plane, nullptr);
  EXPECT_EQ(plane->GetWidth(), 10.0f);
  EXPECT_EQ(plane->GetLength(), 4.0f);
  EXPECT_EQ(Position(plane).x, 5.0f);
  // Worked: corners (0, 0) and (10, −4) give a width of 10, a length of 4 and the centre (5, −2).
  EXPECT_EQ(Position(plane).y, -2.0f);
  EXPECT_EQ(Position(plane).z, 0.0f);
  EXPECT_EQ(plane->GetName(), u"Plane");
  EXPECT_EQ(tool.GetClickCount(), 0);
  EXPECT_TRUE(tool.IsIdle());
  EXPECT_EQ(tool.GetToolKind(), TYPECAT_GEOMETRY);
  // A finished object stays, selected; later moves leave it alone.
  mouse.Move(40, 40);
  EXPECT_EQ(plane->GetWidth(), 10.0f);
  // The new plane, at index 0, is the selection.
  EXPECT_EQ(scene.GetSelected(), 0);
}

// One full gesture per tool, with the sizes it leaves.
struct Gesture {
  const char* name;
  std::function<T_Tool_Create_Base*(T_Scene3D*)> make;
  std::function<void(Mouse&)> play;
  std::function<void(const T_Object3D*)> check;
};

std::vector<Gesture> Gestures() {
  return {
      {"Box", [](T_Scene3D* s) { return new T_Tool_CreateBox(s); },
       [](Mouse& m) {
         // Base corners (−2, 3) and (6, −1) give 8 by 4 around (2, 1); the second click lands at
         // pixel (256, 251).
         m.Click(-2, 3), m.Move(6, -1), m.Click(6, -1);  // base
         // Pixel 201 is 50 rows above the base click at 251.
         m.MovePixel(256, 201);                          // 50 pixels up
         m.ClickPixel(256, 201);
       },
       [](const T_Object3D* o) {
         auto* box = dynamic_cast<const T_GeomBox*>(o);
         ASSERT_NE(box, nullptr);
         EXPECT_EQ(box->GetWidth1(), 8.0f);
         EXPECT_EQ(box->GetLength1(), 4.0f);
         EXPECT_EQ(box->GetHeight(), 50.0f);  // a tenth of the 500-unit view height
         EXPECT_EQ(box->GetForceBox(), 1);
         EXPECT_EQ(Position(box).x, 2.0f);
         EXPECT_EQ(Position(box).y, 1.0f);
       }},
      {"Pyramid", [](T_Scene3D* s) { return new T_Tool_CreatePyramid(s); },
       [](Mouse& m) {
         m.Click(0, 0), m.Move(10, -4), m.Click(10, -4);
         // The base ended at pixel (260, 254); 10 rows up gives a height of 10.
         m.MovePixel(260, 244), m.ClickPixel(260, 244);  // height 10
         // From the height click, 2 pixels right and 3 up widen the top from 10×4 to 12×7.
         m.MovePixel(262, 241), m.ClickPixel(262, 241);  // top 2 wider, 3 longer
       },
       [](const T_Object3D* o) {
         auto* pyramid = dynamic_cast<const T_GeomPyramid*>(o);
         ASSERT_NE(pyramid, nullptr);
         EXPECT_EQ(pyramid->GetWidth1(), 10.0f);
         EXPECT_EQ(pyramid->GetLength1(), 4.0f);
         EXPECT_EQ(pyramid->GetHeight(), 10.0f);
         EXPECT_EQ(pyramid->GetForceBox(), 0);
         EXPECT_EQ(pyramid->GetWidth2(), 12.0f);
         EXPECT_EQ(pyramid->GetLength2(), 7.0f);
       }},
      {"Circle", [](T_Scene3D* s) { return new T_Tool_CreateCircle(s); },
       [](Mouse& m) { m.Click(3, 4), m.Move(6, 8), m.Click(6, 8); },
       [](const T_Object3D* o) {
         auto* circle = dynamic_cast<const T_GeomCircle*>(o);
         ASSERT_NE(circle, nullptr);
         EXPECT_EQ(circle->GetRadius(), 5.0f);
         EXPECT_EQ(circle->GetSides(), 32u);
         EXPECT_EQ(Position(circle).x, 3.0f);
         EXPECT_EQ(Position(circle).y, 4.0f);
       }},
      {"Cylinder", [](T_Scene3D* s) { return new T_Tool_CreateCylinder(s); },
       [](Mouse& m) {
         m.Click(0, 0), m.Move(3, 4), m.Click(3, 4);
         // The base edge is at pixel (253, 246); pixel 266 is 20 rows lower.
         m.MovePixel(253, 266), m.ClickPixel(253, 266);  // 20 pixels down
       },
       [](const T_Object3D* o) {
         auto* cylinder = dynamic_cast<const T_GeomCylinder*>(o);
         ASSERT_NE(cylinder, nullptr);
         EXPECT_EQ(cylinder->GetRadius1(), 5.0f);
         EXPECT_EQ(cylinder->GetHeight(), -20.0f);  // heights keep their sign
         EXPECT_EQ(cylinder->GetSides(), 32u);
         EXPECT_EQ(cylinder->GetForceCylinder(), 1);
       }},
      {"Cone", [](T_Scene3D* s) { return new T_Tool_CreateCone(s); },
       [](Mouse& m) {
         m.Click(0, 0), m.Move(6, 8), m.Click(6, 8);
         // The base edge is at pixel (256, 242); 12 rows up gives 12.
         m.MovePixel(256, 230), m.ClickPixel(256, 230);  // height 12
         // 7 rows down from the height click shrinks the top radius from 10 to 3.
         m.MovePixel(256, 237), m.ClickPixel(256, 237);  // top radius 7 smaller
       },
       [](const T_Object3D* o) {
         auto* cone = dynamic_cast<const T_GeomCone*>(o);
         ASSERT_NE(cone, nullptr);
         EXPECT_EQ(cone->GetRadius1(), 10.0f);
         EXPECT_EQ(cone->GetHeight(), 12.0f);
         EXPECT_EQ(cone->GetForceCylinder(), 0);
         EXPECT_EQ(cone->GetRadius2(), 3.0f);
       }},
      {"Sphere", [](T_Scene3D* s) { return new T_Tool_CreateSphere(s); },
       [](Mouse& m) { m.Click(-1, -1), m.Move(-1, 6), m.Click(-1, 6); },
       [](const T_Object3D* o) {
         auto* sphere = dynamic_cast<const T_GeomSphere*>(o);
         ASSERT_NE(sphere, nullptr);
         EXPECT_EQ(sphere->GetRadius(), 7.0f);
         EXPECT_EQ(sphere->GetSegments(), 32u);
         EXPECT_EQ(Position(sphere).y, -1.0f);
       }},
      {"Torus", [](T_Scene3D* s) { return new T_Tool_CreateTorus(s); },
       [](Mouse& m) {
         m.Click(0, 0), m.Move(10, 0), m.Click(10, 0);
         m.Move(13, 0), m.Click(13, 0);  // the tube reaches 3 beyond the ring
       },
       [](const T_Object3D* o) {
         auto* torus = dynamic_cast<const T_GeomTorus*>(o);
         ASSERT_NE(torus, nullptr);
         EXPECT_EQ(torus->GetRadius1(), 10.0f);
         EXPECT_EQ(torus->GetRadius2(), 3.0f);
         EXPECT_EQ(torus->GetSegments(), 48u);
         EXPECT_EQ(torus->GetSides(), 24u);
       }},
      {"PlaneLight", [](T_Scene3D* s) { return new T_Tool_CreateLightPlane(s); },
       [](Mouse& m) { m.Click(4, 4), m.Move(0, 1), m.Click(0, 1); },
       [](const T_Object3D* o) {
         auto* light = dynamic_cast<const T_LightPlane*>(o);
         ASSERT_NE(light, nullptr);
         EXPECT_EQ(light->GetWidth(), 4.0f);
         EXPECT_EQ(light->GetLength(), 3.0f);
         EXPECT_EQ(Position(light).x, 2.0f);
         EXPECT_EQ(Position(light).y, 2.5f);
       }},
  };
}

TEST(CreationToolsTest, EveryToolBuildsItsObjectSelectedWithAMaterialOfItsOwn) {
  T_Scene3D scene;
  std::vector<int> materials;
  // All tools share one scene, so every object is checked as it lands last.
  for (const Gesture& g : Gestures()) {
    SCOPED_TRACE(g.name);
    std::unique_ptr<T_Tool_Create_Base> tool(g.make(&scene));
    Mouse mouse{*tool};
    g.play(mouse);
    const int index = scene.GetObjectCount() - 1;
    const T_Object3D* object = scene.GetObject(index);
    ASSERT_NE(object, nullptr);
    // Names are ASCII, so each char widens directly to one char16_t.
    EXPECT_EQ(object->GetName(), std::u16string(g.name, g.name + std::char_traits<char>::length(g.name)));
    g.check(object);
    EXPECT_EQ(scene.GetSelected(), index);
    // Each object takes the newest material, never index 0.
    EXPECT_EQ(object->MaterialIndex, scene.GetMaterialCount() - 1);
    EXPECT_NE(object->MaterialIndex, 0);
    materials.push_back(object->MaterialIndex);
    EXPECT_EQ(tool->GetClickCount(), 0);
    EXPECT_TRUE(tool->IsIdle());
    EXPECT_EQ(tool->GetToolKind(), std::string(g.name) == "PlaneLight" ? TYPECAT_LIGHT : TYPECAT_GEOMETRY);
  }
  EXPECT_EQ(scene.GetObjectCount(), 8);
  // Neighbouring tools never share a material.
  for (size_t i = 1; i < materials.size(); ++i) EXPECT_NE(materials[i], materials[i - 1]);
}

TEST(CreationToolsTest, CircleAndSphereAppearAtTheReleaseOthersAtThePress) {
  struct Case {
    std::function<T_Tool_Create_Base*(T_Scene3D*)> make;
    int afterPress;
  } cases[] = {
      {[](T_Scene3D* s) { return new T_Tool_CreateCircle(s); }, 0},
      {[](T_Scene3D* s) { return new T_Tool_CreateSphere(s); }, 0},
      {[](T_Scene3D* s) { return new T_Tool_CreatePlane(s); }, 1},
      {[](T_Scene3D* s) { return new T_Tool_CreateTorus(s); }, 1},
  };
  for (const Case& c : cases) {
    T_Scene3D scene;
    std::unique_ptr<T_Tool_Create_Base> tool(c.make(&scene));
    Mouse mouse{*tool};
    mouse.Press(1, 1);
    // Circle and sphere add nothing on press and the tool stays idle; plane and torus create their
    // object at once.
    EXPECT_EQ(scene.GetObjectCount(), c.afterPress);
    EXPECT_EQ(tool->IsIdle(), c.afterPress == 0);
    mouse.Release(2, 3);
    ASSERT_EQ(scene.GetObjectCount(), 1);
    // Made at the press, or where the release happened.
    EXPECT_EQ(Position(scene.GetObject(0)).x, c.afterPress ? 1.0f : 2.0f);
  }
}

// A right click in the middle of a shape deletes it; the tool counts on and its next guard
// (or finish) step brings it back to idle, ready to start afresh.
TEST(CreationToolsTest, RightClickCancelAtEveryStepResetsAtTheNextRelease) {
  struct Case {
    const char* name;
    std::function<T_Tool_Create_Base*(T_Scene3D*)> make;
    int steps;  // click steps that have an object
  } cases[] = {
      {"box", [](T_Scene3D* s) { return new T_Tool_CreateBox(s); }, 3},
      {"pyramid", [](T_Scene3D* s) { return new T_Tool_CreatePyramid(s); }, 4},
      {"cone", [](T_Scene3D* s) { return new T_Tool_CreateCone(s); }, 4},
  };
  for (const Case& c : cases) {
    for (int step = 1; step <= c.steps; ++step) {
      SCOPED_TRACE(std::string(c.name) + " step " + std::to_string(step));
      T_Scene3D scene;
      // The second argument passed is 0.
      scene.AddObject(new T_GeomPlane(1, 1), 0);  // something of the user's, kept throughout
      std::unique_ptr<T_Tool_Create_Base> tool(c.make(&scene));
      Mouse mouse{*tool};
      mouse.Press(0, 0);
      // For step 1 the loop is empty; otherwise each release advances the count and the move lands
      // off the release spot.
      for (int k = 2; k <= step; ++k) mouse.Release(k, -k), mouse.Move(k + 1, -k);
      ASSERT_EQ(tool->GetClickCount(), step);
      // Only the tool's one object is added beside the user's plane.
      ASSERT_EQ(scene.GetObjectCount(), 2);
      scene.SetSelected(0);  // the user picked their own object meanwhile

      tool->DeleteObject();  // the right-button cancel
      EXPECT_EQ(scene.GetObjectCount(), 1);
      EXPECT_NE(dynamic_cast<T_GeomPlane*>(scene.GetObject(0)), nullptr);
      // The user's selection survives the deletion.
      EXPECT_EQ(scene.GetSelected(), 0);
      EXPECT_TRUE(tool->IsIdle());
      EXPECT_EQ(tool->GetClickCount(), step);
      // Drags do nothing now; the next release is a guard or finish step.
      mouse.Move(50, 50);
      mouse.Release(50, 50);
      // The stale count is cleared by this release without any object being made.
      EXPECT_EQ(tool->GetClickCount(), 0);
      EXPECT_EQ(scene.GetObjectCount(), 1);
      // And the next click starts a new object.
      mouse.Press(5, 5);
      EXPECT_EQ(scene.GetObjectCount(), 2);
      // The new object is appended at index 1 and selected.
      EXPECT_EQ(scene.GetSelected(), 1);
    }
  }
}

TEST(CreationToolsTest, ResetDeletesOnlyTheToolsOwnObject) {
  T_Scene3D scene;
  T_Tool_CreateBox tool(&scene);
  Mouse mouse{tool};
  mouse.Click(0, 0);
  // The plane is added after the box, so the box sits at index 0 and the plane at index 1.
  scene.AddObject(new T_GeomPlane(1, 1), 0);  // added after the box
  scene.SetSelected(1);
  tool.Reset();
  ASSERT_EQ(scene.GetObjectCount(), 1);
  EXPECT_NE(dynamic_cast<T_GeomPlane*>(scene.GetObject(0)), nullptr);
  // Deleting index 0 shifts the plane down, and the selection follows it.
  EXPECT_EQ(scene.GetSelected(), 0);  // the plane moved down and stays selected
  EXPECT_EQ(tool.GetClickCount(), 0);
}

TEST(CreationToolsTest, ObjectDeletedElsewhereIsDroppedUntouched) {
  T_Scene3D scene;
  T_Tool_CreateCone tool(&scene);
  Mouse mouse{tool};
  mouse.Click(0, 0);
  mouse.Move(3, 4);
  // The tool had selected its cone, so this deletes the tool's own object.
  scene.DeleteSelected();  // the Delete key
  EXPECT_TRUE(tool.IsIdle());
  mouse.Move(6, 8);  // would write into a freed cone (the sanitizer watches)
  mouse.Click(6, 8);
  // The click after the deletion only clears the count and adds nothing.
  EXPECT_EQ(tool.GetClickCount(), 0);
  EXPECT_EQ(scene.GetObjectCount(), 0);
  // With the tool already detached, Reset finds nothing to delete.
  tool.Reset();
  EXPECT_EQ(scene.GetObjectCount(), 0);
}

TEST(CreationToolsTest, AttachNullLeavesTheObjectInTheScene) {
  T_Scene3D scene;
  T_Tool_CreateSphere tool(&scene);
  Mouse mouse{tool};
  mouse.Click(0, 0);
  // Detaching leaves the sphere in the scene but out of the tool's reach.
  tool.AttachObject(nullptr);
  EXPECT_TRUE(tool.IsIdle());
  mouse.Move(5, 0);
  // The move no longer changes the sphere, so its radius stays at the press value of 0.
  EXPECT_EQ(Last<T_GeomSphere>(scene)->GetRadius(), 0.0f);
  tool.Reset();
  EXPECT_EQ(scene.GetObjectCount(), 1);
}

TEST(CreationToolsTest, NothingThatIsNotFiniteReachesTheObject) {
  T_Scene3D scene;
  T_Tool_CreatePyramid tool(&scene);
  Mouse mouse{tool};
  mouse.Click(0, 0), mouse.Move(10, -4), mouse.Click(10, -4);
  const T_Matrix4x4d zero{};
  // A view that cannot be inverted, and a render rectangle with no height.
  tool.MouseMove({0, 0, 500, 500}, zero);
  tool.MouseMove({250, 100, 500, 0}, kGround);
  // With the default matrix and a 500-pixel rectangle, this click takes the tool past the height
  // step.
  mouse.ClickPixel(250, 100);
  tool.MouseMove({250, 100, 500, 0}, kGround);
  auto* pyramid = Last<T_GeomPyramid>(scene);
  for (float v : {pyramid->GetWidth1(), pyramid->GetLength1(), pyramid->GetWidth2(), pyramid->GetLength2(),
                  pyramid->GetHeight()}) {
    EXPECT_TRUE(std::isfinite(v));
  }
  // The base width set before the bad input stays at 10.
  EXPECT_EQ(pyramid->GetWidth1(), 10.0f);
  T_Vector3f p = Position(pyramid);
  EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

TEST(CreationToolsTest, WithoutASceneNothingIsMade) {
  // With no scene, the tool has nowhere to put what it makes.
  T_Tool_CreatePlane tool(nullptr);  // the leak checker watches for an object made for nobody
  Mouse mouse{tool};
  mouse.Click(0, 0);
  mouse.Move(5, 5);
  mouse.Click(5, 5);
  EXPECT_TRUE(tool.IsIdle());
  EXPECT_EQ(tool.GetClickCount(), 0);
}

TEST(CreationToolsTest, PerspectiveBoxHeightIsATenthOfTheViewHeightFor50Of500Pixels) {
  T_Scene3D scene;
  T_Viewport3DView view;
  // A 500×500 perspective view gives a real camera matrix in place of kGround.
  view.SetSizes(500, 500, 500, 500);
  T_Matrix4x4d m;
  view.GetWorldToScreenMatrix(&m);
  T_Tool_CreateBox tool(&scene);
  Mouse mouse{tool, m};
  mouse.ClickPixel(200, 300), mouse.MovePixel(300, 320), mouse.ClickPixel(300, 320);
  // 50 pixels up from the base click, a tenth of the 500-pixel rectangle.
  mouse.MovePixel(300, 270);
  // The expected height is a tenth of the view height at the depth of the first click.
  const double expected = tool.GetViewHeightAt(tool.GetDownDistance()) / 10.0;
  EXPECT_GT(expected, 0.0);
  EXPECT_FLOAT_EQ(Last<T_GeomBox>(scene)->GetHeight(), static_cast<float>(expected));
}

}  // namespace
