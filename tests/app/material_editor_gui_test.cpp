/*
 * Exercises the material editor on a real scene: the fixture points MainScene at its own scene,
 * makes the editor and adds one material. Each opening goes through the scripted dialogs'
 * ShowModal, whose onModal callback plays the user by showing the window, acting on its controls
 * and closing it, and closing writes the edit back. Results are checked on the stored parameters,
 * often byte for byte with memcmp, and on the pictures the labels show. The tests cover the track
 * bars, the colour panels, and textures loaded through a right-click menu and a file dialog.
 */
#include "app/material_editor_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSlider>
#include <QTest>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "app/app_state.h"
#include "core/color.h"
#include "scene/scene3d.h"
#include "tests/platform/temp_dir.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/slider_input.h"
#include "tests/support/widgets_test_main.h"
#include "ui/color_browser.h"

namespace {

struct EditorFixture : testing::Test {
  ScriptedDialogs dialogs;
  T_Scene3D scene;
  TempDir dir;
  std::unique_ptr<TForm_Material_Editor> editor;
  T_Material* material = nullptr;

  // MainScene points at the fixture's scene from before the editor is made. The destructor body
  // clears it before any member is destroyed, first the editor, then the scene.
  EditorFixture() {
    MainScene = &scene;
    editor = std::make_unique<TForm_Material_Editor>();
    scene.AddMaterial(&material);
    // The editor is played like the main window shows it: shown, then closed by its box.
    dialogs.onModal = [](QWidget* window) {
      window->show();
      window->close();
      return 0;
    };
  }
  ~EditorFixture() override { MainScene = nullptr; }

  void Open(T_Material* m) {
    editor->SetMaterial(m);
    dialogs::ShowModal(editor.get());
  }
  // Saves an 8×8 picture of one colour in the temporary directory and returns its path.
  QString Picture(const char* name, QColor colour) {
    const QString path = QString::fromStdString((dir.path() / name).string());
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    EXPECT_TRUE(image.save(path));
    return path;
  }
  // Presses the image, chooses the menu item and answers the picture dialog with `path`
  // (none: cancelled).
  void Menu(QLabel* image, QAction* item, const QString& path = {}) {
    // The popup is answered with the item. An accepted file answer, or none for a cancelled
    // dialog, is queued for any picture dialog the item opens. The right-button press at (5, 5) is
    // what opens the menu.
    dialogs.onPopup = [item](QMenu*) { return item; };
    if (!path.isEmpty()) dialogs.fileAnswers.push_back(dialogs::FileAnswer{path, 1});
    else dialogs.fileAnswers.push_back(std::nullopt);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), image->mapToGlobal(QPointF(5, 5)),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(image, &press);
  }
  T_MaterialParams Params(const T_Material* m) const {
    T_MaterialParams p;
    m->GetParams(&p);
    return p;
  }
  bool ShowsNoTexture(QLabel* image) const {
    // The expected picture is converted to the label's format, so a format difference alone fails
    // nothing.
    return image->pixmap().toImage() ==
           editor->NoTexturePicture.convertToFormat(image->pixmap().toImage().format());
  }
};

TEST_F(EditorFixture, TrackBarsMapToLevelPeakAndHillside) {
  // The controls' first positions.
  EXPECT_FLOAT_EQ(editor->EditedParams.SpecularLevel, 1.5f);
  EXPECT_FLOAT_EQ(editor->EditedParams.SpecularPeak, 2.0f);
  EXPECT_FLOAT_EQ(editor->EditedParams.SpecularHillside, 1.5f);
  EXPECT_EQ(editor->EditedParams.TextureSlots[0].TextureIndex, 0);

  struct Case {
    QSlider* bar;
    int position;
    // A pointer to member lets each case name the field its bar sets.
    float T_MaterialParams::*field;
    float value;
  } cases[] = {{editor->TrackBar_Spec_Level, 0, &T_MaterialParams::SpecularLevel, 2.0f},
               {editor->TrackBar_Spec_Level, 1000, &T_MaterialParams::SpecularLevel, 0.0f},
               {editor->TrackBar_Spec_Pwr_Up, 1000, &T_MaterialParams::SpecularPeak, 22.0f},
               {editor->TrackBar_Spec_Pwr_Dn, 0, &T_MaterialParams::SpecularHillside, 0.5f},
               {editor->TrackBar_Spec_Pwr_Dn, 1000, &T_MaterialParams::SpecularHillside, 400.5f}};
  // From these cases the level runs from 2 at position 0 down to 0 at 1000, the peak reaches 22 at
  // 1000, and the hillside runs from 0.5 to 400.5.
  for (const Case& c : cases) {
    c.bar->setValue(c.position);  // the change handler reads the controls
    EXPECT_FLOAT_EQ(editor->EditedParams.*c.field, c.value) << c.bar->objectName().toStdString();
  }
}

