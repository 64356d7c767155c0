// The geometry properties window: one rollout per object kind, spinners writing through the
// objects' setters, the light's check box and colour field, and what it does when the
// selection is gone or of another kind.

#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/geometry_form.h"
#include "scene/fixed_mesh.h"
#include "scene/plane_light.h"
#include "scene/prim_cone.h"
#include "scene/prim_flat.h"
#include "scene/prim_round.h"
#include "scene/scene3d.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/spinner_input.h"
#include "tests/support/widgets_test_main.h"
#include "ui/color_browser.h"
#include "ui/rollout.h"
#include "ui/spinner.h"

namespace {

class GeometryFormTest : public testing::Test {
 protected:
  void SetUp() override {
    MainScene = &scene;
    form = new TForm_Object3D_Properties;
  }
  void TearDown() override {
    delete form;
    MainScene = nullptr;
  }
  // Adds the object, selects it and refreshes the window, as the main window does.
  template <class T> T* Select(T* object) {
    const int index = scene.AddObject(object, scene.AddMaterial());
    scene.SetSelected(index);
    form->Refresh();
    return object;
  }
  QString Caption() const {
    return form->Rollouts.empty() ? QString() : form->Rollouts[0]->TitleBar->Caption();
  }
  // A left click on the light's colour field.
  void ClickLightColour() { QTest::mouseClick(form->LightColorPanel, Qt::LeftButton, {}, QPoint(5, 5)); }
  QStringList LabelTexts() const {
    QStringList texts;
    for (QLabel* label : form->Labels) texts << label->text();
    return texts;
  }

