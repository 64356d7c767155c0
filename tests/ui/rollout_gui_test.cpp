/*
 * Checks rollouts, which are panels with a title bar that collapses them, and the floater that
 * stacks them in a scrolling column. They are built inside a 300 × 400 window and driven with real
 * mouse and wheel events. A rollout given a floater adds itself at construction, takes the content
 * panel as parent and takes the view's width. Heights, positions, scroll range and scroll bar
 * state are checked after each change.
 */
#include "ui/rollout.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "tests/support/widgets_test_main.h"
#include "ui/spinner.h"

namespace {

class RolloutTest : public testing::Test {
 protected:
  // The floater fills the window, so its view is 300 − 8 = 292 wide beside the 8-pixel scroll bar,
  // and a page is 400 tall.
  RolloutTest() {
    window.resize(300, 400);
    floater = new TUIRolloutFloaterVCL(&window);
    floater->setGeometry(0, 0, 300, 400);
    window.show();
  }

  // A press and release at (5, 5) on the title bar, or on the indicator box when asked; the toggle
  // tests use this as one click.
  void PressTitle(TUIRolloutVCL* r, bool indicator = false, Qt::MouseButton button = Qt::LeftButton) {
    QWidget* target = indicator ? static_cast<QWidget*>(r->Indicator) : r->TitleBar;
    QTest::mousePress(target, button, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseRelease(target, button, Qt::NoModifier, QPoint(5, 5));
  }

  // Qt reports 120 for one wheel notch; a positive delta turns up, toward the top of the content.
  void Wheel(QWidget* target, int delta) {
    const QPointF local(5, 5);
    QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
  }

  // The content panel moves up as the view scrolls, so this equals minus the scroll position.
  int ContentTop() const { return floater->ContentPanel->y(); }

  QWidget window;
  TUIRolloutFloaterVCL* floater;
};

TEST_F(RolloutTest, HeightIsTitleContentAndBorder) {
  struct Case {
    int expanded, collapsed;
    bool startCollapsed;
    int height;
    const char* indicator;
  };
  // Height is 20 for title and border plus the expanded or the collapsed content height: 200 open
  // gives 220 and 10 collapsed gives 30. The indicator shows - when open and + when collapsed.
  const Case cases[] = {
      {200, 0, false, 220, "-"}, {200, 0, true, 20, "+"}, {95, 10, true, 30, "+"}, {0, 0, false, 20, "-"}};
  for (const Case& c : cases) {
    TUIRolloutVCL r(&window, "Caption", c.expanded, c.collapsed, c.startCollapsed, nullptr);
    EXPECT_EQ(r.height(), c.height);
    EXPECT_EQ(r.Indicator->Caption(), c.indicator);
    EXPECT_EQ(r.TitleBar->Caption(), "Caption");
    EXPECT_EQ(r.Collapsed, c.startCollapsed);
  }
}

TEST_F(RolloutTest, LooksAsDesigned) {
  TUIRolloutVCL* r = new TUIRolloutVCL(&window, "Dimensions", 100, 0, false, floater);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(r->Color(), QColor(0x60, 0x60, 0x60));
  EXPECT_EQ(r->TitleBar->Color(), QColor(0x20, 0x20, 0x20));
  EXPECT_EQ(r->Indicator->Color(), QColor(0x20, 0x20, 0x20));
  EXPECT_EQ(r->ContentPanel->Color(), QColor(0x40, 0x40, 0x40));
  EXPECT_EQ(r->font().family(), "Courier New");
  EXPECT_EQ(r->font().pointSize(), 10);
  // Inside the 292-wide rollout, the title and content are inset 2 pixels on each side, leaving
  // 288; the content starts at 18, under the 16-pixel title.
  EXPECT_EQ(r->TitleBar->geometry(), QRect(2, 2, 292 - 4, 16));
  EXPECT_EQ(r->Indicator->geometry(), QRect(0, 0, 16, 16));
  EXPECT_EQ(r->ContentPanel->geometry(), QRect(2, 18, 292 - 4, 100));
  EXPECT_EQ(floater->ScrollBar->geometry(), QRect(292, 0, 8, 400));
  EXPECT_EQ(floater->ViewPanel->geometry(), QRect(0, 0, 292, 400));
  // The title is drawn white on its dark bar; the content keeps its grey.
  const QImage title = r->TitleBar->grab().toImage();
  // The pixel one from the right edge on the second row must be the bar colour, and the loop below
  // must find at least one white caption pixel.
  EXPECT_EQ(title.pixelColor(title.width() - 2, 1), QColor(0x20, 0x20, 0x20));
  bool white = false;
  for (int y = 0; y < title.height() && !white; ++y)
    for (int x = 0; x < title.width() && !white; ++x) white = title.pixelColor(x, y) == QColor(Qt::white);
  EXPECT_TRUE(white);
  const QImage content = r->ContentPanel->grab().toImage();
  EXPECT_EQ(content.pixelColor(50, 50), QColor(0x40, 0x40, 0x40));
}

TEST_F(RolloutTest, FloaterStacksInOrderAndScrolls) {
  auto* a = new TUIRolloutVCL(&window, "A", 200, 0, false, floater);
  auto* b = new TUIRolloutVCL(&window, "B", 250, 0, false, floater);
  EXPECT_EQ(a->Floater, floater);
  EXPECT_EQ(a->parentWidget(), floater->ContentPanel);
  EXPECT_EQ(a->y(), 0);
  // b starts at a's full height of 220, and the content is 220 + 270 = 490 tall, more than the 400
  // page, so the bar is enabled with range 490.
  EXPECT_EQ(b->y(), 220);
  EXPECT_EQ(b->width(), floater->ViewPanel->width());
  EXPECT_EQ(floater->ContentPanel->height(), 490);
  EXPECT_TRUE(floater->ScrollBar->isEnabled());
  EXPECT_EQ(floater->ScrollMax(), 490);
  EXPECT_EQ(floater->ScrollPageSize(), 400);

  // The wheel: 6 pixels a notch toward the bottom when turned down, stopping at 90.
  Wheel(floater, -120);
  // One notch moves 6 pixels, and scrolling stops at 490 − 400 = 90.
  EXPECT_EQ(floater->ScrollPosition, 6);
  EXPECT_EQ(ContentTop(), -6);
  for (int i = 0; i < 30; ++i) Wheel(floater, -120);
  EXPECT_EQ(floater->ScrollPosition, 90);
  EXPECT_EQ(ContentTop(), -90);
  Wheel(floater, 120);
  EXPECT_EQ(ContentTop(), -84);
  for (int i = 0; i < 30; ++i) Wheel(floater, 120);
  EXPECT_EQ(ContentTop(), 0);
  Wheel(floater, 120);  // at the top nothing moves
  EXPECT_EQ(ContentTop(), 0);
  // Nineteen units of 120 are worth 19 × 6 / 120 = 0.95 of a pixel, which moves nothing.
  Wheel(floater, -19);  // less than a pixel's worth
  EXPECT_EQ(ContentTop(), 0);

  // Collapsing the first so that everything fits re-stacks, disables the bar, and brings the
  // content back to the top.
  floater->ScrollBy(1000);
  // A scroll far past the end is clamped to 90.
  EXPECT_EQ(ContentTop(), -90);
  PressTitle(a);
  EXPECT_TRUE(a->Collapsed);
  EXPECT_EQ(a->height(), 20);
  EXPECT_EQ(b->y(), 20);
  EXPECT_EQ(floater->ContentPanel->height(), 290);
  EXPECT_FALSE(floater->ScrollBar->isEnabled());
  EXPECT_TRUE(floater->ScrollBar->isVisible());
  // With 20 + 270 = 290 pixels, less than the 400 page, the range and page become 1 and 1 instead
  // of the content and view heights.
  EXPECT_EQ(floater->ScrollMax(), 1);
  EXPECT_EQ(floater->ScrollPageSize(), 1);
  EXPECT_EQ(ContentTop(), 0);
  // Any button on the indicator toggles, just as on the title bar.
  PressTitle(a, true, Qt::RightButton);  // the indicator, any button
  EXPECT_FALSE(a->Collapsed);
  EXPECT_EQ(a->Indicator->Caption(), "-");
  EXPECT_EQ(b->y(), 220);
  EXPECT_TRUE(floater->ScrollBar->isEnabled());
}

TEST_F(RolloutTest, AddingTwiceIsRefused) {
  auto* a = new TUIRolloutVCL(&window, "A", 100, 0, false, floater);
  // The rollout already added itself when it was built with the floater, so this second add fails
  // and the content stays 100 + 20 = 120 tall.
  EXPECT_FALSE(floater->AddRollout(a));
  EXPECT_EQ(floater->Rollouts.size(), 1u);
  EXPECT_EQ(floater->ContentPanel->height(), 120);
}

TEST_F(RolloutTest, RolloutWithoutFloaterStillToggles) {
  auto* r = new TUIRolloutVCL(&window, "Alone", 200, 0, false, nullptr);
  r->show();
  EXPECT_EQ(r->Floater, nullptr);
  // Without a floater the rollout keeps its given parent and still resizes itself; the floater is
  // untouched.
  EXPECT_EQ(r->parentWidget(), &window);
  PressTitle(r);
  EXPECT_TRUE(r->Collapsed);
  EXPECT_EQ(r->height(), 20);
  EXPECT_TRUE(floater->Rollouts.empty());
  EXPECT_EQ(floater->ContentPanel->height(), 0);
}

TEST_F(RolloutTest, PressingTheTitleCommitsAnEditBox) {
  auto* r = new TUIRolloutVCL(&window, "Numbers", 100, 0, false, floater);
  TUISpinnerVCL* s = CreateUISpinner(10, 10, 120, 0, 1, 10, 1, false, r->ContentPanel, nullptr);
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  s->Edit->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return s->Edit->hasFocus(); }));
  // The text is set without Enter; only the focus moving to the rollout on the title press turns
  // it into the value 4.
  s->Edit->setText("4");
  PressTitle(r);
  EXPECT_TRUE(QTest::qWaitFor([&] { return r->hasFocus(); }));
  EXPECT_DOUBLE_EQ(s->GetValue(), 4);
}

TEST_F(RolloutTest, ViewResizeRelaysAndADestroyedRolloutDropsOut) {
  auto* a = new TUIRolloutVCL(&window, "A", 200, 0, false, floater);
  auto* b = new TUIRolloutVCL(&window, "B", 250, 0, false, floater);
  // Width 250 leaves 242 for the content beside the scroll bar, and 490 fits in 600, so the bar is
  // disabled.
  floater->resize(250, 600);
  EXPECT_EQ(floater->ContentPanel->width(), 242);
  EXPECT_EQ(a->width(), 242);
  EXPECT_FALSE(floater->ScrollBar->isEnabled());
  // After a is deleted and Relayout runs, b moves to the top and the content holds b's 250 + 20 =
  // 270 alone.
  delete a;
  floater->Relayout();
  EXPECT_EQ(b->y(), 0);
  EXPECT_EQ(floater->ContentPanel->height(), 270);
}

}  // namespace