// A material looked at and closed keeps every byte it stored, though the panels show its
// colours to 8 bits and the bars its curve to 1/1000; what the user changes is taken, and
// nothing else.
TEST_F(EditorFixture, MaterialDefaultsShowAndComeBackUnchanged) {
  editor->SetMaterial(material);
  EXPECT_EQ(editor->TrackBar_Spec_Level->value(), 950);
  EXPECT_EQ(editor->TrackBar_Spec_Pwr_Up->value(), 0);
  EXPECT_EQ(editor->TrackBar_Spec_Pwr_Dn->value(), 61);
  const T_MaterialParams before = Params(material);
  dialogs::ShowModal(editor.get());
  T_MaterialParams after = Params(material);
  // memcmp compares every byte, so the round trip must leave the block exactly as it was read.
  EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
  // Closed: nothing edited, the editor's defaults in the block.
  EXPECT_EQ(editor->EditedMaterial, nullptr);
  EXPECT_FLOAT_EQ(editor->EditedParams.SpecularLevel, 0.75f);

  // Odd values from a file, and a cancelled colour pick.
  T_MaterialParams odd = before;
  odd.DiffuseColor = {0.3333f, 0.123456f, 0.9f, 0.5f};
  odd.SpecularColor = {2.0f, 0.0f, 0.25f, 0.75f};
  odd.SpecularLevel = 0.123f;
  odd.SpecularHillside = 1000.0f;
  odd.SpecularOn = 0;
  material->SetParams(&odd);
  editor->SetMaterial(material);
  dialogs.onModal = [this](QWidget* window) {
    // The colour browser opens through the same hook. Returning 0 without Ok leaves it cancelled,
    // so the diffuse colour must stay as stored.
    if (window != editor.get()) return 0;  // the colour browser: cancelled
    window->show();
    QTest::mouseClick(editor->Panel_Diffuse_Color, Qt::LeftButton, {}, QPoint(5, 5));
    window->close();
    return 0;
  };
  dialogs::ShowModal(editor.get());
  after = Params(material);
  EXPECT_EQ(std::memcmp(&after, &odd, sizeof after), 0);
  EXPECT_GE(dialogs.modals.size(), 3u);  // the editor twice, the browser once

  // The user moves the peak bar: the peak is taken, the highlight is on, the rest stays.
  editor->SetMaterial(material);
  dialogs.onModal = [this](QWidget* window) {
    window->show();
    // Position 500 gives 2 + 20 × 0.5 = 12.
    editor->TrackBar_Spec_Pwr_Up->setValue(500);
    window->close();
    return 0;
  };
  dialogs::ShowModal(editor.get());
  after = Params(material);
  T_MaterialParams want = odd;
  // Moving a bar also turns the highlight on; every other field, rounded or out of range on
  // screen, stays as stored.
  want.SpecularPeak = 12.0f;
  want.SpecularOn = 1;
  EXPECT_EQ(std::memcmp(&after, &want, sizeof after), 0);
  // The same material opens again afterwards.
  editor->SetMaterial(material);
  EXPECT_EQ(editor->EditedMaterial, material);
}