  T_Scene3D scene;
  TForm_Object3D_Properties* form = nullptr;
  ScriptedDialogs dialogs;
};

TEST_F(GeometryFormTest, EachKindGetsItsRolloutSpinnersAndLabels) {
  struct Case {
    T_Object3D* object;
    const char* caption;
    QStringList labels;
    int checkBoxes;
  };
  const Case cases[] = {
      {new T_GeomPlane(10, 20), "Plane Properties", {"Width: ", "Length: "}, 0},
      {new T_GeomCircle(5, 12), "Circle Properties", {"Radius: ", "Sides: "}, 0},
      {new T_GeomSphere(5, 12), "Sphere Properties", {"Radius: ", "Segments: "}, 0},
      {new T_GeomCone(5, 2, 10, 12), "Cone Properties", {"Radius1: ", "Radius2: ", "Height: ", "Sides: "}, 1},
      {new T_GeomCylinder(5, 5, 10, 12), "Cylinder Properties", {"Radius: ", "Height: ", "Sides: "}, 0},
      {new T_GeomTorus(10, 2, 0, 12, 8),
       "Torus Properties",
       {"Radius1: ", "Radius2: ", "Rotation: ", "Segments: ", "Sides: "},
       0},
      {new T_GeomBox(10, 10, 10, 10, 10), "Cube Properties", {"Width: ", "Length: ", "Height: "}, 0},
      {new T_GeomPyramid(10, 10, 0, 0, 10),
       "Pyramid Properties",
       {"Width1: ", "Length1: ", "Width2: ", "Length2: ", "Height: "},
       0},
      {new T_LightPlane(10, 10),
       "PlaneLight Properties",
       {"Multiplier: ", "Width: ", "Length: ", "W_Samples: ", "L_Samples: ", "Patterns: ", "Color: "},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    Select(c.object);
    ASSERT_EQ(form->Rollouts.size(), 1u);
    EXPECT_EQ(Caption(), c.caption);
    EXPECT_EQ(LabelTexts(), c.labels);
    EXPECT_EQ(int(form->CheckBoxes.size()), c.checkBoxes);
    // Spinners stand at left 175, 150 wide, with their labels 15 pixels above them.
    for (size_t i = 0; i < form->Spinners.size(); ++i) {
      EXPECT_EQ(form->Spinners[i]->x(), 175);
      EXPECT_EQ(form->Spinners[i]->width(), 150);
      EXPECT_EQ(form->Labels[i]->y(), form->Spinners[i]->y() - 15);
    }
    EXPECT_EQ(form->ControlsReady, 1);
  }
}

TEST_F(GeometryFormTest, SpinnersWriteThroughTheObjectsSetters) {
  auto* box = Select(new T_GeomBox(10, 10, 10, 10, 10));
  spinner_input::TypeAndEnter(form->Spinners[0], "12.5");
  EXPECT_FLOAT_EQ(box->GetWidth1(), 12.5f);
  spinner_input::TypeAndEnter(form->Spinners[2], "-3");
  EXPECT_FLOAT_EQ(box->GetHeight(), -3.0f);

  auto* cylinder = Select(new T_GeomCylinder(5, 5, 10, 12));
  ASSERT_EQ(form->Spinners.size(), 3u);
  spinner_input::TypeAndEnter(form->Spinners[0], "4");
  EXPECT_FLOAT_EQ(cylinder->GetRadius1(), 4.0f);

  auto* light = Select(new T_LightPlane(10, 10));
  spinner_input::TypeAndEnter(form->Spinners[0], "2.5");
  EXPECT_DOUBLE_EQ(light->GetMultiplier(), 2.5);
  spinner_input::TypeAndEnter(form->Spinners[3], "7");
  EXPECT_EQ(light->GetWidthSamples(), 7);
}

TEST_F(GeometryFormTest, IntegerSpinnersRoundAndClampTypedCounts) {
  auto* cone = Select(new T_GeomCone(5, 2, 10, 12));
  TUISpinnerVCL* sides = form->Spinners[3];
  spinner_input::TypeAndEnter(sides, "7.6");
  EXPECT_EQ(cone->GetSides(), 8u);
  spinner_input::TypeAndEnter(sides, "2");
  EXPECT_EQ(sides->GetValue(), 3.0);
  EXPECT_EQ(cone->GetSides(), 3u);
}

// What the user leaves alone is not written, so a parameter a spinner shows rounded to its
// ticks or clamped to its range keeps its stored value: Enter on the text the spinner shows, a
// cancelled pick of the light colour (which the field shows only to 8 bits). A value the user
// gives that the parameter already holds is not written again: the mesh is not built anew.
TEST_F(GeometryFormTest, WhatTheUserLeavesAsShownIsNotWritten) {
  auto* sphere = Select(new T_GeomSphere(1.234567f, 12));
  const uint64_t stamp = sphere->Revision;
  TUISpinnerVCL* radius = form->Spinners[0];
  QTest::keyClick(radius->Edit, Qt::Key_Return);
  spinner_input::TypeAndEnter(form->Spinners[1], "12");
  EXPECT_EQ(sphere->GetRadius(), 1.234567f);
  EXPECT_EQ(sphere->GetSegments(), 12u);
  EXPECT_EQ(sphere->Revision, stamp);
  spinner_input::TypeAndEnter(radius, "2");
  EXPECT_EQ(sphere->GetRadius(), 2.0f);

  auto* light = Select(new T_LightPlane(10, 10));
  light->SetColor(0.3, 0.123456, 0.9);
  form->Refresh();
  dialogs.onModal = [](QWidget*) { return 0; };
  ClickLightColour();
  ASSERT_EQ(dialogs.modals.size(), 1u);
  double rgb[3];
  light->GetColor(rgb);
  EXPECT_EQ(rgb[0], 0.3);
  EXPECT_EQ(rgb[1], 0.123456);
  EXPECT_EQ(rgb[2], 0.9);
}

// What the user types, clicks or picks is written even when it is what the control shows of a
// stored value it can show only rounded or clamped.
TEST_F(GeometryFormTest, AChoiceOfWhatTheControlShowsIsWritten) {
  struct Case {
    const char* what;
    std::function<void()> act;
    float radius;
    uint32_t segments;
  };
  const Case cases[] = {
      {"radius typed as shown",
       [this] {
         EXPECT_EQ(form->Spinners[0]->Edit->text(), "1.23457");
         spinner_input::TypeAndEnter(form->Spinners[0], "1.23457");
       },
       1.23457f, 200},
      {"segments typed at the maximum shown",
       [this] { spinner_input::TypeAndEnter(form->Spinners[1], "100"); }, 1.234567f, 100},
      {"segments stepped up at the maximum shown",
       [this] { spinner_input::Click(form->Spinners[1]->UpArrow); }, 1.234567f, 100},
  };
  for (const Case& c : cases) {
    auto* sphere = Select(new T_GeomSphere(1.234567f, 200));
    c.act();
    EXPECT_EQ(sphere->GetRadius(), c.radius) << c.what;
    EXPECT_EQ(sphere->GetSegments(), c.segments) << c.what;
  }

  // The light colour shown, confirmed with Ok in the browser: the field's bytes raised to 2.2.
  auto* light = Select(new T_LightPlane(10, 10));
  light->SetColor(0.3, 0.123456, 0.9);
  form->Refresh();
  dialogs.onModal = [](QWidget* window) {
    auto* browser = static_cast<TRUIVCL_ColorBrowser_D*>(window);
    browser->OnOkCancelClick(&browser->buttonOk);
    return 0;
  };
  ClickLightColour();
  const QColor shown = form->LightColorPanel->Color();
  double rgb[3];
  light->GetColor(rgb);
  EXPECT_DOUBLE_EQ(rgb[0], std::pow(shown.red() / 255.0, 2.2));
  EXPECT_DOUBLE_EQ(rgb[1], std::pow(shown.green() / 255.0, 2.2));
  EXPECT_DOUBLE_EQ(rgb[2], std::pow(shown.blue() / 255.0, 2.2));
}

TEST_F(GeometryFormTest, CheckBoxesSetTheFlags) {
  auto* cone = Select(new T_GeomCone(5, 2, 10, 12));
  form->CheckBoxes[0]->click();
  EXPECT_NE(cone->GetForceCylinder(), 0);
  auto* light = Select(new T_LightPlane(10, 10));
  const int enabled = light->IsEnabled();
  form->CheckBoxes[0]->click();
  EXPECT_NE(light->IsEnabled(), enabled);
}

TEST_F(GeometryFormTest, MergedMeshShowsAnEmptyWindow) {
  Select(new T_GeomFixedMesh);
  ASSERT_NE(form->Floater, nullptr);
  EXPECT_TRUE(form->Rollouts.empty());
  EXPECT_TRUE(form->Spinners.empty());
}

TEST_F(GeometryFormTest, WithoutASelectionTheRolloutStaysAndChangesNothing) {
  auto* plane = Select(new T_GeomPlane(10, 20));
  const float width = plane->GetWidth();
  scene.SetSelected(-1);
  form->Refresh();
  ASSERT_EQ(Caption(), "Plane Properties");
  spinner_input::TypeAndEnter(form->Spinners[0], "99");
  EXPECT_EQ(plane->GetWidth(), width);
}

TEST_F(GeometryFormTest, ASelectionOfAnotherKindIsNeverWrittenThroughStaleControls) {
  Select(new T_GeomPlane(10, 20));
  auto* sphere = new T_GeomSphere(5, 12);
  const int index = scene.AddObject(sphere, 0);
  scene.SetSelected(index);  // no refresh: the window still shows the plane's controls
  const float radius = sphere->GetRadius();
  spinner_input::TypeAndEnter(form->Spinners[0], "42");
  EXPECT_EQ(sphere->GetRadius(), radius);
}

TEST_F(GeometryFormTest, LightColourIsPickedWithGammaAndStoredLinear) {
  auto* light = Select(new T_LightPlane(10, 10));
  light->SetColor(1, 1, 1);
  form->Refresh();
  ASSERT_NE(form->LightColorPanel, nullptr);
  EXPECT_EQ(form->LightColorPanel->Color(), QColor(255, 255, 255));

  // The browser is "closed" with a mid grey as shown colour 0.5 (linear 0.5^2.2).
  dialogs.onModal = [](QWidget* window) {
    auto* browser = dynamic_cast<TRUIVCL_ColorBrowser*>(window);
    EXPECT_NE(browser, nullptr);
    const float linear = std::pow(0.5f, 2.2f);
    const float rgba[4] = {linear, linear, linear, 1.0f};
    if (browser) browser->SetColor(rgba);
    return 1;
  };
  ClickLightColour();
  ASSERT_EQ(dialogs.modals.size(), 1u);

  // The field shows the picked colour as bytes; the light stores those bytes raised to 2.2.
  const QColor shown = form->LightColorPanel->Color();
  EXPECT_NEAR(shown.red(), 127.5, 0.5);
  EXPECT_EQ(shown.green(), shown.red());
  double rgb[3];
  light->GetColor(rgb);
  EXPECT_DOUBLE_EQ(rgb[0], std::pow(shown.red() / 255.0, 2.2));
  EXPECT_DOUBLE_EQ(rgb[2], std::pow(shown.blue() / 255.0, 2.2));
}

}  // namespace
