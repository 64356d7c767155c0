// Every window as a person reads it, under the program's visual style: each label is large
// enough for its text in its own font, no label's text lies under a control, and the fonts
// are those of the forms' descriptions (family and size).

#include <functional>
#include <string>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

#include "app/about_form.h"
#include "app/app_state.h"
#include "app/asset_tracking_form.h"
#include "app/frame_buffer_form.h"
#include "app/geometry_form.h"
#include "app/main_form.h"
#include "app/material_editor_form.h"
#include "app/program.h"
#include "app/render_settings_form.h"
#include "app/style.h"
#include "app/transform_tool_form.h"
#include "scene/plane_light.h"
#include "scene/prim_cone.h"
#include "scene/prim_flat.h"
#include "scene/prim_round.h"
#include "scene/scene3d.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/widgets_test_main.h"
#include "ui/rollout.h"
#include "ui/spinner.h"

namespace {

constexpr int kWaitMs = 5000;

std::string Name(const QWidget* widget) {
  const QString name = widget->objectName();
  return (name.isEmpty() ? QString(widget->metaObject()->className()) : name).toStdString();
}

QString Text(const QLabel* label) { return label->text(); }

// The size that a label's text takes in the label's font.
QSize TextSize(const QLabel* label) { return label->fontMetrics().size(0, Text(label)); }

// Where the label paints its text, in the window's coordinates.
QRect TextRect(const QLabel* label) {
  const QRect inside = label->contentsRect().marginsRemoved(
      QMargins(label->margin(), label->margin(), label->margin(), label->margin()));
  const Qt::Alignment alignment = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
  const QRect text = QStyle::alignedRect(label->layoutDirection(), alignment, TextSize(label), inside);
  return QRect(label->mapTo(label->window(), text.topLeft()), text.size());
}

bool Showing(const QWidget* widget) {
  return widget->isVisible() && widget->width() > 0 && widget->height() > 0;
}

std::vector<QLabel*> TextLabels(const QWidget* window) {
  std::vector<QLabel*> labels;
  for (QLabel* label : window->findChildren<QLabel*>()) {
    if (Showing(label) && !Text(label).trimmed().isEmpty()) labels.push_back(label);
  }
  return labels;
}

// What a label's text must not lie under: the window's controls, its colour fields and its
// pictures.
bool IsControl(const QWidget* widget) {
  if (qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget) ||
      qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
      dynamic_cast<const TUISpinnerVCL*>(widget))
    return true;
  if (const auto* label = qobject_cast<const QLabel*>(widget)) return !label->pixmap().isNull();
  // A panel with nothing on it: a colour field.
  const auto* frame = qobject_cast<const QFrame*>(widget);
  const bool filled = dynamic_cast<const TUIPanel*>(widget) != nullptr || widget->autoFillBackground();
  return frame != nullptr && filled && widget->findChildren<QWidget*>().isEmpty();
}

bool IsRelated(const QWidget* a, const QWidget* b) {
  return a == b || a->isAncestorOf(b) || b->isAncestorOf(a);
}

// The rules for every label of a window that shows.
void ExpectReadableLabels(const QWidget* window, const std::string& where) {
  SCOPED_TRACE(where);
  const std::vector<QLabel*> labels = TextLabels(window);
  EXPECT_FALSE(labels.empty());
  for (const QLabel* label : labels) {
    const QSize needed = TextSize(label);
    const QSize room = label->contentsRect().size();
    EXPECT_GE(room.width(), needed.width())
        << Name(label) << " \"" << Text(label).toStdString() << "\" is cut";
    EXPECT_GE(room.height(), needed.height())
        << Name(label) << " \"" << Text(label).toStdString() << "\" is cut";
    const QRect text = TextRect(label);
    for (const QWidget* other : window->findChildren<QWidget*>()) {
      if (!Showing(other) || !IsControl(other) || IsRelated(label, other)) continue;
      const QRect control(other->mapTo(window, QPoint(0, 0)), other->size());
      EXPECT_FALSE(text.intersects(control)) << "the text \"" << Text(label).toStdString() << "\" of "
                                             << Name(label) << " lies under " << Name(other);
    }
  }
}

