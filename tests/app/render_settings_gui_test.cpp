#include "app/render_settings_form.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "app/app_state.h"
#include "app/main_form.h"
#include "render/render_manager.h"
#include "scene/prim_flat.h"
#include "scene/scene3d.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/slider_input.h"
#include "tests/support/spinner_input.h"
#include "tests/support/widgets_test_main.h"
#include "ui/color_browser.h"
#include "ui/rollout.h"
#include "ui/spinner.h"

namespace {

class RenderSettingsTest : public testing::Test {
 protected:
  RenderSettingsTest() { MainScene = &scene; }
  ~RenderSettingsTest() override { MainScene = nullptr; }

  T_RenderSettings Stored() const {
    T_RenderSettings s;
    scene.GetRenderSettings(&s);
    return s;
  }
  void Load(const T_RenderSettings& s) {
    scene.SetRenderSettings(&s);
    form->LoadFromScene();
  }
  static QString Item(const QComboBox* c) {
    return c->currentIndex() < 0 ? QString("(none)") : c->currentText();
  }

  // One action of the user on the window and what it must make of the stored record.
  struct UserCase {
    const char* what;
    std::function<void(TForm_RenderSettings*)> act;
    std::function<void(T_RenderSettings*)> expect;
  };
  // Each case on its own, from `base` loaded: the scene's record and ReadSettings are `base`
  // with the case's change and nothing else.
  void ExpectEachTakenAlone(const T_RenderSettings& base, std::span<const UserCase> cases);

