// The main window's shell: start-up state, viewport drawing results, the object list and
// closing.

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/geometry_form.h"
#include "app/main_form.h"
#include "app/material_editor_form.h"
#include "app/render_settings_form.h"
#include "app/transform_tool_form.h"
#include "app/viewport_panel.h"
#include "render/render_manager.h"
#include "scene/plane_light.h"
#include "scene/prim_flat.h"
#include "scene/prim_round.h"
#include "scene/scene3d.h"
#include "tests/platform/temp_dir.h"
#include "tests/support/counting_displayer.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/spinner_input.h"
#include "tests/support/widgets_test_main.h"
#include "ui/spinner.h"

namespace {

// Each test gets a new main window. Building it sets the program-wide globals that the tests read,
// such as FormMain, MainScene, MainRenderManager and CurrentDisplayer, and the first test checks
// this.
class MainFormTest : public testing::Test {
 protected:
  void SetUp() override { form = new TFormMain; }
  // The window is deleted before ReleaseProgramState runs, so the program state it uses still
  // exists while it is torn down.
  void TearDown() override {
    delete form;
    ReleaseProgramState();
  }
  // Reads the drop-down's item texts in order, so a test can compare the whole list at once, for
  // example {"0: Ball", "1: Lamp"}.
  QStringList ListItems() const {
    QStringList items;
    for (int i = 0; i < form->ComboBox_SelectedObject->count(); ++i)
      items << form->ComboBox_SelectedObject->itemText(i);
    return items;
  }

