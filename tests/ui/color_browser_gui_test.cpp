#include "ui/color_browser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "tests/support/scripted_dialogs.h"
#include "tests/support/widgets_test_main.h"

namespace {

using Colour = std::array<float, 4>;

struct BrowserFixture : testing::Test {
  QWidget owner;
  ScriptedDialogs dialogs;
  TRUIVCL_ColorBrowser* browser = CreateColorBrowser(&owner);
  TRUIVCL_ColorBrowser_D& d = *static_cast<TRUIVCL_ColorBrowser_D*>(browser);

  // A left click at panel coordinates; y in the rollout's content coordinates.
  void Click(int x, int contentY, Qt::MouseButton button = Qt::LeftButton) {
    const QPoint p(x, d.rollout.GetTop() + contentY);
    QMouseEvent press(QEvent::MouseButtonPress, p, d.mapToGlobal(p), button, button, Qt::NoModifier);
    QApplication::sendEvent(&d, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, p, d.mapToGlobal(p), button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&d, &release);
  }
  Colour Get() {
    Colour c;
    browser->GetColor(c.data());
    return c;
  }
  uint32_t BackPixel(int x, int y) const {
    return d.host.BackBufferBits()[y * d.host.BackBufferWidth() + x] & 0xFFFFFF;
  }
};

TEST_F(BrowserFixture, StartsWithRedAtTheValModeAndTheWindowsGeometry) {
  EXPECT_EQ(Get(), (Colour{1, 0, 0, 1}));
  EXPECT_EQ(d.windowTitle(), "Velmora_3D");
  EXPECT_EQ(d.size(), QSize(640, 310));
  EXPECT_EQ(d.mode, 5);
  EXPECT_EQ(d.checkVal.GetChecked(), 1);
  for (TRUI_CheckBox* box : {&d.checkRed, &d.checkGreen, &d.checkBlue, &d.checkHue, &d.checkSat}) {
    EXPECT_EQ(box->GetChecked(), 0);
  }
  EXPECT_FLOAT_EQ(d.sliderHue.GetNormalized(), 1.0f);  // pure red has hue 1
  EXPECT_FLOAT_EQ(d.sliderAlpha.GetNormalized(), 1.0f);
  EXPECT_EQ(d.panel.GetContentHeight(), 318);
  EXPECT_EQ(d.rollout.GetTitle(), u"Color Browser");
  EXPECT_FLOAT_EQ(browser->GetGamma(), 1.0f);
  EXPECT_EQ(browser->GetHandle(), &d);
}

TEST_F(BrowserFixture, GammaChangesOnlyTheDisplay) {
  EXPECT_NEAR(browser->SetGamma(2.2f), 2.2f, 1e-6f);
  EXPECT_NEAR(browser->SetGamma(0.0f), 2.2f, 1e-6f);  // 0 is ignored
  const Colour grey{0.5f, 0.5f, 0.5f, 1.0f};
  browser->SetColor(grey.data());
  EXPECT_EQ(Get(), grey);
  EXPECT_EQ(d.DisplayByte(0.5f), 186);
  EXPECT_EQ(d.DisplayByte(0.0f), 0);
  EXPECT_EQ(d.DisplayByte(-1.0f), 0);
  EXPECT_EQ(d.DisplayByte(2.0f), 255);
  // The current swatch (panel x 493.., content y 205..) shows the displayed byte.
  EXPECT_EQ(BackPixel(600, d.rollout.GetTop() + 230), 0xBABABAu);
}

TEST_F(BrowserFixture, CancelRestoresThePassedColourAndOkKeepsTheEdit) {
  const Colour passed{0.2f, 0.4f, 0.6f, 1.0f};
  dialogs.onModal = [&](QWidget* window) {
    EXPECT_EQ(window, &d);
    window->show();
    Click(365 + 192, 27);       // red slider at 0.75
    Click(550 + 35, 250 + 10);  // Cancel
    EXPECT_FALSE(window->isVisible());
    return 0;
  };
  browser->SetColor(passed.data());
  browser->Show(1);
  EXPECT_EQ(dialogs.modals.size(), 1u);
  EXPECT_EQ(Get(), passed);

  dialogs.onModal = [&](QWidget* window) {
    window->show();
    Click(365 + 192, 27);
    Click(470 + 35, 250 + 10);  // Ok
    EXPECT_FALSE(window->isVisible());
    return 0;
  };
  browser->Show(1);
  const Colour edited = Get();
  EXPECT_FLOAT_EQ(edited[0], 0.75f);
  EXPECT_FLOAT_EQ(edited[1], 0.4f);
  EXPECT_FLOAT_EQ(edited[2], 0.6f);
  EXPECT_FLOAT_EQ(d.startColor[0], 0.2f);  // the starting swatch keeps what was passed
}

TEST_F(BrowserFixture, MovingTheRedSliderRebuildsTheOtherStripsAndMovesHsv) {
  d.show();
  const Colour passed{0.2f, 0.4f, 0.6f, 1.0f};
  browser->SetColor(passed.data());
  // Marks in every picture: only the red strip's survives a red slider move.
  for (auto& p : d.pictures) p.bits[0] = 0x123456;
  Click(365 + 64, 27);
  const Colour now = Get();
  EXPECT_FLOAT_EQ(now[0], 0.25f);
  EXPECT_EQ(d.pictures[0].bits[0], 0x123456u);
  for (int i = 1; i < 8; ++i) EXPECT_NE(d.pictures[i].bits[0], 0x123456u) << i;
  float h, s, v;
  ColorBrowser_RgbToHsv(now[0], now[1], now[2], &h, &s, &v);
  EXPECT_FLOAT_EQ(d.sliderHue.GetNormalized(), h);
  EXPECT_FLOAT_EQ(d.sliderSat.GetNormalized(), s);
  EXPECT_FLOAT_EQ(d.sliderVal.GetNormalized(), v);
  // The green strip holds the new red: its left end is (0.25, 0, 0.6) shown.
  EXPECT_EQ(d.pictures[1].bits[0], uint32_t(d.DisplayByte(0.6f)) | uint32_t(d.DisplayByte(0.25f)) << 16);
}

TEST_F(BrowserFixture, ModeBoxesChooseWhatTheFieldHoldsFixed) {
  d.show();
  const Colour passed{0.2f, 0.4f, 0.6f, 0.5f};
  browser->SetColor(passed.data());
  Click(290 + 10, 20 + 10);  // "Red"
  EXPECT_EQ(d.mode, 0);
  EXPECT_EQ(d.checkRed.GetChecked(), 1);
  EXPECT_EQ(d.checkVal.GetChecked(), 0);
  EXPECT_FLOAT_EQ(d.field.GetNormalized().x, 0.4f);  // green across, blue down
  EXPECT_FLOAT_EQ(d.field.GetNormalized().y, 0.6f);
  Click(20 + 64, 10 + 192);
  Colour now = Get();
  EXPECT_EQ(now, (Colour{0.2f, 0.25f, 0.75f, 0.5f}));

  // A middle release unchecks the checked box, which thereby selects it again; on an
  // unchecked box it does nothing.
  Click(290 + 10, 20 + 10, Qt::MiddleButton);
  EXPECT_EQ(d.mode, 0);
  EXPECT_EQ(d.checkRed.GetChecked(), 1);
  Click(290 + 10, 150 + 10, Qt::MiddleButton);
  EXPECT_EQ(d.mode, 0);
  Click(290 + 10, 150 + 10);
  EXPECT_EQ(d.mode, 4);
  EXPECT_EQ(d.checkSat.GetChecked(), 1);
  EXPECT_EQ(d.checkRed.GetChecked(), 0);

  // Val mode: the field is hue across and saturation down, the value held by its slider.
  Click(290 + 10, 173 + 10);
  EXPECT_EQ(d.mode, 5);
  Click(20 + 0, 10 + 256);  // hue 0, saturation 1
  now = Get();
  const float value = d.sliderVal.GetNormalized();
  EXPECT_NEAR(now[0], value, 1e-6f);
  EXPECT_NEAR(now[1], 0.0f, 1e-6f);
  EXPECT_NEAR(now[2], 0.0f, 1e-6f);
}

TEST_F(BrowserFixture, ClosingByTheTitleBarKeepsTheCurrentColour) {
  dialogs.onModal = [&](QWidget* window) {
    window->show();
    Click(365 + 0, 66 + 5);  // blue slider to 0
    window->close();
    return 0;
  };
  const Colour passed{0.2f, 0.4f, 0.6f, 1.0f};
  browser->SetColor(passed.data());
  browser->Show(1);
  EXPECT_EQ(Get(), (Colour{0.2f, 0.4f, 0.0f, 1.0f}));
}

}  // namespace
