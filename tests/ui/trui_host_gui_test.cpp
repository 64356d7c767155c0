/*
 * Attaches a TRUI_VCL_Form to a plain Qt widget and checks how it connects Qt to the TRUI panel.
 * Window resizes size the panel and the back buffer, and Qt mouse and wheel events reach the root
 * panel as TRUI_Event values. The host also draws a soft cursor into the back buffer while
 * blanking the system cursor, and painting shows the back buffer on screen. The fixture wires one
 * rollout of content 282 into the panel, sets painters and the default theme, and attaches the
 * host before showing the window, so the first resize already passes through the host.
 */
#include "ui/trui_host.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include <vector>

#include "platform/key_filter.h"
#include "platform/keys.h"
#include "tests/support/widgets_test_main.h"

namespace {

// A root panel that records what the host sends it.
class RecordingPanel : public TRUI_Panel {
 public:
  // Every event the host delivers, in arrival order, recorded before the base panel handles it.
  std::vector<TRUI_Event> events;
  int HandleEvent(const TRUI_Event& event) override {
    events.push_back(event);
    // Forwarding keeps the normal panel behaviour, so hit-testing and rollout handling still run
    // during these tests.
    return TRUI_Panel::HandleEvent(event);
  }
};

struct HostFixture : testing::Test {
  keys::KeyStateFilter keyFilter;
  QWidget window;
  RecordingPanel panel;
  TRUI_Rollout rollout;
  TRUI_VCL_Form host;

  HostFixture() {
    keys::ClearAll();
    qApp->installEventFilter(&keyFilter);
    rollout.SetContentHeight(282);
    panel.AddRollout(&rollout);
    panel.classPainter = TRUI_PaintPanel;
    rollout.classPainter = TRUI_PaintRollout;
    host.panel = &panel;
    TRUI_Theme theme;
    TRUI_Theme_InitDefault(&theme);
    host.SetTheme(theme);
    host.Attach(&window);
    window.resize(640, 310);
    window.show();
  }
  ~HostFixture() override { qApp->removeEventFilter(&keyFilter); }

  void Mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The global position is mapped from the window so the event looks like real pointer input at
    // pos.
    QMouseEvent event(type, pos, window.mapToGlobal(pos), button, buttons, modifiers);
    QApplication::sendEvent(&window, &event);
  }
  uint32_t Pixel(int x, int y) const {
    // The back buffer is read row by row with its own width as the stride. The top byte is masked
    // off so comparisons use only the 24 colour bits.
    return host.BackBufferBits()[y * host.BackBufferWidth() + x] & 0xFFFFFF;
  }
};

TEST_F(HostFixture, ResizeSizesThePanelAndTheBackBuffer) {
  EXPECT_EQ(panel.GetWidth(), 640);
  EXPECT_EQ(panel.GetHeight(), 310);
  // 9 + 18 + 282 + 4 + 5 = 318, the same layout that trui_test checks without a host.
  EXPECT_EQ(panel.GetContentHeight(), 318);
  EXPECT_EQ(host.BackBufferWidth(), 640);
  EXPECT_EQ(host.BackBufferHeight(), 310);
  // While attached, the host hides the system cursor because it paints its own.
  EXPECT_EQ(window.cursor().shape(), Qt::BlankCursor);
}

TEST_F(HostFixture, MouseEventsBecomeTruiEventsWithKeyTableModifiers) {
  Mouse(QEvent::MouseButtonPress, {100, 120}, Qt::MiddleButton, Qt::MiddleButton);
  Mouse(QEvent::MouseButtonRelease, {101, 121}, Qt::MiddleButton, Qt::NoButton);
  Mouse(QEvent::MouseMove, {102, 122}, Qt::NoButton, Qt::NoButton);
  // The back button has no TRUI counterpart, so this press produces no event at all.
  Mouse(QEvent::MouseButtonPress, {5, 6}, Qt::BackButton, Qt::BackButton);  // no event
  // The application's key filter records the state each event carries before the host reads it.
  Mouse(QEvent::MouseButtonPress, {10, 11}, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
  Mouse(QEvent::MouseButtonRelease, {10, 11}, Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
  Mouse(QEvent::MouseButtonPress, {12, 13}, Qt::RightButton, Qt::RightButton);
  const QPoint global = window.mapToGlobal(QPoint(30, 40));
  QWheelEvent wheel(QPointF(30, 40), QPointF(global), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&window, &wheel);

  struct Expected {
    int code, wheel, modifiers, x, y;
  } expected[] = {{0x102, 0, 32, 100, 120},
                  {0x202, 0, 0, 101, 121},
                  {0x800, 0, 0, 102, 122},
                  {0x101, 0, 1 | 16, 10, 11},
                  {0x201, 0, 1, 10, 11},
                  {0x104, 0, 64, 12, 13},
                  {0x1000, 120, 0, global.x(), global.y()}};
  // Seven Qt events were sent and one was dropped, so exactly seven TRUI events must arrive, in
  // the same order.
  ASSERT_EQ(panel.events.size(), std::size(expected));
  for (size_t i = 0; i < panel.events.size(); ++i) {
    const TRUI_Event& e = panel.events[i];
    EXPECT_EQ(e.code, expected[i].code) << i;
    EXPECT_EQ(e.wheel, expected[i].wheel) << i;
    EXPECT_EQ(e.modifiers, expected[i].modifiers) << i;
    EXPECT_EQ(e.x, expected[i].x) << i;
    EXPECT_EQ(e.y, expected[i].y) << i;
  }
}

TEST_F(HostFixture, SoftCursorFollowsThePointerAndGoesWhenItLeaves) {
  Mouse(QEvent::MouseMove, {300, 100}, Qt::NoButton, Qt::NoButton);
  // The soft cursor's tip is at the pointer, so 19 pixels below it lies inside the white body of
  // the arrow.
  EXPECT_EQ(Pixel(300, 119), 0xFFFFFFu);  // inside the arrow
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&window, &leave);
  // A Leave event removes the soft cursor: neither the body pixel nor the black tip remains.
  EXPECT_NE(Pixel(300, 119), 0xFFFFFFu);
  EXPECT_NE(Pixel(300, 100), 0x000000u);
}

TEST_F(HostFixture, PaintShowsTheBackBufferAndDetachRestoresTheWidget) {
  host.Redraw();
  // The grabbed window is compared with the back buffer at four scattered points to show that
  // painting copies the buffer unchanged.
  const QImage shown = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shown.width(), 640);
  for (const QPoint p : {QPoint(1, 1), QPoint(634, 100), QPoint(320, 15), QPoint(100, 200)}) {
    EXPECT_EQ(shown.pixel(p) & 0xFFFFFF, Pixel(p.x(), p.y())) << p.x() << "," << p.y();
  }
  // Detaching with nullptr restores the widget's own cursor and stops forwarding, so the later
  // press never reaches the panel.
  host.Attach(nullptr);
  EXPECT_NE(window.cursor().shape(), Qt::BlankCursor);
  const size_t before = panel.events.size();
  Mouse(QEvent::MouseButtonPress, {100, 120}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(panel.events.size(), before);
}

}  // namespace
