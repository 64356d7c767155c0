/*
 * Drives the asset-tracking window with mouse events sent straight to its list panel. It checks
 * both the painted panel, grabbed as an RGB32 image, and the form's Rows. Each test builds a fresh
 * scene and publishes it as MainScene before the form is created. It destroys the form before
 * clearing MainScene. Textures are added through the scene's asset table, and the tests take a
 * Shot after changing the table before they read Rows or click, so the panel has painted the new
 * entries. Set Path is run through ScriptedDialogs: the popup answers with the menu item, and the
 * modal callback plays the dialog.
 */
#include "app/asset_tracking_form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include "app/app_state.h"
#include "platform/picture.h"
#include "scene/asset_table.h"
#include "scene/scene3d.h"
#include "tests/platform/temp_dir.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/widgets_test_main.h"

namespace {

// kBackground is the panel fill, kSeparator the lines between rows, kSelected the fill of a
// selected row.
constexpr QRgb kBackground = 0xFF202020;
constexpr QRgb kSeparator = 0xFF606060;
constexpr QRgb kSelected = 0xFFFFD035;  // COLORREF 3526911

// The row's vertical middle in panel coordinates.
int RowY(int row) { return 60 + 40 * row; }

// RowY assumes 40-pixel rows starting below a 40-pixel header, so row r spans 40 + 40r to 80 +
// 40r; for example, row 1 is centred at 100.
class AssetTracking : public testing::Test {
 protected:
  // MainScene is set before the form exists, so the form sees this scene from its construction.
  AssetTracking() : scene(std::make_unique<T_Scene3D>()) {
    MainScene = scene.get();
    form = std::make_unique<TForm_AssetTracking>();
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }
  // The form goes first, and because `form` is declared after `scene`, the scene also outlives it
  // during member destruction.
  ~AssetTracking() override {
    form.reset();
    MainScene = nullptr;
  }

  T_AssetTable& Assets() { return *scene->GetAssetTable(); }
  // Returns the index the asset table gave the texture; tests read paths and gammas back through
  // it.
  int AddTexture(const std::u16string& path, int gamma = 22000) {
    return Assets().AddTexture(path.c_str(), gamma);
  }

  // A 2 x 2 picture of one colour (0x00RRGGBB).
  std::u16string Picture(const std::string& folder, const std::u16string& name, uint32_t color) {
    // Creates the folder under the temporary directory first, since the encoder writes only the
    // file.
    std::filesystem::create_directories(dir.path() / folder);
    // The folder name is widened char by char, so only ASCII folder names come through unchanged.
    const std::u16string path = dir.File(std::u16string(folder.begin(), folder.end()) + u"/" + name);
    const uint32_t words[4] = {color, color, color, color};
    EXPECT_TRUE(picture::EncodeFile(path, picture::Format::Bmp, 2, 2, words));
    return path;
  }

  // Converting to RGB32 makes every pixel opaque, so it compares directly with the 0xFF-alpha
  // constants.
  QImage Shot() { return form->ListPanel->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  // Every event is at x = 300 and is delivered synchronously with sendEvent, with no window system
  // in between.
  void Send(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, int y) {
    const QPointF local(300, y);
    QMouseEvent event(type, local, form->ListPanel->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(form->ListPanel, &event);
  }
  void Click(int y) {
    Send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, y);
    Send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, y);
  }
  void Drag(int fromY, int toY) {
    Send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, fromY);
    // Moves in 10-pixel steps and stops before passing toY, then sends one last move exactly at
    // toY; from 60 to 140 that is moves at 60, 70, …, 130 and then 140.
    const int step = toY > fromY ? 10 : -10;
    for (int y = fromY; (toY - y) * step > 0; y += step)
      Send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, y);
    Send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, toY);
    Send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, toY);
  }
  // Only a press is sent; the popup is expected to run from it.
  void RightClick(int y) { Send(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, y); }

  std::vector<int> Selected() const {
    std::vector<int> flags;
    for (const auto& row : form->Rows) flags.push_back(row.Selected);
    return flags;
  }

  // Runs Set Path through the popup with the dialog played by `play`.
  void SetPath(const std::function<void(TForm_AssetTracking_SetPath*)>& play) {
    // The popup answers as if Set Path had been chosen.
    dialogsScript.onPopup = [this](QMenu*) { return form->MenueItem_SetPath; };
    dialogsScript.onModal = [play](QWidget* window) {
      auto* dialog = dynamic_cast<TForm_AssetTracking_SetPath*>(window);
      EXPECT_NE(dialog, nullptr);
      if (dialog) play(dialog);
      return 0;
    };
    RightClick(RowY(0));
  }

  TempDir dir;
  ScriptedDialogs dialogsScript;
  std::unique_ptr<T_Scene3D> scene;
  std::unique_ptr<TForm_AssetTracking> form;
};

