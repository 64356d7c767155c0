#include "app/transform_tool_form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/app_state.h"
#include "app/main_form.h"
#include "platform/key_filter.h"
#include "platform/keys.h"
#include "scene/prim_flat.h"
#include "scene/scene3d.h"
#include "tests/support/spinner_input.h"
#include "tests/support/widgets_test_main.h"

namespace {

using spinner_input::Click;
using spinner_input::PressAndDrag;
using spinner_input::Release;
using spinner_input::TypeAndEnter;

enum Spinner {
  kPosX = 0,
  kMoveX = 3,
  kRotX = 6,
  kRotateY = 10,
  kScaleX = 12,
  kScaleZ = 14,
  kFactorX = 15,
  kFactorZ = 17,
};

class TransformToolTest : public testing::Test {
 protected:
  TransformToolTest() {
    keys::ClearAll();
    qApp->installEventFilter(&filter);
    MainScene = &scene;
    form.show();
  }
  ~TransformToolTest() override {
    MainScene = nullptr;
    qApp->removeEventFilter(&filter);
  }

  T_Object3D* AddBox(T_Vector3f position, T_Vector3f rotation, T_Vector3f scale) {
    const int index = scene.AddObject(new T_GeomBox(10, 10, 10, 10, 10), 0);
    T_Object3D* object = scene.GetObject(index);
    object->SetPosition(position);
    object->SetRotation(rotation);
    object->SetScale(scale);
    scene.SetSelected(index);
    form.Refresh();
    return object;
  }

  double Value(int i) const { return form.Spinners[i]->GetValue(); }

  static T_Vector3f Position(const T_Object3D* o) {
    T_Vector3f v;
    o->GetPosition(&v);
    return v;
  }
  static T_Vector3f Scale(const T_Object3D* o) {
    T_Vector3f v;
    o->GetScale(&v);
    return v;
  }