// What the user chooses is taken even when it is what the control shows of a stored value it
// can show only rounded: a bar's handle clicked where it stands, a colour confirmed with Ok.
TEST_F(EditorFixture, AChoiceOfWhatTheControlShowsIsTaken) {
  T_MaterialParams odd = Params(material);
  odd.DiffuseColor = {0.3333f, 0.123456f, 0.9f, 1.0f};
  odd.SpecularColor = {2.0f, 0.0f, 0.25f, 1.0f};
  odd.SpecularLevel = 0.123f;      // the bar at 938, which reads as 0.124
  odd.SpecularPeak = 2.123f;       // at 6: 2.12
  odd.SpecularHillside = 1000.0f;  // beyond the bar: at 1000, 400.5
  odd.SpecularOn = 0;
  // Turns a panel byte back into a linear value with a 2.2 power, for the diffuse colour's
  // expectation.
  const auto linear = [](int byte) { return std::pow(float(byte) / 255.0f, 2.2f); };
  // Builds an action that answers the browser with Ok on the colour it opened with, then clicks
  // the panel.
  const auto pickShown = [](QFrame* panel) {
    return [panel](EditorFixture* f) {
      f->dialogs.onModal = [](QWidget* window) {
        auto* browser = static_cast<TRUIVCL_ColorBrowser_D*>(window);
        browser->OnOkCancelClick(&browser->buttonOk);
        return 0;
      };
      QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(5, 5));
    };
  };
  struct Case {
    const char* what;
    std::function<void(EditorFixture*)> act;
    std::function<void(T_MaterialParams*, TForm_Material_Editor*)> expect;
  };
  const Case cases[] = {
      {"level handle clicked",
       [](EditorFixture* f) { EXPECT_TRUE(slider_input::ClickHandle(f->editor->TrackBar_Spec_Level)); },
       [](T_MaterialParams* p, TForm_Material_Editor*) {
         // 2 − 2 × 0.938 = 0.124: the value the bar shows replaces 0.123, and the highlight goes
         // on.
         p->SpecularLevel = 2.0f - 2.0f * (938.0f / 1000.0f);
         p->SpecularOn = 1;
       }},
      {"peak handle clicked",
       [](EditorFixture* f) { EXPECT_TRUE(slider_input::ClickHandle(f->editor->TrackBar_Spec_Pwr_Up)); },
       [](T_MaterialParams* p, TForm_Material_Editor*) {
         // 2 + 20 × 0.006 = 2.12 replaces 2.123.
         p->SpecularPeak = 2.0f + 20.0f * (6.0f / 1000.0f);
         p->SpecularOn = 1;
       }},
      {"hillside at the end, End key",
       [](EditorFixture* f) { QTest::keyClick(f->editor->TrackBar_Spec_Pwr_Dn, Qt::Key_End); },
       [](T_MaterialParams* p, TForm_Material_Editor*) {
         // The End key on a bar already at its end still counts as a choice, so 400.5 replaces
         // 1000.
         p->SpecularHillside = 400.5f;
         p->SpecularOn = 1;
       }},
      {"diffuse colour shown picked with Ok", pickShown(editor->Panel_Diffuse_Color),
       [linear](T_MaterialParams* p, TForm_Material_Editor* e) {
         // The panel's colour has red in its low byte, then green, then blue; each comes back
         // linear, and alpha becomes 1.
         const gdi::COLORREF c = TForm_Material_Editor::PanelColor(e->Panel_Diffuse_Color);
         p->DiffuseColor = {linear(c & 0xFF), linear(c >> 8 & 0xFF), linear(c >> 16 & 0xFF), 1.0f};
       }},
  };
  for (const Case& c : cases) {
    // Each case starts again from the odd block, so one case's edit never shows in the next.
    material->SetParams(&odd);
    editor->SetMaterial(material);
    EXPECT_EQ(editor->TrackBar_Spec_Level->value(), 938);
    EXPECT_EQ(editor->TrackBar_Spec_Pwr_Up->value(), 6);
    // The hillside's 1000 shows as the bar's end.
    EXPECT_EQ(editor->TrackBar_Spec_Pwr_Dn->value(), 1000);
    dialogs.onModal = [this, &c](QWidget* window) {
      window->show();
      c.act(this);
      window->close();
      return 0;
    };
    dialogs::ShowModal(editor.get());
    T_MaterialParams want = odd;
    c.expect(&want, editor.get());
    const T_MaterialParams after = Params(material);
    EXPECT_EQ(std::memcmp(&after, &want, sizeof after), 0) << c.what;
  }
}