TEST_F(AssetTracking, WindowAndDialogLayout) {
  EXPECT_EQ(form->windowTitle(), "Asset Tracking");
  EXPECT_EQ(form->ListPanel->size(), QSize(592, 409));
  EXPECT_EQ(form->MenueItem_SetPath->text(), "Set Path ...");
  TForm_AssetTracking_SetPath dialog;
  EXPECT_EQ(dialog.windowTitle(), "AssetTracking_SetPath");
  EXPECT_EQ(dialog.size(), QSize(584, 121));
  EXPECT_EQ(dialog.Edit_Path->geometry().topLeft(), QPoint(80, 10));
  EXPECT_EQ(dialog.Edit_Path->width(), 500);
  EXPECT_EQ(dialog.Edit_File->geometry().topLeft(), QPoint(80, 42));
  EXPECT_EQ(dialog.Edit_File->width(), 350);
  EXPECT_EQ(dialog.Button_Ok->geometry(), QRect(393, 80, 88, 31));
  EXPECT_EQ(dialog.Button_Cancel->geometry(), QRect(487, 80, 88, 31));
}

// A new scene: the header, the separators every 40 pixels and nothing else.
TEST_F(AssetTracking, NewSceneShowsTheHeaderAndSeparatorsOnly) {
  const QImage image = Shot();
  EXPECT_TRUE(form->Rows.empty());
  for (int y = 0; y < image.height(); ++y) {
    // The separators fall on every y divisible by 40, starting at y = 0.
    const QRgb expected = y % 40 == 0 ? kSeparator : kBackground;
    ASSERT_EQ(image.pixel(300, y), expected) << y;
  }
  int light = 0;
  for (int y = 10; y < 30; ++y) {
    // Light pixels in the header strip count the header text.
    for (int x = 10; x < 250; ++x) light += image.pixel(x, y) == 0xFFF0F0F0;
  }
  EXPECT_GT(light, 50);  // "Scene : Untitled.lndrs"
  // The band of row 0 must be bare background, since the table has no textures.
  for (int y = 41; y < 80; ++y) {
    for (int x = 0; x < 592; ++x) ASSERT_EQ(image.pixel(x, y), kBackground) << x << "," << y;
  }
  // The list follows the panel when the window grows.
  form->resize(800, 600);
  // The panel resizes asynchronously, so the test waits until it has taken the new width.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->ListPanel->width() == 800; }));
  EXPECT_EQ(Shot().pixel(790, 560), kSeparator);
}

TEST_F(AssetTracking, RowsShowThumbnailAndPath) {
  AddTexture(dir.File(u"missing/brick.png"));
  AddTexture(Picture("red", u"red.bmp", 0xFF0000));
  const QImage image = Shot();
  ASSERT_EQ(form->Rows.size(), 2u);
  for (int y = 44; y < 76; ++y) {
    for (int x = 44; x < 76; ++x) {
      // A missing file gives a black 32 x 32 thumbnail at x 44..75, and the existing red picture
      // fills the same box one row lower.
      ASSERT_EQ(image.pixel(x, y), 0xFF000000) << "missing picture: black at " << x << "," << y;
      ASSERT_EQ(image.pixel(x, y + 40), 0xFFFF0000) << "red picture at " << x << "," << y + 40;
    }
  }
  int white = 0;
  for (int y = 50; y < 70; ++y) {
    for (int x = 90; x < 590; ++x) white += image.pixel(x, y) == 0xFFFFFFFF;
  }
  // White pixels right of the thumbnail count the path text.
  EXPECT_GT(white, 100);
  // An alias is not listed.
  Assets().MakeAlias(Assets().AppendEntry(), 1);
  Shot();
  EXPECT_EQ(form->Rows.size(), 2u);
}