  keys::KeyStateFilter filter;
  T_Scene3D scene;
  TForm_TransformTool form;
};

TEST_F(TransformToolTest, LayoutAsDesigned) {
  EXPECT_EQ(Form_TransformTool, &form);
  EXPECT_EQ(form.windowTitle(), "Transform Tool");
  EXPECT_EQ(form.size(), QSize(379, 423));
  struct Box {
    QGroupBox* box;
    const char* caption;
    QRect rect;
  };
  const Box boxes[] = {{form.GroupBox_PosAbs, "Position", {10, 10, 175, 130}},
                       {form.GroupBox_RotAbs, "Rotation", {10, 151, 175, 130}},
                       {form.GroupBox_SclAbs, "Scale", {10, 292, 175, 130}},
                       {form.GroupBox_PosOff, "Move", {200, 10, 175, 130}},
                       {form.GroupBox_RotOff, "Rotate", {200, 151, 175, 130}},
                       {form.GroupBox_SclOff, "Scale", {200, 292, 175, 130}}};
  for (const Box& b : boxes) {
    EXPECT_EQ(b.box->title(), b.caption);
    EXPECT_EQ(b.box->geometry(), b.rect);
  }
  const int tops[] = {35, 67, 99, 176, 208, 240, 317, 349, 381};
  for (int i = 0; i < 18; ++i) {
    TUISpinnerVCL* s = form.Spinners[i];
    const int left = (i / 3) % 2 == 0 ? 50 : 240;
    const int top = tops[(i / 6) * 3 + i % 3];
    EXPECT_EQ(s->geometry(), QRect(left, top, 120, 30)) << i;
    EXPECT_EQ(s->parentWidget(), &form);
    EXPECT_DOUBLE_EQ(s->GetValue(), i >= 12 ? 1.0 : 0.0);
    // Its letter 20 pixels to the left and 5 lower.
    const QLabel* label = nullptr;
    for (QLabel* l : form.findChildren<QLabel*>()) {
      if (l->pos() == QPoint(left - 20, top + 5)) label = l;
    }
    ASSERT_NE(label, nullptr) << i;
    EXPECT_EQ(label->text(), QString("XYZ"[i % 3]) + ": ");
  }
  const double steps[] = {0.1, 0.1, 0.1, 0.1, 0.01, 0.01};
  const double ranges[] = {1e7, 1e7, 3.6e7, 3.6e7, 1e6, 1e6};
  for (int row = 0; row < 6; ++row) {
    TUISpinnerVCL* s = form.Spinners[row * 3];
    EXPECT_EQ(s->TicksPerClick, s->ValueToTicks(steps[row]));
    EXPECT_EQ(s->MaxTicks, s->ValueToTicks(ranges[row]));
    EXPECT_EQ(s->MinTicks, s->ValueToTicks(-ranges[row]));
  }
}

TEST_F(TransformToolTest, RefreshShowsTheSelectionAndNeverWrites) {
  // Beyond the position spinner's range: shown clamped, the object keeps its value.
  T_Object3D* box = AddBox({2e7f, -3, 4}, {10, 20, 30}, {1, 2, 3});
  const double want[18] = {1e7, -3, 4, 0, 0, 0, 10, 20, 30, 0, 0, 0, 1, 2, 3, 1, 1, 1};
  for (int i = 0; i < 18; ++i) EXPECT_DOUBLE_EQ(Value(i), want[i]) << i;
  EXPECT_EQ(Position(box).x, 2e7f);

  // Nothing selected: the neutral values, nothing written.
  scene.SetSelected(-1);
  form.Refresh();
  for (int i = 0; i < 18; ++i) EXPECT_DOUBLE_EQ(Value(i), i >= 12 ? 1.0 : 0.0) << i;
  EXPECT_EQ(Position(box).x, 2e7f);
  // Changing a spinner with nothing selected writes nothing and folds nothing.
  TypeAndEnter(form.Spinners[kMoveX], "5");
  EXPECT_DOUBLE_EQ(Value(kMoveX), 5);
  EXPECT_DOUBLE_EQ(Value(kPosX), 0);
  EXPECT_EQ(Position(box).x, 2e7f);

  // Without a scene nothing happens at all.
  MainScene = nullptr;
  form.Refresh();
  EXPECT_DOUBLE_EQ(Value(kMoveX), 5);
}

TEST_F(TransformToolTest, MoveDragAppliesLiveAndFoldsOnRelease) {
  T_Object3D* box = AddBox({10, 0, 0}, {0, 0, 0}, {1, 1, 1});
  PressAndDrag(form.Spinners[kMoveX]->UpArrow, -25, 3);
  EXPECT_TRUE(form.Spinners[kMoveX]->IsDragging());
  EXPECT_FLOAT_EQ(Position(box).x, 10.5f);
  EXPECT_DOUBLE_EQ(Value(kMoveX), 0.5);
  EXPECT_DOUBLE_EQ(Value(kPosX), 10);
  Release(form.Spinners[kMoveX]->UpArrow);
  EXPECT_FLOAT_EQ(Position(box).x, 10.5f);
  EXPECT_NEAR(Value(kPosX), 10.5, 1e-6);
  EXPECT_DOUBLE_EQ(Value(kMoveX), 0);

  // A click on an offset arrow applies the step and folds on release.
  Click(form.Spinners[kRotateY]->DownArrow);
  EXPECT_NEAR(Value(kRotateY - 3), -0.1, 1e-6);
  EXPECT_DOUBLE_EQ(Value(kRotateY), 0);
  T_Vector3f rotation;
  box->GetRotation(&rotation);
  EXPECT_FLOAT_EQ(rotation.y, -0.1f);

  // The right button during an offset drag returns the object to its absolute value.
  const QPoint at = PressAndDrag(form.Spinners[kMoveX]->UpArrow, -50, 5);
  EXPECT_FLOAT_EQ(Position(box).x, 11.5f);
  spinner_input::Mouse(form.Spinners[kMoveX]->UpArrow, QEvent::MouseButtonPress, Qt::RightButton,
                       Qt::LeftButton | Qt::RightButton, at);
  EXPECT_FLOAT_EQ(Position(box).x, 10.5f);
  EXPECT_DOUBLE_EQ(Value(kMoveX), 0);
}

TEST_F(TransformToolTest, TypedScaleFactorMultipliesAndResets) {
  struct Case {
    const char* text;
    float want;
  };
  T_Object3D* box = AddBox({0, 0, 0}, {0, 0, 0}, {1.5f, 2, 3});
  for (const Case& c : {Case{"2", 3.0f}, Case{"0.5", 1.5f}, Case{"0", 0.0f}}) {
    TypeAndEnter(form.Spinners[kFactorX], c.text);
    EXPECT_FLOAT_EQ(Scale(box).x, c.want) << c.text;
    EXPECT_DOUBLE_EQ(Value(kFactorX), 1) << c.text;
    EXPECT_NEAR(Value(kScaleX), c.want, 1e-6) << c.text;
  }
  // Typing into an absolute spinner writes it as it is; the neutral offsets change nothing.
  TypeAndEnter(form.Spinners[kScaleZ], "4");
  EXPECT_FLOAT_EQ(Scale(box).z, 4);
  EXPECT_FLOAT_EQ(Scale(box).y, 2);
}

// A change of one axis writes that axis only: the others keep the object's values, which the
// spinners show rounded to their ticks or clamped to their range.
TEST_F(TransformToolTest, AChangeLeavesTheOtherAxesAsStored) {
  const T_Vector3f position{1.2345678f, 2.5e7f, -3.3333333f};
  const T_Vector3f rotation{10.123456f, 20.0f, -0.0000012f};
  const T_Vector3f scale{1.0000001f, 2.0f, 3.3333333f};
  T_Object3D* box = AddBox(position, rotation, scale);
  EXPECT_DOUBLE_EQ(Value(kPosX + 1), 10000000);  // clamped to the spinner's range
  TypeAndEnter(form.Spinners[kRotateY], "5");
  T_Vector3f p, r, s;
  box->GetPosition(&p);
  box->GetRotation(&r);
  box->GetScale(&s);
  EXPECT_EQ(std::memcmp(&p, &position, sizeof p), 0);
  EXPECT_EQ(std::memcmp(&s, &scale, sizeof s), 0);
  EXPECT_EQ(r.x, rotation.x);
  EXPECT_EQ(r.y, 25.0f);
  EXPECT_EQ(r.z, rotation.z);
  EXPECT_DOUBLE_EQ(Value(kRotateY), 0);
  // Enter on the text an absolute spinner shows changes nothing either.
  QTest::keyClick(form.Spinners[kPosX]->Edit, Qt::Key_Return);
  box->GetPosition(&p);
  EXPECT_EQ(std::memcmp(&p, &position, sizeof p), 0);
}

// What the user types or clicks is taken even when it is what an absolute spinner shows of a
// value it can show only rounded or clamped; an offset moves the object from where it is, so
// the neutral offset typed leaves it there.
TEST_F(TransformToolTest, AChoiceOfWhatTheControlShowsIsTaken) {
  const T_Vector3f position{2.5e7f, -3.3333333f, 1.2345678f};
  struct Case {
    const char* what;
    std::function<void(TForm_TransformTool*)> act;
    T_Vector3f want;
  };
  const Case cases[] = {
      {"position typed at the maximum shown",
       [](TForm_TransformTool* f) { TypeAndEnter(f->Spinners[kPosX], "10000000"); },
       {1e7f, position.y, position.z}},
      {"position stepped up at the maximum shown",
       [](TForm_TransformTool* f) { Click(f->Spinners[kPosX]->UpArrow); },
       {1e7f, position.y, position.z}},
      {"position typed as shown",
       [](TForm_TransformTool* f) {
         EXPECT_EQ(f->Spinners[kPosX + 2]->Edit->text(), "1.23457");
         TypeAndEnter(f->Spinners[kPosX + 2], "1.23457");
       },
       {position.x, position.y, 1.23457f}},
      {"no move typed", [](TForm_TransformTool* f) { TypeAndEnter(f->Spinners[kMoveX], "0"); }, position},
      {"a move from the stored value",
       [](TForm_TransformTool* f) { TypeAndEnter(f->Spinners[kMoveX + 1], "1"); },
       {position.x, position.y + 1.0f, position.z}},
  };
  for (const Case& c : cases) {
    T_Object3D* box = AddBox(position, {0, 0, 0}, {1, 1, 1});
    c.act(&form);
    const T_Vector3f p = Position(box);
    EXPECT_EQ(p.x, c.want.x) << c.what;
    EXPECT_EQ(p.y, c.want.y) << c.what;
    EXPECT_EQ(p.z, c.want.z) << c.what;
  }
}

TEST_F(TransformToolTest, RightClickResetsToZero) {
  T_Object3D* box = AddBox({7, 0, 0}, {0, 0, 0}, {2, 2, 2});
  // On an absolute spinner the object's value becomes 0, a scale axis included.
  Click(form.Spinners[kPosX]->UpArrow, Qt::NoModifier, Qt::RightButton);
  EXPECT_FLOAT_EQ(Position(box).x, 0);
  EXPECT_DOUBLE_EQ(Value(kPosX), 0);
  Click(form.Spinners[kScaleZ]->UpArrow, Qt::NoModifier, Qt::RightButton);
  EXPECT_FLOAT_EQ(Scale(box).z, 0);
  // On a scale-factor arrow the factor becomes 0 while the press counts as dragging: the
  // object's axis is 0 at once, and the spinners fold at the next change.
  Click(form.Spinners[kFactorX]->UpArrow, Qt::NoModifier, Qt::RightButton);
  EXPECT_FLOAT_EQ(Scale(box).x, 0);
  EXPECT_DOUBLE_EQ(Value(kFactorX), 0);
  EXPECT_DOUBLE_EQ(Value(kScaleX), 2);
  TypeAndEnter(form.Spinners[kRotX], "1");
  EXPECT_DOUBLE_EQ(Value(kScaleX), 0);
  EXPECT_DOUBLE_EQ(Value(kFactorX), 1);
}

}  // namespace