TEST_F(EditorFixture, DiffuseTextureTakesTheColoursAlphaAndRemovingGivesItBack) {
  const QString path = Picture("wood.png", QColor(200, 120, 40));
  editor->SetMaterial(material);
  Menu(editor->Image_Diffuse_Tex, editor->Load_Texture, path);
  EXPECT_EQ(dialogs.fileRequests.size(), 1u);
  EXPECT_FALSE(ShowsNoTexture(editor->Image_Diffuse_Tex));
  // The thumbnail shows the picture (gamma 2.2 undone for display: the bytes come back).
  const QRgb shown = editor->Image_Diffuse_Tex->pixmap().toImage().pixel(50, 50);
  EXPECT_NEAR(qRed(shown), 200, 2);
  EXPECT_NEAR(qBlue(shown), 40, 2);
  dialogs::ShowModal(editor.get());
  T_MaterialParams p = Params(material);
  EXPECT_EQ(p.TextureSlots[0].On, 1);
  EXPECT_GT(p.TextureSlots[0].TextureIndex, 0);
  EXPECT_EQ(scene.GetAssetTable()->GetTextureGamma(p.TextureSlots[0].TextureIndex), 22000);
  // A loaded diffuse texture sets the colour's alpha to 0; clearing it below gives back 1.
  EXPECT_FLOAT_EQ(p.DiffuseColor.w, 0.0f);

  editor->SetMaterial(material);
  Menu(editor->Image_Diffuse_Tex, editor->Clear_Texture);
  EXPECT_TRUE(ShowsNoTexture(editor->Image_Diffuse_Tex));
  dialogs::ShowModal(editor.get());
  p = Params(material);
  EXPECT_EQ(p.TextureSlots[0].On, 0);
  EXPECT_EQ(p.TextureSlots[0].TextureIndex, 0);
  EXPECT_FLOAT_EQ(p.DiffuseColor.w, 1.0f);
}

TEST_F(EditorFixture, OnePictureInTwoMaterialsIsOneTexture) {
  const QString path = Picture("bump.png", QColor(128, 128, 255));
  T_Material* second = nullptr;
  scene.AddMaterial(&second);
  for (T_Material* m : {material, second}) {
    editor->SetMaterial(m);
    Menu(editor->Image_Normal_Tex, editor->Load_Texture, path);
    dialogs::ShowModal(editor.get());
  }
  // Slot 2 is the normal map's; both materials point at the same table entry.
  const int index = Params(material).TextureSlots[2].TextureIndex;
  EXPECT_GT(index, 0);
  EXPECT_EQ(Params(second).TextureSlots[2].TextureIndex, index);
  EXPECT_EQ(scene.GetAssetTable()->GetTextureRequestedGamma(index), 10000);  // bump maps are linear
}

TEST_F(EditorFixture, CancelledDialogAndUndecodableFileKeepOrShowNoTexture) {
  const QString path = Picture("spec.png", QColor(255, 255, 255));
  editor->SetMaterial(material);
  Menu(editor->Image_Spec_Tex, editor->Load_Texture, path);
  const QImage before = editor->Image_Spec_Tex->pixmap().toImage();
  const int index = editor->EditedParams.TextureSlots[1].TextureIndex;
  ASSERT_GT(index, 0);

  // A cancelled dialog leaves the slot and the thumbnail as they were.
  Menu(editor->Image_Spec_Tex, editor->Load_Texture);  // cancelled
  EXPECT_EQ(editor->EditedParams.TextureSlots[1].TextureIndex, index);
  EXPECT_EQ(editor->Image_Spec_Tex->pixmap().toImage(), before);

  const QString broken = QString::fromStdString((dir.path() / "broken.png").string());
  QFile file(broken);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a picture");
  file.close();
  const int count = scene.GetAssetTable()->GetTextureCount();
  Menu(editor->Image_Spec_Tex, editor->Load_Texture, broken);
  // The undecodable file still gets a table entry, appended at the old count, and the slot takes
  // it, while the thumbnail shows no texture.
  EXPECT_EQ(scene.GetAssetTable()->GetTextureCount(), count + 1);  // the entry exists all the same
  EXPECT_EQ(editor->EditedParams.TextureSlots[1].TextureIndex, count);
  EXPECT_TRUE(ShowsNoTexture(editor->Image_Spec_Tex));
}