  // Declared before form, so it is built before the window and destroyed after it. The tests queue
  // message answers and file answers on it and read the modal windows it records.
  ScriptedDialogs dialogs;
  TFormMain* form = nullptr;
};

TEST_F(MainFormTest, StartsWithTheDefaultSceneAndIdleControls) {
  EXPECT_EQ(FormMain, form);
  ASSERT_NE(MainScene, nullptr);
  ASSERT_NE(MainRenderManager, nullptr);
  // A new window starts with an empty scene that has one camera and nothing in the object list.
  EXPECT_EQ(MainScene->GetObjectCount(), 0);
  EXPECT_EQ(MainScene->GetCameraCount(), 1);
  EXPECT_EQ(form->ComboBox_SelectedObject->count(), 0);
  EXPECT_EQ(form->windowTitle(), "Lunedra v1_0_0");
  // The command panel's width plus 1050.
  EXPECT_EQ(form->width(), 339 + 1050);
  EXPECT_FALSE(form->Button_Render->isHidden());
  EXPECT_TRUE(form->Button_CancelRender->isHidden());
  EXPECT_TRUE(form->ProgressBar_Render->isHidden());
  // The progress bar's range matches the render manager's progress scale of 0 to 1000.
  EXPECT_EQ(form->ProgressBar_Render->maximum(), 1000);
  EXPECT_FALSE(form->Timer1->isActive());
  EXPECT_EQ(form->SaveDialog1.filterIndex, 3);
  ASSERT_NE(GdiDisplayer, nullptr);
  // Without the hardware driver the GDI driver draws and the DirectX item stays disabled.
  if (Dx9Displayer == nullptr) {
    EXPECT_EQ(CurrentDisplayer, &GdiDisplayer);
    EXPECT_FALSE(form->PopupItem_SetDriver_DX9->isEnabled());
  } else {
    EXPECT_EQ(CurrentDisplayer, &Dx9Displayer);
    EXPECT_TRUE(form->PopupItem_SetDriver_DX9->isEnabled());
  }
  // The shader text box is already filled when the window is built.
  EXPECT_FALSE(form->Memo_ShaderFX->toPlainText().isEmpty());
}

TEST_F(MainFormTest, ControlsCarryTheirNamesAndCaptions) {
  const struct {
    const char* name;
    const char* caption;
  } buttons[] = {{"Button_OpenMaterialEditor", "Material"},
                 {"Button1", "Transform"},
                 {"Button4", "Geometry"},
                 {"Button5", "Render Settings"},
                 {"Button2", "Open FB"},
                 {"Button_Render", "Render"},
                 {"Button_CancelRender", "Cancel"}};
  // Buttons and menus are found by object name, so these names must stay as they are. An empty
  // caption stands for a separator.
  for (const auto& b : buttons) {
    auto* button = form->findChild<QPushButton*>(b.name);
    ASSERT_NE(button, nullptr) << b.name;
    EXPECT_EQ(button->text(), b.caption) << b.name;
  }
  const struct {
    const char* menu;
    QStringList items;
  } menus[] = {
      {"N1",
       {"New", "Open ...", "Save", "Save as ...", "", "Merge OBJ ...", "", "Save Rendered Image ...", "",
        "Asset Tracking ...", "", "Exit"}},
      {"Render1", {"Transform", "Geometry", "Render Settings", "Material..."}},
      {"Help",
       {"Online Document ...", "", "Lunedra Home Page", "Lunedra Samples Page", "Lunedra Tutorials Page", "",
        "Velmora3D Home Page", "Velmora3D Apps Page", "", "About"}},
  };
  for (const auto& m : menus) {
    auto* menu = form->findChild<QMenu*>(m.menu);
    ASSERT_NE(menu, nullptr) << m.menu;
    QStringList captions;
    for (QAction* item : menu->actions()) captions << item->text();
    EXPECT_EQ(captions, m.items) << m.menu;
  }
  EXPECT_NE(form->findChild<QWidget*>("Panel_Command"), nullptr);
  // The command panel's width of 339 is the same figure the window-width check above adds to 1050.
  EXPECT_EQ(form->Panel_Command->size(), QSize(339, 728));
  EXPECT_EQ(form->Panel_MainRight->width(), 360);
}

TEST_F(MainFormTest, DrawViewportDrawsIntoThePanelOrReportsWhyNot) {
  T_Viewport3DView* view = MainScene->GetCamera(0);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  // DrawViewport returns 0 when it has drawn. It sizes the panel's image, and the view's panel
  // width, to the panel.
  EXPECT_EQ(form->DrawViewport(form->ViewportPanel, view), 0);
  const T_DibCanvas* image = form->ViewportPanel->Image();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(int(image->width), form->ViewportPanel->width());
  EXPECT_EQ(view->GetPanelWidth(), uint32_t(form->ViewportPanel->width()));

  // CurrentDisplayer points at a slot that holds a displayer. The slot is saved so it can be put
  // back, because later tests in the process use the same globals.
  T_Displayer3D** current = CurrentDisplayer;
  DrawingEnabled = 0;
  EXPECT_EQ(form->DrawViewport(form->ViewportPanel, view), -1);
  // Drawing is turned back on before the -2 check, so that result comes from the empty displayer
  // slot and not from -1 for disabled drawing.
  DrawingEnabled = 1;
  T_Displayer3D* none = nullptr;
  CurrentDisplayer = &none;
  EXPECT_EQ(form->DrawViewport(form->ViewportPanel, view), -2);
  CurrentDisplayer = current;
}

// Every request for a redraw made until control returns to the event loop is drawn once
// then: opening a scene loads many settings into the render-settings window, each of which
// asks for a redraw, and the large scene is still drawn once.
TEST_F(MainFormTest, RedrawRequestsOfOneTurnOfTheEventLoopDrawOnce) {
  // This window exists during the test so that loading the scene fills its spinners, and each
  // spinner asks for a redraw.
  TForm_RenderSettings settings;
  TempDir dir;
  const std::u16string path = dir.File(u"wide.lndrs");
  {
    T_Scene3D scene;
    T_RenderSettings s;
    scene.GetRenderSettings(&s);
    s.Width = 640;
    s.Height = 360;
    s.FilterRadius = 1.5f;
    scene.SetRenderSettings(&s);
    scene.AddObject(new T_GeomSphere(10.0f, 8), 0);
    ASSERT_NE(scene.SaveToFile(path), 0);
  }
  // Draws queued at start-up are handled first, so the counter made next counts only this test's
  // draws.
  QApplication::processEvents();  // whatever start-up asked for
  CountingDisplayer counter;
  // The one message box is answered No, and the file dialog returns the saved path.
  dialogs.messageAnswers = {::dialogs::IDNO};
  dialogs.fileAnswers = {::dialogs::FileAnswer{QString::fromStdU16String(path), 1}};
  form->MenueItem_Load3DFile->trigger();
  ASSERT_EQ(MainScene->GetObjectCount(), 1);
  // Nothing is drawn before control goes back to the event loop, even though the load made many
  // requests.
  EXPECT_EQ(counter.draws, 0);
  QApplication::processEvents();
  EXPECT_EQ(counter.draws, 1);

  // A single change still draws once.
  spinner_input::TypeAndEnter(settings.Spinner_Width, "320");
  QApplication::processEvents();
  EXPECT_EQ(counter.draws, 2);
  QApplication::processEvents();
  EXPECT_EQ(counter.draws, 2);

  // A draw made at once serves the request still pending.
  form->RedrawViewport();
  // Drawing at once uses up the pending request, so the turn of the event loop below adds no draw
  // and the count stays at 3.
  form->RedrawViewportNow();
  EXPECT_EQ(counter.draws, 3);
  QApplication::processEvents();
  EXPECT_EQ(counter.draws, 3);
}

TEST_F(MainFormTest, ObjectListShowsIndexAndNameAndFollowsTheSelection) {
  auto* sphere = new T_GeomSphere(10.0f, 8);
  sphere->SetName(u"Ball");
  auto* light = new T_LightPlane(5.0f, 5.0f);
  light->SetName(u"Lamp");
  MainScene->AddObject(sphere, 0);
  MainScene->AddObject(light, 0);
  MainScene->SetSelected(1);
  form->RefreshObjectList();
  // Each item reads "index: name", and the current item follows the scene's selected index. A
  // selection of -1 leaves no current item.
  EXPECT_EQ(ListItems(), (QStringList{"0: Ball", "1: Lamp"}));
  EXPECT_EQ(form->ComboBox_SelectedObject->currentIndex(), 1);

  MainScene->SetSelected(-1);
  form->RefreshObjectList();
  EXPECT_EQ(form->ComboBox_SelectedObject->currentIndex(), -1);
}

TEST_F(MainFormTest, ChoosingFromTheListSelectsAndRepivots) {
  auto* sphere = new T_GeomSphere(10.0f, 8);
  sphere->SetName(u"Ball");
  MainScene->AddObject(sphere, 0);
  MainScene->AddObject(new T_GeomPlane(10.0f, 10.0f), 0);
  form->RefreshObjectList();
  form->ComboBox_SelectedObject->setCurrentIndex(0);
  // setCurrentIndex alone does not emit activated, which Qt sends only for user choices, so the
  // test emits it by hand to run the window's handler.
  emit form->ComboBox_SelectedObject->activated(0);
  EXPECT_EQ(MainScene->GetSelected(), 0);
}

TEST_F(MainFormTest, AnOpenDropDownIsNotRebuilt) {
  MainScene->AddObject(new T_GeomSphere(10.0f, 8), 0);
  form->RefreshObjectList();
  form->show();
  form->ComboBox_SelectedObject->showPopup();
  // The refresh is tested only once the popup's list is really on screen.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->ComboBox_SelectedObject->view()->isVisible(); }));
  MainScene->AddObject(new T_GeomSphere(10.0f, 8), 0);
  form->RefreshObjectList();
  // While the list is open, RefreshObjectList leaves the items alone. After the popup is hidden,
  // the next refresh adds the second object.
  EXPECT_EQ(form->ComboBox_SelectedObject->count(), 1);
  form->ComboBox_SelectedObject->hidePopup();
  form->RefreshObjectList();
  EXPECT_EQ(form->ComboBox_SelectedObject->count(), 2);
}

TEST_F(MainFormTest, MaterialOpensTheEditorOnlyForAnObjectWithItsOwnMaterial) {
  TForm_Material_Editor editor;
  // The button looks the editor up through this global. It is cleared at the end, because the
  // local editor does not outlive the test.
  Form_Material_Editor = &editor;
  MainScene->AddObject(new T_GeomSphere(10.0f, 8), 0);
  // The first sphere uses material 0, which the test treats as the default. The second gets a new
  // material of its own.
  MainScene->AddObject(new T_GeomSphere(10.0f, 8), MainScene->AddMaterial());
  // No selection, then an object on the default material: nothing happens.
  QTest::mouseClick(form->Button_OpenMaterialEditor, Qt::LeftButton);
  MainScene->SetSelected(0);
  QTest::mouseClick(form->Button_OpenMaterialEditor, Qt::LeftButton);
  EXPECT_TRUE(dialogs.modals.empty());
  MainScene->SetSelected(1);
  // The RenderSettings2 action opens the editor as a modal window for the object with its own
  // material, and ScriptedDialogs records that window.
  form->RenderSettings2->trigger();
  ASSERT_EQ(dialogs.modals.size(), 1u);
  EXPECT_EQ(dialogs.modals[0], &editor);
  Form_Material_Editor = nullptr;
}

TEST_F(MainFormTest, WindowMenuAndButtonsShowAndHideTheToolWindows) {
  TForm_TransformTool transform;
  TForm_Object3D_Properties geometry;
  TForm_RenderSettings settings;
  const struct {
    QAction* item;
    QWidget* window;
  } toggles[] = {
      {form->ransform1, &transform}, {form->ransform2, &geometry}, {form->RenderSettings1, &settings}};
  // Each action toggles its window: the first trigger shows it and the second hides it.
  for (const auto& t : toggles) {
    t.item->trigger();
    EXPECT_TRUE(t.window->isVisible()) << t.item->text().toStdString();
    t.item->trigger();
    EXPECT_FALSE(t.window->isVisible()) << t.item->text().toStdString();
  }
  // Button1 and Button4 toggle the same transform and geometry windows as the menu actions.
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  QTest::mouseClick(form->Button4, Qt::LeftButton);
  EXPECT_TRUE(transform.isVisible());
  EXPECT_TRUE(geometry.isVisible());
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  EXPECT_FALSE(transform.isVisible());
  // "Render Settings" only shows.
  QTest::mouseClick(form->Button5, Qt::LeftButton);
  QTest::mouseClick(form->Button5, Qt::LeftButton);
  EXPECT_TRUE(settings.isVisible());
}

TEST_F(MainFormTest, ClosingStopsTheRenderAndReleasesTheScene) {
  MainScene->AddObject(new T_GeomSphere(10.0f, 8), 0);
  form->show();
  // Exit asks whether to save a scene that has objects, and this answer closes without saving.
  dialogs.messageAnswers = {::dialogs::IDNO};  // the save prompt: close without saving
  form->MenueItem_Exit->trigger();
  // After Exit the scene is released, but the render manager still exists and is not rendering.
  EXPECT_EQ(MainScene, nullptr);
  EXPECT_EQ(MainRenderManager->IsRendering(), 0);
  EXPECT_FALSE(form->isVisible());
  // Nothing draws any more.
  EXPECT_EQ(form->DrawViewport(form->ViewportPanel, nullptr), 0);
}

}  // namespace