namespace {

// The main window refreshes the tool after a selection and toggles it from its button and menu.
class TransformToolInMainWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    main = new TFormMain;
    tool = new TForm_TransformTool;
  }
  void TearDown() override {
    delete tool;
    delete main;
    ReleaseProgramState();
  }
  TFormMain* main = nullptr;
  TForm_TransformTool* tool = nullptr;
};

TEST_F(TransformToolInMainWindowTest, SelectionRefreshesAndTogglesShowAndHide) {
  auto* box = new T_GeomBox(10, 10, 10, 10, 10);
  box->SetPosition({4, 5, 6});
  MainScene->AddObject(box, 0);
  main->RefreshObjectList();
  main->ComboBox_SelectedObject->setCurrentIndex(0);
  emit main->ComboBox_SelectedObject->activated(0);
  EXPECT_DOUBLE_EQ(tool->Spinners[1]->GetValue(), 5);
  MainScene->SetSelected(-1);
  main->RefreshObjectList();
  EXPECT_DOUBLE_EQ(tool->Spinners[1]->GetValue(), 0);

  main->Button1->click();
  EXPECT_TRUE(tool->isVisible());
  main->Button1->click();
  EXPECT_FALSE(tool->isVisible());
  main->ransform1->trigger();
  EXPECT_TRUE(tool->isVisible());
  main->ransform1->trigger();
  EXPECT_FALSE(tool->isVisible());
}

}  // namespace