// A font as the forms describe it: a family, a size in pixels or points, bold or not.
struct FontRule {
  const char* family;
  int pixels;  // 0: `points` counts
  int points;
  bool bold;
};
constexpr FontRule Pixels(const char* family, int pixels, bool bold = false) {
  return {family, pixels, 0, bold};
}
constexpr FontRule Points(const char* family, int points, bool bold = false) {
  return {family, 0, points, bold};
}

void ExpectFont(const QWidget* widget, const FontRule& rule) {
  const QFontInfo shown(widget->font());
  // Fonts of the Windows design resolve to their stand-ins here ("Courier New" to Liberation
  // Mono): the family is the one the named family resolves to.
  EXPECT_EQ(shown.family().toStdString(), QFontInfo(QFont(rule.family)).family().toStdString())
      << Name(widget);
  if (rule.pixels != 0) EXPECT_EQ(shown.pixelSize(), rule.pixels) << Name(widget);
  else EXPECT_EQ(shown.pointSize(), rule.points) << Name(widget);
  EXPECT_EQ(shown.bold(), rule.bold) << Name(widget);
}

template <class W> std::vector<W*> Showing(const QWidget* window) {
  std::vector<W*> found;
  for (W* w : window->findChildren<W*>()) {
    if (Showing(w)) found.push_back(w);
  }
  return found;
}

class FormLayoutTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(Style_ApplyAuric(*qApp)); }

  void SetUp() override {
    windows.Create();
    main = windows.Main();
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main, kWaitMs));
  }
  void TearDown() override {
    windows.Destroy();
    ReleaseProgramState();
  }
  static void Show(QWidget* window) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, kWaitMs));
  }
  // Selects a new object and refreshes the windows, as the main window does.
  static void Select(T_Object3D* object) {
    MainScene->SetSelected(MainScene->AddObject(object, MainScene->AddMaterial()));
    FormMain->RefreshObjectList();
  }

  ScriptedDialogs dialogs;
  ProgramWindows windows;
  TFormMain* main = nullptr;
};

// The rollouts' titles and their "+" in "Courier New" 10, whatever the window's font.
void ExpectRolloutTitles(const QWidget* window) {
  const QList<QWidget*> titles = window->findChildren<QWidget*>("TitleBar");
  EXPECT_FALSE(titles.isEmpty());
  for (const QWidget* title : titles) ExpectFont(title, Points("Courier New", 10));
  for (const QWidget* indicator : window->findChildren<QWidget*>("Indicator"))
    ExpectFont(indicator, Points("Courier New", 10));
}

TEST_F(FormLayoutTest, MainWindow) {
  ExpectReadableLabels(main, "main window");
  // The form's font, "Courier New" 16 pixels, reaches its controls.
  ExpectFont(main->Label1, Pixels("Courier New", 16));
  ExpectFont(main->ComboBox_SelectedObject, Pixels("Courier New", 16));
  for (QPushButton* button : Showing<QPushButton>(main)) ExpectFont(button, Pixels("Courier New", 16));
}

TEST_F(FormLayoutTest, GeometryWindowForEveryKind) {
  T_Object3D* const objects[] = {
      new T_GeomPlane(10, 20),           new T_GeomCircle(5, 12),
      new T_GeomSphere(5, 12),           new T_GeomCone(5, 2, 10, 12),
      new T_GeomCylinder(5, 5, 10, 12),  new T_GeomTorus(10, 2, 0, 12, 8),
      new T_GeomBox(10, 10, 10, 10, 10), new T_GeomPyramid(10, 10, 0, 0, 10),
      new T_LightPlane(10, 10),
  };
  TForm_Object3D_Properties* window = Form_Object3D_Properties;
  Show(window);
  for (T_Object3D* object : objects) {
    Select(object);
    const std::string kind = window->ShownClass.toStdString();
    ExpectReadableLabels(window, kind);
    // Labels and check boxes: "Courier New" 12 bold.
    for (QLabel* label : window->Labels) ExpectFont(label, Points("Courier New", 12, true));
    for (QCheckBox* box : window->CheckBoxes) ExpectFont(box, Points("Courier New", 12, true));
    ExpectRolloutTitles(window);
  }
  // The light's "Color: " label stands level with its colour field, beside it.
  ASSERT_EQ(window->ShownClass, "TLightPlane");
  ASSERT_NE(window->LightColorPanel, nullptr);
  const QLabel* color = window->Labels.back();
  ASSERT_EQ(color->text(), "Color: ");
  EXPECT_EQ(color->y(), window->LightColorPanel->y());
  EXPECT_LT(TextRect(color).right(), window->LightColorPanel->mapTo(window, QPoint(0, 0)).x());
}