TEST_F(EditorFixture, ColourPanelsPickThroughTheBrowserAtGammaOne) {
  editor->SetMaterial(material);
  const gdi::COLORREF start = TForm_Material_Editor::PanelColor(editor->Panel_Diffuse_Color);
  float passed[4] = {};
  dialogs.onModal = [&](QWidget* window) {
    auto* browser = static_cast<TRUIVCL_ColorBrowser_D*>(window);
    // The browser works at gamma 1 and gets the panel's red byte over 255, with no gamma applied.
    EXPECT_FLOAT_EQ(browser->GetGamma(), 1.0f);
    browser->GetColor(passed);
    const float picked[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    browser->SetColor(picked);
    browser->OnOkCancelClick(&browser->buttonOk);
    return 0;
  };
  // Press and release are sent straight to the panel, as a left click.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), QPointF(), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(3, 3), QPointF(), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(editor->Panel_Diffuse_Color, &press);
  QApplication::sendEvent(editor->Panel_Diffuse_Color, &release);
  EXPECT_FLOAT_EQ(passed[0], float(start & 0xFF) / 255.0f);
  // The picked 1, 0.5 and 0 come back as the panel's bytes.
  EXPECT_EQ(TForm_Material_Editor::PanelColor(editor->Panel_Diffuse_Color),
            gdi::RGB(255, Color_FloatToByte(0.5f), 0));

  dialogs.onModal = [](QWidget* window) {
    auto* browser = static_cast<TRUIVCL_ColorBrowser_D*>(window);
    const float picked[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    browser->SetColor(picked);
    browser->OnOkCancelClick(&browser->buttonCancel);
    return 0;
  };
  // When the browser is cancelled, PickColor gives back the colour it was given.
  EXPECT_EQ(editor->PickColor(gdi::RGB(10, 20, 30)), gdi::RGB(10, 20, 30));
}

TEST_F(EditorFixture, AMaterialThatLeftTheSceneIsNotWritten) {
  // A material built on the scene's asset table but never added to the scene.
  T_Material stray(scene.GetAssetTable());
  const T_MaterialParams before = Params(&stray);
  editor->SetMaterial(&stray);
  editor->TrackBar_Spec_Level->setValue(0);
  dialogs::ShowModal(editor.get());
  // The edit to level 2 is dropped, and the editor lets go of the material.
  EXPECT_FLOAT_EQ(Params(&stray).SpecularLevel, before.SpecularLevel);
  EXPECT_EQ(editor->EditedMaterial, nullptr);
}

TEST_F(EditorFixture, NoMaterialLeavesTheControlsAndTheCurveFollowsTheBars) {
  editor->TrackBar_Spec_Level->setValue(500);  // level 1
  editor->TrackBar_Spec_Pwr_Dn->setValue(35);  // hillside about 1
  editor->SetMaterial(nullptr);                // already none: nothing happens
  EXPECT_EQ(editor->TrackBar_Spec_Level->value(), 500);
  // The curve is 200×100, drawn white on 0x303030; at level 1 the middle column reaches the top
  // row.
  const QImage curve = editor->Image_Spec_Curve->pixmap().toImage();
  ASSERT_EQ(curve.size(), QSize(200, 100));
  EXPECT_EQ(curve.pixel(100, 0) & 0xFFFFFF, 0xFFFFFFu);  // the peak reaches the top at level 1
  EXPECT_EQ(curve.pixel(100, 60) & 0xFFFFFF, 0x303030u);
  editor->TrackBar_Spec_Level->setValue(1000);  // level 0: flat along the bottom
  const QImage flat = editor->Image_Spec_Curve->pixmap().toImage();
  EXPECT_EQ(flat.pixel(100, 0) & 0xFFFFFF, 0x303030u);
  // At level 0 only the bottom row of that column is white.
  EXPECT_EQ(flat.pixel(100, 99) & 0xFFFFFF, 0xFFFFFFu);
}

}  // namespace