  T_Scene3D scene;
  std::unique_ptr<TForm_RenderSettings> form = std::make_unique<TForm_RenderSettings>();
};

TEST_F(RenderSettingsTest, NewSceneDefaultsShown) {
  EXPECT_EQ(Form_RenderSettings, form.get());
  EXPECT_EQ(form->windowTitle(), "Render Settings");
  EXPECT_EQ(form->width(), 384);
  EXPECT_EQ(form->GetRenderWidth(), 256);
  EXPECT_EQ(form->GetRenderHeight(), 128);
  EXPECT_EQ(form->Spinner_Width->Edit->text(), "256");
  EXPECT_EQ(Item(form->ComboBox_SamplePerPixel), "3x3");
  EXPECT_EQ(Item(form->ComboBox_FilterType), "Box");
  EXPECT_EQ(Item(form->ComboBox_FilterPow), "1");
  EXPECT_DOUBLE_EQ(form->Spinner_FilterRadius->GetValue(), 0.5);
  EXPECT_EQ(form->TrackBar_GILevel->value(), 0);
  EXPECT_EQ(Item(form->ComboBox_ThreadBlockSize), "32x32");
  EXPECT_EQ(form->TrackBar_SkyLightQuality->value(), 32);
  EXPECT_EQ(form->Label_SkyLightQuality->text(), "32 Sample");
  EXPECT_EQ(form->Panel_EnvColor->Color(), QColor(217, 231, 244));
  EXPECT_EQ(form->ComboBox_FilterType->count(), 8);
  EXPECT_EQ(form->ComboBox_SamplePerPixel->itemText(31), "32x32");
  EXPECT_EQ(form->ComboBox_ThreadBlockSize->itemText(7), "128x128");
  // One rollout per group box, in the window's order, each as tall as its box.
  ASSERT_EQ(form->Floater->Rollouts.size(), 5u);
  const QGroupBox* boxes[] = {form->GroupBox_WH, form->GroupBox_SS, form->GroupBox_GI, form->GroupBox_Thr,
                              form->GroupBox_SkyLight};
  const char* captions[] = {"Dimensions", "Image Filter", "Global Light", "Multi Thread", "Sky Light"};
  for (int i = 0; i < 5; ++i) {
    const TUIRolloutVCL* r = form->Floater->Rollouts[i];
    EXPECT_EQ(r->TitleBar->Caption(), captions[i]);
    EXPECT_EQ(boxes[i]->parentWidget(), r->ContentPanel);
    EXPECT_EQ(r->ExpandedHeight, boxes[i]->height());
  }
  // Building the window wrote nothing into the scene.
  const T_RenderSettings fresh, stored = Stored();
  EXPECT_EQ(stored.FilterCode, fresh.FilterCode);
  EXPECT_EQ(stored.BackgroundColor.w, fresh.BackgroundColor.w);
  EXPECT_EQ(stored.EnvColor.x, fresh.EnvColor.x);
}

TEST_F(RenderSettingsTest, DefaultPanelColourReadsAsLinearSky) {
  const T_Vector4f sky = RenderSettings_LinearSky(216 | 239 << 8 | 250 << 16);
  EXPECT_NEAR(sky.x, 0.6941, 1e-4);
  EXPECT_NEAR(sky.y, 0.8671, 1e-4);
  EXPECT_NEAR(sky.z, 0.9574, 1e-4);
  EXPECT_EQ(sky.w, 1.0f);
}

// Records that the controls can show only clamped, rounded or not at all: loading one and
// reading the untouched window gives it back byte for byte, whatever the window shows.
std::vector<T_RenderSettings> UnshowableRecords() {
  T_RenderSettings large;
  large.Width = 3000;
  large.Height = 2000;
  T_RenderSettings odd;
  odd.Width = 0;  // the renderer's 1024
  odd.Height = -5;
  odd.FilterCode = 0x10002;  // Box shows tension "2", which reads back as 0x10001
  odd.FilterRadius = 0.123456789f;
  odd.FilterTableSize = 250;
  odd.BackgroundColor = {0.1f, 0.2f, 0.3f, 1.0f};
  odd.EnvColor = {0.5f, 0.25f, 0.125f, 3.0f};
  odd.SkyLightQuality = 300;
  odd.ReservedColor1 = {1, 2, 3, 4};
  odd.ReservedColor2 = {5, 6, 7, 8};
  odd.GILevel = 20;
  odd.ReflectionDepth = 3;
  odd.BucketSize = 48;  // shows "32x32"
  T_RenderSettings cosine;
  cosine.FilterCode = 0x70002;  // the squared cosine's "2", which reads back as 0x70001
  cosine.FilterRadius = 8.0f;   // beyond the spinner's 4
  cosine.SamplesPerPixel = 40;
  cosine.SkyLightQuality = -4;
  return {large, odd, cosine};
}

std::array<unsigned char, kRenderSettingsSize> Bytes(const T_RenderSettings& s) {
  std::array<unsigned char, kRenderSettingsSize> bytes;
  RenderSettings_Write(&s, bytes.data());
  return bytes;
}

void RenderSettingsTest::ExpectEachTakenAlone(const T_RenderSettings& base, std::span<const UserCase> cases) {
  for (const UserCase& c : cases) {
    T_RenderSettings s = base;
    Load(s);
    c.act(form.get());
    c.expect(&s);
    EXPECT_EQ(Bytes(Stored()), Bytes(s)) << c.what;
    T_RenderSettings read;
    form->ReadSettings(&read);
    EXPECT_EQ(Bytes(read), Bytes(s)) << c.what;
  }
}

TEST_F(RenderSettingsTest, AnUntouchedWindowReadsTheStoredRecordByteForByte) {
  for (const T_RenderSettings& s : UnshowableRecords()) {
    Load(s);
    T_RenderSettings read;
    form->ReadSettings(&read);
    EXPECT_EQ(Bytes(read), Bytes(s)) << s.Width << " x " << s.Height;
    EXPECT_EQ(form->GetRenderWidth(), s.Width);
    EXPECT_EQ(form->GetRenderHeight(), s.Height);
    // Enter in the boxes commits the text they show, which changes nothing.
    for (TUISpinnerVCL* spinner : {form->Spinner_Width, form->Spinner_Height, form->Spinner_FilterRadius}) {
      QTest::keyClick(spinner->Edit, Qt::Key_Return);
    }
    // A cancelled sky-colour pick changes nothing either.
    ScriptedDialogs dialogs;
    dialogs.onModal = [](QWidget*) { return 0; };
    QTest::mouseClick(form->Panel_EnvColor, Qt::LeftButton);
    form->ReadSettings(&read);
    EXPECT_EQ(Bytes(read), Bytes(s)) << s.Width << " x " << s.Height;
    EXPECT_EQ(Bytes(Stored()), Bytes(s)) << s.Width << " x " << s.Height;
  }
}

// What the user changes is taken, each field on its own; the rest stays as stored.
TEST_F(RenderSettingsTest, TheUsersChangesAreTakenAndNothingElse) {
  const UserCase cases[] = {
      {"width typed", [](TForm_RenderSettings* f) { spinner_input::TypeAndEnter(f->Spinner_Width, "500"); },
       [](T_RenderSettings* s) { s->Width = 500; }},
      {"height stepped down from the maximum shown",
       [](TForm_RenderSettings* f) { spinner_input::Click(f->Spinner_Height->DownArrow); },
       [](T_RenderSettings* s) { s->Height = 1023; }},
      {"height stepped up at the maximum shown",
       [](TForm_RenderSettings* f) { spinner_input::Click(f->Spinner_Height->UpArrow); },
       [](T_RenderSettings* s) { s->Height = 1024; }},
      {"radius typed",
       [](TForm_RenderSettings* f) { spinner_input::TypeAndEnter(f->Spinner_FilterRadius, "2"); },
       [](T_RenderSettings* s) { s->FilterRadius = 2.0f; }},
      {"tension chosen", [](TForm_RenderSettings* f) { f->ComboBox_FilterPow->setCurrentIndex(6); },
       [](T_RenderSettings* s) { s->FilterCode = 0x10001; }},
      {"bucket chosen", [](TForm_RenderSettings* f) { f->ComboBox_ThreadBlockSize->setCurrentIndex(4); },
       [](T_RenderSettings* s) { s->BucketSize = 16; }},
      {"sky quality moved", [](TForm_RenderSettings* f) { f->TrackBar_SkyLightQuality->setValue(16); },
       [](T_RenderSettings* s) { s->SkyLightQuality = 16; }},
      {"light level moved", [](TForm_RenderSettings* f) { f->TrackBar_GILevel->setValue(2); },
       [](T_RenderSettings* s) { s->GILevel = 2; }},
  };
  T_RenderSettings base = UnshowableRecords()[1];
  base.Width = 3000;
  base.Height = 2000;
  ExpectEachTakenAlone(base, cases);
}

// Activates the item a list shows as the user does: the list opened with F4, the item under
// the cursor (the one shown) taken with Enter.
void ActivateShownItem(QComboBox* combo) {
  QTest::keyClick(combo, Qt::Key_F4);
  ASSERT_TRUE(combo->view()->isVisible());
  QTest::keyClick(combo->view(), Qt::Key_Return);
  EXPECT_FALSE(combo->view()->isVisible());
}

// What the user types, picks or clicks is taken even when it is what the control shows of a
// stored value it can show only clamped or rounded.
TEST_F(RenderSettingsTest, AChoiceOfWhatTheControlShowsIsTaken) {
  const UserCase cases[] = {
      {"width typed as shown",
       [](TForm_RenderSettings* f) { spinner_input::TypeAndEnter(f->Spinner_Width, "1024"); },
       [](T_RenderSettings* s) { s->Width = 1024; }},
      {"height typed beyond the maximum",
       [](TForm_RenderSettings* f) { spinner_input::TypeAndEnter(f->Spinner_Height, "5000"); },
       [](T_RenderSettings* s) { s->Height = 1024; }},
      {"radius typed as shown",
       [](TForm_RenderSettings* f) {
         EXPECT_EQ(f->Spinner_FilterRadius->Edit->text(), "0.12346");
         spinner_input::TypeAndEnter(f->Spinner_FilterRadius, "0.12346");
       },
       [](T_RenderSettings* s) { s->FilterRadius = 0.12346f; }},
      {"bucket item shown activated",
       [](TForm_RenderSettings* f) { ActivateShownItem(f->ComboBox_ThreadBlockSize); },
       [](T_RenderSettings* s) { s->BucketSize = 32; }},
      {"filter item shown activated",
       [](TForm_RenderSettings* f) { ActivateShownItem(f->ComboBox_FilterType); },
       [](T_RenderSettings* s) { s->FilterCode = 0x10001; }},
      {"light level handle clicked at the maximum shown",
       [](TForm_RenderSettings* f) { EXPECT_TRUE(slider_input::ClickHandle(f->TrackBar_GILevel)); },
       [](T_RenderSettings* s) { s->GILevel = 10; }},
      {"sky quality handle clicked at the maximum shown",
       [](TForm_RenderSettings* f) { EXPECT_TRUE(slider_input::ClickHandle(f->TrackBar_SkyLightQuality)); },
       [](T_RenderSettings* s) { s->SkyLightQuality = 256; }},
      {"sky quality at the maximum, End key",
       [](TForm_RenderSettings* f) { QTest::keyClick(f->TrackBar_SkyLightQuality, Qt::Key_End); },
       [](T_RenderSettings* s) { s->SkyLightQuality = 256; }},
      {"sky colour shown picked with Ok",
       [](TForm_RenderSettings* f) {
         ScriptedDialogs dialogs;
         dialogs.onModal = [](QWidget* window) {
           auto* browser = static_cast<TRUIVCL_ColorBrowser_D*>(window);
           browser->OnOkCancelClick(&browser->buttonOk);
           return 0;
         };
         QTest::mouseClick(f->Panel_EnvColor, Qt::LeftButton);
         EXPECT_EQ(dialogs.modals.size(), 1u);
       },
       [this](T_RenderSettings* s) {
         const QColor shown = form->Panel_EnvColor->Color();
         s->EnvColor = RenderSettings_LinearSky(shown.red() | shown.green() << 8 | shown.blue() << 16);
       }},
  };
  T_RenderSettings base = UnshowableRecords()[1];
  base.Width = 3000;
  base.Height = 2000;
  base.SkyLightQuality = 300;
  ExpectEachTakenAlone(base, cases);
}

TEST_F(RenderSettingsTest, FilterCodesBothWays) {
  // Every item pair gives the table's code, and the code shows that pair again (the squared
  // cosine's tensions above 1 and the tensionless shapes show "1").
  for (int filter = 0; filter < 7; ++filter) {
    for (int tension = 0; tension < 9; ++tension) {
      const int32_t code = RenderSettings_FilterCode(filter, tension);
      int32_t want;
      if (filter < 2) want = (filter + 1) << 16 | 1;
      else if (filter == 6 && tension >= 4) want = 0x70001;
      else want = (filter + 1) << 16 | (tension < 4 ? 0x8000 | 16 >> tension : 1 << (tension - 4));
      EXPECT_EQ(code, want) << filter << " " << tension;
      T_RenderSettings s;
      s.FilterCode = code;
      Load(s);
      EXPECT_EQ(form->ComboBox_FilterType->currentIndex(), filter);
      const int shownTension = (filter < 2 || (filter == 6 && tension >= 4)) ? 4 : tension;
      EXPECT_EQ(form->ComboBox_FilterPow->currentIndex(), shownTension);
    }
  }
  EXPECT_EQ(RenderSettings_FilterCode(7, 3), 0x10001);
  EXPECT_EQ(RenderSettings_FilterCode(-1, 3), 0x10001);
  EXPECT_EQ(RenderSettings_FilterCode(3, -1), 0x10001);
}

TEST_F(RenderSettingsTest, StoredValuesShowAndSurviveOtherEdits) {
  struct Case {
    int32_t code;
    const char *filter, *tension;
  };
  for (const Case& c :
       {Case{0x30002, "Pyramid", "2"}, Case{0x38004, "Pyramid", "1/4"}, Case{0x48010, "Cone", "1/16"}}) {
    T_RenderSettings s;
    s.FilterCode = c.code;
    Load(s);
    EXPECT_EQ(Item(form->ComboBox_FilterType), c.filter);
    EXPECT_EQ(Item(form->ComboBox_FilterPow), c.tension);
    EXPECT_EQ(Stored().FilterCode, c.code);
    spinner_input::TypeAndEnter(form->Spinner_Width, "300");
    EXPECT_EQ(Stored().Width, 300);
    EXPECT_EQ(Stored().FilterCode, c.code);
  }
}

TEST_F(RenderSettingsTest, ChoicesAreStored) {
  form->ComboBox_FilterType->setCurrentIndex(6);  // "Cosinus_2x"
  form->ComboBox_FilterPow->setCurrentIndex(7);   // "8"
  EXPECT_EQ(Stored().FilterCode, 0x70001);
  form->ComboBox_ThreadBlockSize->setCurrentIndex(7);
  EXPECT_EQ(Stored().BucketSize, 128);
  form->ComboBox_SamplePerPixel->setCurrentIndex(31);
  EXPECT_EQ(Stored().SamplesPerPixel, 32);
  form->TrackBar_GILevel->setValue(4);
  EXPECT_EQ(Stored().GILevel, 4);
  form->TrackBar_SkyLightQuality->setValue(0);
  EXPECT_EQ(form->Label_SkyLightQuality->text(), "Off");
  EXPECT_EQ(Stored().SkyLightQuality, 0);
  spinner_input::TypeAndEnter(form->Spinner_FilterRadius, "1.25");
  EXPECT_EQ(Stored().FilterRadius, 1.25f);
  spinner_input::TypeAndEnter(form->Spinner_Height, "7.6");
  EXPECT_EQ(Stored().Height, 8);
  EXPECT_EQ(form->GetRenderHeight(), 8);
}

TEST_F(RenderSettingsTest, ValuesBeyondTheListsAreShownAsNoneAndKept) {
  T_RenderSettings s;
  s.BucketSize = 48;
  Load(s);
  EXPECT_EQ(Item(form->ComboBox_ThreadBlockSize), "32x32");
  EXPECT_EQ(Stored().BucketSize, 48);  // loading writes nothing

  s.BucketSize = 256;
  s.SamplesPerPixel = 40;
  s.FilterCode = 0x30003;  // a power the tension list lacks
  s.Width = 5000;
  s.GILevel = 20;
  s.SkyLightQuality = -4;
  s.FilterRadius = std::numeric_limits<float>::quiet_NaN();
  s.EnvColor = {2.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f};
  Load(s);
  EXPECT_EQ(Item(form->ComboBox_ThreadBlockSize), "(none)");
  EXPECT_EQ(Item(form->ComboBox_SamplePerPixel), "(none)");
  EXPECT_EQ(Item(form->ComboBox_FilterType), "Pyramid");
  EXPECT_EQ(Item(form->ComboBox_FilterPow), "(none)");
  EXPECT_EQ(form->Spinner_Width->GetValue(), 1024);
  EXPECT_EQ(form->GetRenderWidth(), 5000);
  EXPECT_EQ(form->TrackBar_GILevel->value(), 10);
  EXPECT_EQ(form->TrackBar_SkyLightQuality->value(), 0);
  EXPECT_TRUE(std::isfinite(form->Spinner_FilterRadius->GetValue()));
  EXPECT_EQ(form->Panel_EnvColor->Color(), QColor(255, 0, 0));
  // An edit elsewhere keeps what no item shows.
  form->TrackBar_GILevel->setValue(3);
  const T_RenderSettings r = Stored();
  EXPECT_EQ(r.BucketSize, 256);
  EXPECT_EQ(r.SamplesPerPixel, 40);
  EXPECT_EQ(r.FilterCode, 0x30003);
  EXPECT_EQ(r.Width, 5000);
  EXPECT_EQ(r.SkyLightQuality, -4);
  EXPECT_EQ(r.GILevel, 3);
}

TEST_F(RenderSettingsTest, SkyColourPick) {
  ScriptedDialogs dialogs;
  const QColor before = form->Panel_EnvColor->Color();
  // Cancelled (or closed without a change): the panel keeps its colour.
  dialogs.onModal = [](QWidget*) { return 0; };
  QTest::mouseClick(form->Panel_EnvColor, Qt::LeftButton);
  ASSERT_EQ(dialogs.modals.size(), 1u);
  ASSERT_NE(form->ColorBrowser, nullptr);
  EXPECT_FLOAT_EQ(form->ColorBrowser->GetGamma(), 2.2f);
  EXPECT_EQ(form->Panel_EnvColor->Color(), before);

  // A colour picked in the browser (linear) comes back raised to 1/2.2 and is stored.
  dialogs.onModal = [this](QWidget*) {
    const float linear[4] = {0.25f, 0.5f, 1.0f, 1.0f};
    form->ColorBrowser->SetColor(linear);
    return 1;
  };
  QTest::mouseClick(form->Panel_EnvColor, Qt::LeftButton);
  const auto display = [](float c) { return int(std::round(std::pow(c, 0.45454544f) * 255.0f)); };
  const QColor picked = form->Panel_EnvColor->Color();
  EXPECT_NEAR(picked.red(), display(0.25f), 1);
  EXPECT_NEAR(picked.green(), display(0.5f), 1);
  EXPECT_EQ(picked.blue(), 255);
  EXPECT_NEAR(Stored().EnvColor.y, 0.5f, 0.01f);
}

}  // namespace