// A click inverts one row; a drag inverts the rows it sweeps, against the selection at the
// press.
TEST_F(AssetTracking, ClickAndDragSelectRows) {
  for (const char16_t* name : {u"a.png", u"b.png", u"c.png", u"d.png"}) AddTexture(dir.File(name));
  Shot();
  Click(RowY(1));
  // A click on row 1 inverts only that row.
  EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 0, 0}));
  EXPECT_EQ(Shot().pixel(300, RowY(1)), kSelected);
  Drag(RowY(0), RowY(2));
  // The drag sweeps rows 0 to 2 and inverts each against the selection at the press: {0,1,0,0}
  // becomes {1,0,1,0}.
  EXPECT_EQ(Selected(), (std::vector<int>{1, 0, 1, 0}));
  // Sweeping back over rows undoes them; the header strip and rows past the list count for nothing.
  Drag(RowY(3), 5);
  // Dragging from row 3 up into the header sweeps rows 3, 2, 1 and 0, giving {0,1,0,1}; the header
  // adds nothing.
  EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 0, 1}));
  Send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, RowY(3));
  Send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, RowY(0));
  Send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, RowY(3));
  Send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, RowY(3));
  // The press on row 3 inverts it, and moving back from row 0 returns rows 0 to 2 to their state
  // at the press; only row 3 stays inverted against {0,1,0,1}.
  EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 0, 0}));
  // Row 7 lies past the four rows, so the click changes nothing.
  Click(RowY(7));
  EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 0, 0}));
}

TEST_F(AssetTracking, SetPathIsEnabledOnlyWithASelection) {
  AddTexture(dir.File(u"a.png"));
  Shot();
  std::vector<bool> enabled;
  dialogsScript.onPopup = [&](QMenu*) {
    enabled.push_back(form->MenueItem_SetPath->isEnabled());
    // Records whether Set Path was enabled when the popup ran, then returns null so nothing is
    // chosen.
    return nullptr;
  };
  RightClick(RowY(0));
  Click(RowY(0));
  RightClick(RowY(0));
  // The first popup runs with nothing selected; the second runs after the click selected row 0.
  EXPECT_EQ(enabled, (std::vector<bool>{false, true}));
  EXPECT_EQ(dialogsScript.popupTitles.size(), 2u);
  // A right click changes no selection.
  EXPECT_EQ(Selected(), (std::vector<int>{1}));
}

TEST_F(AssetTracking, CommonPathOfSelection) {
  const std::u16string a = dir.File(u"one/wood.png"), b = dir.File(u"two/wood.png"),
                       c = dir.File(u"one/Wood.png");
  for (const auto& path : {a, b, c}) AddTexture(path);
  Shot();
  // One selected path is returned whole. Selected paths that share only the file name give that
  // name. Paths that share only the directory give it with its separator. Paths that share neither
  // give an empty string.
  struct Case {
    std::vector<int> selected;
    std::u16string common;
  } cases[] = {
      {{0, 0, 0}, u""},
      {{0, 1, 0}, b},
      {{1, 1, 0}, u"wood.png"},
      {{1, 0, 1}, dir.File(u"one/")},  // file names differ in case only: not the same
      {{0, 1, 1}, u""},
  };
  for (const Case& k : cases) {
    // Selection flags are set directly, so no clicks or repaints are involved.
    for (size_t r = 0; r < 3; ++r) form->Rows[r].Selected = k.selected[r];
    EXPECT_EQ(QString::fromStdU16String(form->CommonPathOfSelection()), QString::fromStdU16String(k.common));
  }
}

// Two textures of one name in two folders: the dialog shows no directory and that name; a
// new name alone renames both, each in its own folder, keeping each one's gamma.
TEST_F(AssetTracking, NewFileNameRenamesEachInItsOwnFolder) {
  // The two gammas differ, so the test can check that each entry keeps its own.
  const int first = AddTexture(dir.File(u"one/wood.png"), 10000);
  const int second = AddTexture(dir.File(u"two/wood.png"), 22000);
  Shot();
  Click(RowY(0));
  Click(RowY(1));
  QString shownPath, shownFile;
  SetPath([&](TForm_AssetTracking_SetPath* dialog) {
    shownPath = dialog->Edit_Path->text();
    shownFile = dialog->Edit_File->text();
    dialog->Edit_File->setText("oak.png");
    QTest::mouseClick(dialog->Button_Ok, Qt::LeftButton);
  });
  // The folders differ, so the directory field is empty and the file field shows the shared name.
  EXPECT_EQ(shownPath, "");
  EXPECT_EQ(shownFile, "wood.png");
  EXPECT_TRUE(Assets().GetTexturePath(first) == dir.File(u"one/oak.png"));
  EXPECT_TRUE(Assets().GetTexturePath(second) == dir.File(u"two/oak.png"));
  EXPECT_EQ(Assets().GetTextureRequestedGamma(first), 10000);
  EXPECT_EQ(Assets().GetTextureRequestedGamma(second), 22000);
  // The selection survives the rename.
  EXPECT_EQ(Selected(), (std::vector<int>{1, 1}));
}

