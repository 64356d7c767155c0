#include "ui/trui_paint.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/keys.h"
#include "tests/support/widgets_test_main.h"
#include "ui/trui.h"

namespace {

// A canvas with the host's caption font, the default theme and the browser's panel shape.
struct PaintFixture : testing::Test {
  static constexpr int kWidth = 640, kHeight = 310;
  uint32_t* bits = nullptr;
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  gdi::HBITMAP bitmap = gdi::CreateDIBSection(kWidth, kHeight, &bits);
  gdi::HFONT font = gdi::CreateFontW(-13, 0, 0, 0, gdi::FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Courier New");
  TRUI_Theme theme;
  TRUI_PaintContext context;
  TRUI_Panel panel;
  TRUI_Rollout rollout;

  PaintFixture() {
    gdi::SelectObject(dc, bitmap);
    gdi::SelectObject(dc, font);
    TRUI_Theme_InitDefault(&theme);
    context = {dc, &theme};
    rollout.SetContentHeight(282);
    panel.AddRollout(&rollout);
    panel.SetSize(kWidth, kHeight);
    panel.classPainter = TRUI_PaintPanel;
    rollout.classPainter = TRUI_PaintRollout;
  }
  ~PaintFixture() override {
    trui_canvas::Reset(dc);
    gdi::DeleteDC(dc);
    gdi::DeleteObject(bitmap);
    gdi::DeleteObject(font);
  }
  // The pixel as a COLORREF.
  gdi::COLORREF At(int x, int y) const {
    const uint32_t w = bits[y * kWidth + x];
    return (w >> 16 & 0xFF) | (w & 0xFF00) | (w & 0xFF) << 16;
  }
};

TEST_F(PaintFixture, TrackBarThumbSitsAtItsValue) {
  TRUI_TrackBar bar;
  bar.SetParent(&rollout);
  bar.SetRect(100, 50, 256, 20);
  bar.classPainter = TRUI_PaintTrackBar;
  panel.Paint(context);
  const int l = 100, y = rollout.GetTop() + 50 + 10;
  EXPECT_EQ(At(l + 122, y), 0x909090u);  // groove
  EXPECT_EQ(At(l + 123, y), 0x000000u);
  for (int x = l + 124; x < l + 132; ++x) EXPECT_EQ(At(x, y), 0xE0E0E0u) << x;  // at its default
  EXPECT_EQ(At(l + 132, y), 0x000000u);
  EXPECT_EQ(At(l + 133, y), 0x909090u);

  bar.SetNormalized(0.25f);  // off the default: the accent colour
  panel.Paint(context);
  EXPECT_EQ(At(l + 5 + 61 + 1, y), theme.colors[3]);

  // Without a margin the thumb has no width: nothing above the groove.
  bar.SetMargin(0);
  panel.Paint(context);
  const int top = rollout.GetTop() + 50;
  for (int x = l; x < l + 256; ++x) EXPECT_EQ(At(x, top + 2), 0x606060u) << x;
}

TEST_F(PaintFixture, CollapsedRolloutBodyStripLiesPartlyUnderTheHeader) {
  panel.HandleEvent({TRUI_LBUTTONDOWN, 0, 0, 100, 15});
  ASSERT_FALSE(rollout.IsExpanded());
  panel.Paint(context);
  const int top = rollout.GetTop();
  ASSERT_EQ(top, 27);
  // Left of the header bar (which starts at x 9) the strip shows from top - 14 to top - 3.
  for (int y = top - 20; y < top + 5; ++y) {
    const bool strip = y >= top - 14 && y <= top - 3;
    EXPECT_EQ(At(8, y) != 0x787878u, strip) << y;
  }
  // The header bar covers top - 18 .. top - 1.
  EXPECT_EQ(At(100, top - 18), theme.colors[5]);
  EXPECT_EQ(At(100, top - 10), theme.colors[4]);
  EXPECT_EQ(At(100, top), 0x787878u);
}

TEST_F(PaintFixture, WideCaptionOverhangsItsLabelEqually) {
  const std::u16string caption = u"Alpha";
  gdi::SIZE size{};
  ASSERT_TRUE(gdi::GetTextExtentPoint32W(dc, caption.data(), int(caption.size()), &size));
  ASSERT_GT(size.cx, 10);
  TRUI_Button label;
  label.SetParent(&rollout);
  label.SetRect(300, 89, size.cx - 10, 20);
  label.SetCaption(caption);
  label.classPainter = TRUI_PaintLabel;
  panel.Paint(context);
  const std::vector<uint32_t> painted(bits, bits + kWidth * kHeight);

  // The same text drawn by hand, 5 pixels left of the label and at t + 1 for a 20-pixel label.
  label.classPainter = nullptr;
  panel.Paint(context);
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  gdi::SetTextColor(dc, theme.colors[2]);
  gdi::TextOutW(dc, 300 - 5, rollout.GetTop() + 89 + 1, caption.data(), int(caption.size()));
  EXPECT_TRUE(std::equal(painted.begin(), painted.end(), bits));
}

TEST_F(PaintFixture, CheckBoxAndButtonShowStateColours) {
  TRUI_CheckBox box;
  TRUI_Button button;
  box.SetParent(&rollout);
  button.SetParent(&rollout);
  box.SetRect(290, 20, 65, 20);
  button.SetRect(470, 250, 70, 20);
  box.SetCaption(u"Red");
  button.SetCaption(u"Ok");
  box.classPainter = TRUI_PaintCheckBox;
  button.classPainter = TRUI_PaintButton;
  const int t = rollout.GetTop();

  panel.Paint(context);
  EXPECT_EQ(At(290 + 9, t + 20 + 9), 0x707070u);      // empty box
  EXPECT_EQ(At(470 + 35, t + 250), theme.colors[8]);  // normal outline
  EXPECT_EQ(At(470 + 35, t + 250 + 10), theme.colors[7]);

  // Pressing the button makes it hot in the active rollout: highlighted outline.
  panel.HandleEvent({TRUI_LBUTTONDOWN, 0, 0, 480, t + 255});
  box.SetChecked(1);
  panel.Paint(context);
  EXPECT_EQ(At(470 + 35, t + 250), theme.colors[9]);
  EXPECT_EQ(At(290 + 8, t + 20 + 11), theme.colors[2]);  // the check mark
}

TEST_F(PaintFixture, SoftCursorOnlyInsideTheClientArea) {
  keys::NoteCursorPos(1000 + 50, 2000 + 40);
  trui_canvas::SetBrush(dc, 0x123456);
  const gdi::RECT all{0, 0, kWidth, kHeight};
  gdi::HBRUSH fill = gdi::CreateSolidBrush(0x123456);
  gdi::FillRect(dc, &all, fill);
  TRUI_DrawSoftCursor(1000, 2000, 50, 100, dc);  // x 50 is outside a 50-wide client
  EXPECT_EQ(At(50, 50), 0x123456u);
  TRUI_DrawSoftCursor(1000, 2000, 51, 100, dc);
  EXPECT_EQ(At(50, 40), 0x000000u);  // the tip
  EXPECT_EQ(At(50, 40 + 19), 0xFFFFFFu);
  gdi::DeleteObject(fill);
}

}  // namespace
