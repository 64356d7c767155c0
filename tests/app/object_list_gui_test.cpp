// The main window's Selection list after every command that changes the set of objects: it
// names exactly the scene's objects, in order, with the selection current, and its drop-down
// opens whenever there is something to choose; and the viewport is drawn again.

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/main_form.h"
#include "app/viewport_panel.h"
#include "scene/prim_flat.h"
#include "scene/prim_round.h"
#include "scene/scene3d.h"
#include "tests/platform/temp_dir.h"
#include "tests/support/counting_displayer.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/widgets_test_main.h"

namespace {

namespace fs = std::filesystem;

const char kTeapot[] = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n";

class ObjectListTest : public testing::Test {
 protected:
  void SetUp() override {
    form = new TFormMain;
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    form->RedrawViewport();  // the view takes the panel's size, for the creation tools
  }
  void TearDown() override {
    delete form;
    ReleaseProgramState();
  }

  QString Path(const std::string& name) const { return QString::fromStdString((dir.path() / name).string()); }
  // A box named `name`, added behind the list's back and shown by a refresh, as a user's
  // earlier work would be.
  void AddShownBox(const char16_t* name) {
    auto* box = new T_GeomBox(10, 10, 10, 10, 10);
    box->SetName(name);
    MainScene->AddObject(box, 0);
    form->RefreshObjectList();
  }
  // What the list should read: "i: name" for each object of the scene, in order.
  std::string SceneNames() const {
    QStringList names;
    for (int i = 0; i < MainScene->GetObjectCount(); ++i)
      names << QString::number(i) + ": " + QString::fromStdU16String(MainScene->GetObject(i)->GetName());
    return names.join(" | ").toStdString();
  }
  std::string ListNames() const {
    QStringList names;
    QComboBox* list = form->ComboBox_SelectedObject;
    for (int i = 0; i < list->count(); ++i) names << list->itemText(i);
    return names.join(" | ").toStdString();
  }
  // A click on the list: true when its drop-down opened (then closed again).
  bool DropDownOpens() {
    QComboBox* list = form->ComboBox_SelectedObject;
    QTest::mouseClick(list, Qt::LeftButton);
    const bool open = list->view()->isVisible();
    list->hidePopup();
    return open;
  }
  void Mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint p) {
    QMouseEvent event(type, QPointF(p), QPointF(form->ViewportPanel->mapToGlobal(p)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(form->ViewportPanel, &event);
  }
  void Click(QPoint p) {
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, p);
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, p);
  }

  TempDir dir;
  ScriptedDialogs dialogs;
  TFormMain* form = nullptr;
};

TEST_F(ObjectListTest, EveryCommandThatChangesTheObjectsRefreshesTheList) {
  // A scene file with two objects, to open.
  AddShownBox(u"Left");
  AddShownBox(u"Right");
  ASSERT_NE(MainScene->SaveToFile(Path("two.lndrs").toStdU16String()), 0);
  std::ofstream(dir.path() / "teapot.obj") << kTeapot;

  struct Case {
    const char* command;
    std::function<void()> prepare;  // the state before, the list showing it
    std::function<void()> run;      // the command, as the user gives it
    int objects;                    // after the command
  } cases[] = {
      {"File > New", [&] { AddShownBox(u"Old"); },
       [&] {
         dialogs.messageAnswers = {dialogs::IDNO};
         form->New1->trigger();
       },
       0},
      {"File > Open", [&] { AddShownBox(u"Old"); },
       [&] {
         dialogs.messageAnswers = {dialogs::IDNO};
         dialogs.fileAnswers = {dialogs::FileAnswer{Path("two.lndrs"), 1}};
         form->MenueItem_Load3DFile->trigger();
       },
       2},
      // What start-up does with the program's first argument.
      {"command line", [] {},
       [&] {
         form->OpenCommandLineScene(QStringList{"lunedra", Path("two.lndrs")});
       },
       2},
      {"File > Merge OBJ", [&] { AddShownBox(u"Old"); },
       [&] {
         dialogs.fileAnswers = {dialogs::FileAnswer{Path("teapot.obj"), 1}};
         form->OBJ1->trigger();
       },
       2},
      {"Delete key",
       [&] {
         AddShownBox(u"Kept");
         AddShownBox(u"Gone");
         MainScene->SetSelected(1);
         form->RefreshObjectList();
       },
       [&] {
         form->ClearControlFocus();
         QKeyEvent key(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QString(QChar(0x7F)));
         QApplication::sendEvent(form, &key);
       },
       1},
      {"plane tool",
       [&] {
         // The plane's cell of the grid.
         QTest::mouseClick(form->Image_PanelCreateObjects3D, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
       },
       [&] {
         Click({380, 420});
         Click({520, 470});
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    dialogs.messageAnswers = {dialogs::IDNO};
    ASSERT_TRUE(form->NewScene());
    form->RefreshObjectList();
    c.prepare();
    ASSERT_EQ(ListNames(), SceneNames());
    QCoreApplication::sendPostedEvents();
    CountingDisplayer counter;
    c.run();
    QCoreApplication::sendPostedEvents();
    EXPECT_GE(counter.draws, 1);
    ASSERT_EQ(MainScene->GetObjectCount(), c.objects);
    EXPECT_EQ(ListNames(), SceneNames());
    EXPECT_EQ(form->ComboBox_SelectedObject->currentIndex(), MainScene->GetSelected());
    EXPECT_EQ(DropDownOpens(), c.objects > 0);
  }
  // Nothing went wrong on the way: the only messages were the save prompts.
  for (const auto& message : dialogs.messages)
    EXPECT_EQ(message.text, "Save changes to the Lunedra file before reseting?");
}

}  // namespace