// The directory field names a folder with or without its closing separator.
TEST_F(AssetTracking, NewDirectoryKeepsEachFileName) {
  // Only the moved picture exists on disk; the two old paths name no files.
  const std::u16string moved = Picture("moved", u"a.bmp", 0x00FF00);
  const int a = AddTexture(dir.File(u"old/a.bmp"));
  const int b = AddTexture(dir.File(u"old/b.bmp"));
  Shot();
  Drag(RowY(0), RowY(1));
  SetPath([&](TForm_AssetTracking_SetPath* dialog) {
    // The shared directory is shown with its closing separator, and the file field is empty
    // because the names differ.
    EXPECT_EQ(dialog->Edit_Path->text().toStdU16String(), dir.File(u"old/"));
    EXPECT_EQ(dialog->Edit_File->text(), "");
    dialog->Edit_Path->setText(QString::fromStdU16String(dir.File(u"moved")));
    QTest::mouseClick(dialog->Button_Ok, Qt::LeftButton);
  });
  EXPECT_TRUE(Assets().GetTexturePath(a) == moved);
  EXPECT_TRUE(Assets().GetTexturePath(b) == dir.File(u"moved/b.bmp"));
  // Row 0's thumbnail box now shows the green picture from its new place.
  EXPECT_EQ(Shot().pixel(60, 60), 0xFF00FF00);  // the moved picture is found now
}

TEST_F(AssetTracking, PointingAtAnotherTextureMakesAnAlias) {
  const std::u16string wood = dir.File(u"wood.png");
  AddTexture(wood);
  const int stone = AddTexture(dir.File(u"stone.png"));
  Shot();
  Click(RowY(1));
  SetPath([&](TForm_AssetTracking_SetPath* dialog) {
    dialog->Edit_File->setText("wood.png");
    QTest::mouseClick(dialog->Button_Ok, Qt::LeftButton);
  });
  // Pointing stone at wood's path makes stone resolve to another entry. It drops out of the list,
  // leaving one row and a bare row 1.
  EXPECT_EQ(Assets().ResolveIndex(stone), 1);
  EXPECT_EQ(form->Rows.size(), 1u);
  EXPECT_EQ(Shot().pixel(300, RowY(1)), kBackground);
}

TEST_F(AssetTracking, CancelChangesNothing) {
  const int a = AddTexture(dir.File(u"a.png"));
  Shot();
  Click(RowY(0));
  SetPath([](TForm_AssetTracking_SetPath* dialog) {
    dialog->Edit_Path->setText("/elsewhere/");
    dialog->Edit_File->setText("b.png");
    QTest::mouseClick(dialog->Button_Cancel, Qt::LeftButton);
  });
  // The dialog ran once, and Cancel left the path as it was.
  EXPECT_EQ(dialogsScript.modals.size(), 1u);
  EXPECT_TRUE(Assets().GetTexturePath(a) == dir.File(u"a.png"));
}

TEST(AssetPath, DirectoryAndFileName) {
  struct Case {
    std::u16string path, directory, name;
  } cases[] = {
      {u"/a/b/c.png", u"/a/b/", u"c.png"},         {u"c.png", u"", u"c.png"}, {u"/a/b/", u"/a/b/", u""},
      {u"C:\\tex\\c.png", u"C:\\tex\\", u"c.png"}, {u"", u"", u""},
  };
  // Both '/' and '\\' end the directory, which keeps its closing separator; a path without a
  // separator has an empty directory and is all file name.
  for (const Case& c : cases) {
    EXPECT_TRUE(AssetPath_Directory(c.path) == c.directory);
    EXPECT_TRUE(AssetPath_FileName(c.path) == c.name);
  }
}

}  // namespace
