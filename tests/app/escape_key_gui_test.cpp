// Escape cancels a running render: held at a tick of the render timer, or pressed and let go
// since the previous tick. A press made before the render (one that closed the modal material
// editor, whose release may reach no window of the program) leaves the render running.

#include <mutex>

#include <QDialog>
#include <QGuiApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/frame_buffer_form.h"
#include "app/main_form.h"
#include "app/material_editor_form.h"
#include "platform/key_filter.h"
#include "platform/keys.h"
#include "render/render_manager.h"
#include "render/renderer.h"
#include "scene/scene3d.h"
#include "tests/render/render_scene.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/widgets_test_main.h"

namespace {

class EscapeKeyTest : public testing::Test {
 protected:
  void SetUp() override {
    keys::ClearAll();
    // As in the program: the key table is fed from every event of the application.
    qApp->installEventFilter(&keyFilter);
    form = new TFormMain;
    frameBuffer = new TForm_FrameBuffer;
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  }
  void TearDown() override {
    delete frameBuffer;
    delete form;
    ReleaseProgramState();
    qApp->removeEventFilter(&keyFilter);
  }

  // Escape pressed and let go, as the keyboard gives it to the window that has the focus.
  static void TapEscape() {
    QWindow* focused = QGuiApplication::focusWindow();
    ASSERT_NE(focused, nullptr);
    QTest::keyClick(focused, Qt::Key_Escape);
  }
  // The whole image was rendered and reached the frame-buffer window.
  void ExpectRenderedWhole(int width, int height) const {
    EXPECT_EQ(MainRenderManager->GetImageWidth(), width);
    EXPECT_EQ(MainRenderManager->GetImageHeight(), height);
    EXPECT_EQ(MainRenderManager->GetProgress(), 1000);
    EXPECT_EQ(form->ProgressBar_Render->value(), 1000);
    EXPECT_TRUE(dialogs.messages.empty());
    const T_DibCanvas* back = frameBuffer->BackBuffer();
    ASSERT_NE(back, nullptr);
    int lit = 0;
    for (uint32_t y = 0; y < back->height; ++y) {
      for (uint32_t x = 0; x < back->width; ++x) lit += (*DibCanvas_GetPixelPtr(back, x, y) & 0xFFFFFF) != 0;
    }
    EXPECT_GT(lit, width * height / 2);
  }

  keys::KeyStateFilter keyFilter;
  ScriptedDialogs dialogs;
  TFormMain* form = nullptr;
  TForm_FrameBuffer* frameBuffer = nullptr;
};

TEST_F(EscapeKeyTest, TappedBetweenTwoTicksItCancelsTheRender) {
  AddSmallRenderScene(MainScene, 256, 256, 6);
  // No bucket is taken until the tap is in: the render cannot end before the tick.
  std::unique_lock queue(RenderQueueMutex);
  QTest::mouseClick(form->Button_Render, Qt::LeftButton);
  ASSERT_EQ(MainRenderManager->IsRendering(), 1);
  // The timer ticks only when called here, as when the interface thread is busy between two
  // ticks; the tap starts and ends in between.
  form->Timer1->stop();
  TapEscape();
  EXPECT_EQ(MainRenderManager->IsRendering(), 1);  // the workers never read keys
  queue.unlock();
  form->Timer1Timer();
  EXPECT_EQ(MainRenderManager->IsRendering(), 0);
  EXPECT_LT(MainRenderManager->GetProgress(), 1000);
  EXPECT_FALSE(form->Button_Render->isHidden());
  EXPECT_TRUE(form->Button_CancelRender->isHidden());
  EXPECT_TRUE(form->ProgressBar_Render->isHidden());
  EXPECT_EQ(MainRenderManager->GetRenderStatus(), 0);  // cancelled, not failed
  MainRenderManager->StopAndWait();
}

TEST_F(EscapeKeyTest, TappedBeforeRenderItLeavesTheRenderRunning) {
  AddSmallRenderScene(MainScene, 256, 256, 6);
  TapEscape();
  // The render is still running at the first tick.
  std::unique_lock queue(RenderQueueMutex);
  QTest::mouseClick(form->Button_Render, Qt::LeftButton);
  ASSERT_EQ(MainRenderManager->IsRendering(), 1);
  form->Timer1->stop();
  queue.unlock();
  form->Timer1Timer();
  EXPECT_EQ(MainRenderManager->IsRendering(), 1);
  EXPECT_FALSE(form->Button_CancelRender->isHidden());
  QTest::mouseClick(form->Button_CancelRender, Qt::LeftButton);
  form->Timer1Timer();
  EXPECT_FALSE(form->Button_Render->isHidden());
}

TEST_F(EscapeKeyTest, ClosingTheMaterialEditorWithEscapeLeavesTheNextRenderRunning) {
  auto* editor = new TForm_Material_Editor;
  // A sphere with a material of its own on a plane, rendered small.
  AddSmallRenderScene(MainScene, 48, 32, 1, 8);
  MainScene->SetSelected(0);

  // The editor runs modally for real. Escape comes through its window as a key from the
  // keyboard does and closes it; the release is delivered to no window at all.
  bool timedOut = false;
  dialogs.onModal = [&](QWidget* window) {
    auto* dialog = qobject_cast<QDialog*>(window);
    if (dialog == nullptr) return 0;
    QTimer::singleShot(0, dialog, [dialog] { QTest::keyPress(dialog->windowHandle(), Qt::Key_Escape); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, dialog, [&] {
      timedOut = true;
      dialog->reject();
    });
    guard.start(20000);
    return dialog->exec();
  };
  QTest::mouseClick(form->Button_OpenMaterialEditor, Qt::LeftButton);
  ASSERT_EQ(dialogs.modals.size(), 1u);
  EXPECT_EQ(dialogs.modals[0], editor);
  ASSERT_FALSE(timedOut) << "Escape did not close the material editor";
  EXPECT_FALSE(editor->isVisible());

  QTest::mouseClick(form->Button_Render, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Timer1->isActive(); }, 60000));
  ExpectRenderedWhole(48, 32);
  delete editor;
}

}  // namespace