TEST_F(FormLayoutTest, RenderSettingsWindow) {
  TForm_RenderSettings* window = Form_RenderSettings;
  Show(window);
  ExpectReadableLabels(window, "render settings");
  // The form's font, "Courier New" 16 pixels, reaches its labels, lists and group boxes.
  for (QLabel* label : {window->Label1, window->Label2, window->Label3, window->Label4, window->Label5,
                        window->Label6, window->Label7, window->Label8})
    ExpectFont(label, Pixels("Courier New", 16));
  ExpectFont(window->Label_SkyLightQuality, Pixels("Courier New", 16, true));
  ExpectFont(window->Panel_EnvColor, Pixels("Courier New", 16));  // its caption
  for (QComboBox* combo : Showing<QComboBox>(window)) ExpectFont(combo, Pixels("Courier New", 16));
  for (QGroupBox* box : Showing<QGroupBox>(window)) ExpectFont(box, Pixels("Courier New", 16));
  ExpectRolloutTitles(window);
}

TEST_F(FormLayoutTest, TransformToolWindow) {
  TForm_TransformTool* window = Form_TransformTool;
  Show(window);
  ExpectReadableLabels(window, "transform tool");
  // The form's font, "Tahoma" 16 pixels; the axis letters in size 10.
  for (QGroupBox* box : Showing<QGroupBox>(window)) ExpectFont(box, Pixels("Tahoma", 16));
  for (QLabel* label : TextLabels(window)) ExpectFont(label, Points("Tahoma", 10));
}

TEST_F(FormLayoutTest, MaterialEditorWindow) {
  TForm_Material_Editor* window = Form_Material_Editor;
  Select(new T_GeomPlane(10, 20));
  window->SetMaterial(MainScene->GetObjectMaterial(MainScene->GetSelected()));
  Show(window);
  ExpectReadableLabels(window, "material editor");
  // The group boxes' font, "Courier New" 16 pixels, reaches their labels.
  for (QGroupBox* box : {window->GroupBox1, window->GroupBox2, window->GroupBox3}) {
    ExpectFont(box, Pixels("Courier New", 16));
    for (QLabel* label : TextLabels(box)) ExpectFont(label, Pixels("Courier New", 16));
  }
  ExpectRolloutTitles(window);
  window->close();
}

TEST_F(FormLayoutTest, AssetTrackingAndItsPathDialog) {
  Show(Form_AssetTracking);
  ExpectFont(Form_AssetTracking, Pixels("Segoe UI", 12));
  TForm_AssetTracking_SetPath dialog;
  Show(&dialog);
  ExpectReadableLabels(&dialog, "path dialog");
  for (QWidget* control :
       std::initializer_list<QWidget*>{dialog.Label_Path, dialog.Label_File, dialog.Edit_Path,
                                       dialog.Edit_File, dialog.Button_Ok, dialog.Button_Cancel})
    ExpectFont(control, Pixels("Courier New", 16));
}

TEST_F(FormLayoutTest, FrameBufferWindow) {
  Show(Form_FrameBuffer);
  ExpectFont(Form_FrameBuffer, Pixels("Segoe UI", 12));
}

TEST_F(FormLayoutTest, AboutWindow) {
  TForm_About* window = Form_About;
  Show(window);
  ExpectReadableLabels(window, "about");
  const struct {
    QLabel* label;
    FontRule font;
  } fonts[] = {
      {window->Label_NameVersion, Pixels("Segoe UI", 13)}, {window->Label4, Pixels("Segoe UI", 16)},
      {window->Label6, Pixels("Segoe UI", 16, true)},      {window->Label8, Pixels("Segoe UI", 16, true)},
      {window->Label2, Pixels("Segoe UI", 16, true)},
  };
  for (const auto& f : fonts) ExpectFont(f.label, f.font);
  // The home page address: 15 pixels, italic and underlined.
  const QFontInfo link(window->Label10->font());
  EXPECT_EQ(link.pixelSize(), 15);
  EXPECT_TRUE(link.italic());
  EXPECT_TRUE(window->Label10->font().underline());
  window->close();
}

}  // namespace