namespace {

// The main window shows the window from its button, toggles it from its menu, and renders
// with the window's controls while it is showing.
TEST(RenderSettingsInMainWindow, ShownFromTheMainWindowAndReadForARender) {
  ScriptedDialogs dialogs;
  auto* main = new TFormMain;
  auto* form = new TForm_RenderSettings;
  main->Button5->click();
  EXPECT_TRUE(form->isVisible());
  main->Button5->click();
  EXPECT_TRUE(form->isVisible());
  main->RenderSettings1->trigger();
  EXPECT_FALSE(form->isVisible());
  main->RenderSettings1->trigger();
  EXPECT_TRUE(form->isVisible());

  MainScene->AddObject(new T_GeomBox(10, 10, 10, 10, 10), 0);
  // The user's choice in the window, then the scene's record changed behind the window's back:
  // the render takes the window's choice and the rest from the scene.
  form->ComboBox_ThreadBlockSize->setCurrentIndex(2);
  T_RenderSettings behind;
  MainScene->GetRenderSettings(&behind);
  behind.BucketSize = 16;
  behind.SamplesPerPixel = 1;
  MainScene->SetRenderSettings(&behind);
  main->Button_RenderClick();
  EXPECT_EQ(RenderRequestSettings.BucketSize, 4);
  EXPECT_EQ(RenderRequestSettings.SamplesPerPixel, 1);
  MainRenderManager->StopAndWait();
  delete form;
  delete main;
  ReleaseProgramState();
}

}  // namespace
