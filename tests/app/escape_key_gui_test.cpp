// Escape closes the modal material editor; when its release reaches no window of the program
// (the editor is gone, and on a bare X server the pointer may be over no window), the next
// render must still run instead of ending at once as if Escape were held.

#include <QDialog>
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
#include "scene/scene3d.h"
#include "tests/render/render_scene.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/widgets_test_main.h"

namespace {

TEST(EscapeKey, ClosingTheMaterialEditorWithEscapeLeavesTheNextRenderRunning) {
  keys::ClearAll();
  // As in the program: the key table is fed from every event of the application.
  keys::KeyStateFilter keyFilter;
  qApp->installEventFilter(&keyFilter);
  ScriptedDialogs dialogs;
  auto* form = new TFormMain;
  auto* editor = new TForm_Material_Editor;
  auto* frameBuffer = new TForm_FrameBuffer;
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));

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
  // The whole image was rendered and reached the frame-buffer window.
  EXPECT_EQ(MainRenderManager->GetImageWidth(), 48);
  EXPECT_EQ(MainRenderManager->GetImageHeight(), 32);
  EXPECT_EQ(MainRenderManager->GetProgress(), 1000);
  EXPECT_EQ(form->ProgressBar_Render->value(), 1000);
  EXPECT_TRUE(dialogs.messages.empty());
  const T_DibCanvas* back = frameBuffer->BackBuffer();
  ASSERT_NE(back, nullptr);
  int lit = 0;
  for (uint32_t y = 0; y < back->height; ++y) {
    for (uint32_t x = 0; x < back->width; ++x) lit += (*DibCanvas_GetPixelPtr(back, x, y) & 0xFFFFFF) != 0;
  }
  EXPECT_GT(lit, 48 * 32 / 2);

  delete frameBuffer;
  delete editor;
  delete form;
  ReleaseProgramState();
  qApp->removeEventFilter(&keyFilter);
}

}  // namespace
