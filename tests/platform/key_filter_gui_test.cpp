/*
 * Tests KeyStateFilter, a Qt event filter that keeps the keys:: state table in step with key,
 * mouse, wheel, focus and window events. The fixture clears the table and installs the filter on a
 * plain QObject. Send delivers events at once through QCoreApplication::sendEvent, so the table
 * can be read straight after through GetAsyncKeyState. The cases cover the Qt-to-virtual-key
 * mapping, auto-repeat, modifiers and buttons carried by mouse events, the cursor position,
 * release of everything when focus or windows change, the keyboard query hook, and events passing
 * on through the filter.
 */
#include "platform/key_filter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include <functional>

#include "platform/keys.h"
#include "tests/support/widgets_test_main.h"

namespace {

// A plain object watched by the filter, as every object of the application is once the
// filter sits on the application.
class KeyFilterTest : public testing::Test {
 protected:
  KeyFilterTest() {
    // The table is reached through free functions and outlives each fixture, so it is cleared
    // first to drop keys left down by an earlier test.
    keys::ClearAll();
    target.installEventFilter(&filter);
  }
  void Send(QEvent&& event) { QCoreApplication::sendEvent(&target, &event); }
  void Key(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
           bool repeat = false) {
    Send(QKeyEvent(type, key, modifiers, QString(), repeat));
  }
  void Mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier, QPointF global = {0, 0}) {
    Send(QMouseEvent(type, QPointF(1, 1), global, button, buttons, modifiers));
  }
  // A negative result means the key is down.
  static bool Down(int vk) { return keys::GetAsyncKeyState(vk) < 0; }

  keys::KeyStateFilter filter;
  QObject target;
};

TEST_F(KeyFilterTest, KeysGoDownAndUp) {
  struct Case {
    int qt;
    bool keypad;
    int vk;
  };
  const Case cases[] = {
      {Qt::Key_Escape, false, keys::VK_ESCAPE},
      {Qt::Key_Shift, false, keys::VK_SHIFT},
      {Qt::Key_Control, false, keys::VK_CONTROL},
      {Qt::Key_Alt, false, keys::VK_MENU},
      {Qt::Key_Delete, false, keys::VK_DELETE},
      {Qt::Key_G, false, 'G'},
      {Qt::Key_Z, false, 'Z'},
      {Qt::Key_7, false, '7'},
      {Qt::Key_7, true, keys::VK_NUMPAD0 + 7},
      {Qt::Key_Plus, true, keys::VK_ADD},
      {Qt::Key_F5, false, keys::VK_F1 + 4},
      {Qt::Key_Left, false, keys::VK_LEFT},
      {Qt::Key_Space, false, keys::VK_SPACE},
      {Qt::Key_Enter, true, keys::VK_RETURN},
  };
  for (const Case& c : cases) {
    // Keypad keys depend on KeypadModifier: Key_7 maps to '7' alone but to VK_NUMPAD0 + 7 from the
    // keypad, and Key_Plus maps to VK_ADD only from the keypad, giving 0 otherwise.
    EXPECT_EQ(keys::VirtualKeyFromQt(c.qt, c.keypad), c.vk);
    const Qt::KeyboardModifiers modifiers = c.keypad ? Qt::KeypadModifier : Qt::NoModifier;
    Key(QEvent::KeyPress, c.qt, modifiers);
    EXPECT_TRUE(Down(c.vk)) << c.vk;
    Key(QEvent::KeyRelease, c.qt, modifiers);
    EXPECT_FALSE(Down(c.vk)) << c.vk;
  }
  EXPECT_EQ(keys::VirtualKeyFromQt(Qt::Key_unknown, false), 0);
  EXPECT_EQ(keys::VirtualKeyFromQt(Qt::Key_Plus, false), 0);
}

TEST_F(KeyFilterTest, AHeldKeyStaysDownThroughItsRepeats) {
  Key(QEvent::KeyPress, Qt::Key_Escape);
  // Auto-repeat sends release and press pairs flagged as repeats while the key is held; these must
  // not clear it, and only the final unflagged release does.
  Key(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, true);
  Key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, true);
  Key(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, true);
  EXPECT_TRUE(Down(keys::VK_ESCAPE));
  Key(QEvent::KeyRelease, Qt::Key_Escape);
  EXPECT_FALSE(Down(keys::VK_ESCAPE));
}

TEST_F(KeyFilterTest, MouseEventsCarryButtonsModifiersAndThePosition) {
  // Mouse events bring their modifiers and buttons into the table, and their global position
  // becomes what GetCursorPos reports.
  Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier, {300, 200});
  EXPECT_TRUE(Down(keys::VK_LBUTTON));
  EXPECT_TRUE(Down(keys::VK_SHIFT));
  EXPECT_FALSE(Down(keys::VK_RBUTTON));
  gdi::POINT p;
  keys::GetCursorPos(&p);
  EXPECT_EQ(p.x, 300);
  EXPECT_EQ(p.y, 200);

  Mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::LeftButton | Qt::RightButton,
        Qt::ControlModifier | Qt::AltModifier);
  EXPECT_TRUE(Down(keys::VK_RBUTTON));
  EXPECT_TRUE(Down(keys::VK_CONTROL));
  EXPECT_TRUE(Down(keys::VK_MENU));
  EXPECT_FALSE(Down(keys::VK_SHIFT));  // released while the event went elsewhere

  Mouse(QEvent::MouseMove, Qt::NoButton, Qt::MiddleButton, Qt::NoModifier, {-5, 7});
  EXPECT_FALSE(Down(keys::VK_LBUTTON));  // a release missed elsewhere is caught up with
  EXPECT_TRUE(Down(keys::VK_MBUTTON));
  keys::GetCursorPos(&p);
  EXPECT_EQ(p.x, -5);
  EXPECT_EQ(p.y, 7);

  // A release with no buttons and no modifiers clears every button and modifier set above.
  Mouse(QEvent::MouseButtonRelease, Qt::MiddleButton, Qt::NoButton);
  for (int vk : {keys::VK_LBUTTON, keys::VK_RBUTTON, keys::VK_MBUTTON, keys::VK_CONTROL, keys::VK_MENU}) {
    EXPECT_FALSE(Down(vk)) << vk;
  }
  // A wheel event also updates the modifiers and the cursor position, here Control and x = 40.
  Send(QWheelEvent(QPointF(1, 1), QPointF(40, 50), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::ControlModifier, Qt::NoScrollPhase, false));
  EXPECT_TRUE(Down(keys::VK_CONTROL));
  keys::GetCursorPos(&p);
  EXPECT_EQ(p.x, 40);
}

TEST_F(KeyFilterTest, LosingTheFocusReleasesEverything) {
  Key(QEvent::KeyPress, Qt::Key_Escape);
  Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, Qt::AltModifier);
  // Becoming active changes nothing; only becoming inactive releases the key, the button and the
  // modifier.
  Send(QApplicationStateChangeEvent(Qt::ApplicationActive));
  EXPECT_TRUE(Down(keys::VK_ESCAPE));
  Send(QApplicationStateChangeEvent(Qt::ApplicationInactive));
  EXPECT_FALSE(Down(keys::VK_ESCAPE));
  EXPECT_FALSE(Down(keys::VK_LBUTTON));
  EXPECT_FALSE(Down(keys::VK_MENU));
}

TEST_F(KeyFilterTest, AWindowHidingOrAnotherBecomingActiveReleasesEverything) {
  // The release of a key held then may go to no window of ours.
  QWidget window;
  auto* child = new QWidget(&window);
  QWidget tip(nullptr, Qt::ToolTip);
  // The filter is installed on each widget so that it sees their hide events.
  for (QWidget* w : {&window, child, &tip}) w->installEventFilter(&filter);
  struct Case {
    const char* what;
    std::function<void()> act;
    bool releases;
  };
  // Hiding a child control or a tool tip keeps the held state, while hiding the top window or any
  // activation change releases all of it.
  const Case cases[] = {
      {"a control hides", [&] { child->hide(); }, false},
      {"a tool tip hides", [&] { tip.hide(); }, false},
      {"the window hides", [&] { window.hide(); }, true},
      {"a window becomes active", [&] { Send(QEvent(QEvent::WindowActivate)); }, true},
      {"the active window gives way", [&] { Send(QEvent(QEvent::WindowDeactivate)); }, true},
  };
  for (const Case& c : cases) {
    window.show();
    child->show();
    tip.show();
    // Each case shows the widgets again and presses afresh, so it starts with Escape, the left
    // button and Control down.
    Key(QEvent::KeyPress, Qt::Key_Escape);
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    c.act();
    EXPECT_EQ(Down(keys::VK_ESCAPE), !c.releases) << c.what;
    EXPECT_EQ(Down(keys::VK_LBUTTON), !c.releases) << c.what;
    EXPECT_EQ(Down(keys::VK_CONTROL), !c.releases) << c.what;
  }
}

TEST_F(KeyFilterTest, APressTellsTheTableWhichPhysicalKeyItWas) {
  // So that the table can ask the keyboard whether that key is still held.
  static uint32_t asked = 0;
  keys::SetKeyboardQuery([](uint32_t nativeKey) {
    asked = nativeKey;
    return 0;
  });
  // The press carries native scan code 9; the hook receives it and answers 0, meaning not held, so
  // the table leaves Escape up.
  Send(QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, 9, 0, 0));
  EXPECT_FALSE(Down(keys::VK_ESCAPE));  // released where no window of ours saw it
  EXPECT_EQ(asked, 9u);
  // The hook is reset so that later tests see no query.
  keys::SetKeyboardQuery(nullptr);
}

TEST_F(KeyFilterTest, EventsPassOn) {
  class Counter : public QObject {
   public:
    bool event(QEvent* e) override {
      // Counts presses that reach the object's own handler; a count of 1 shows the filter let the
      // event through after recording it.
      if (e->type() == QEvent::KeyPress) ++seen;
      return QObject::event(e);
    }
    int seen = 0;
  } counter;
  counter.installEventFilter(&filter);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
  QCoreApplication::sendEvent(&counter, &press);
  EXPECT_EQ(counter.seen, 1);
  EXPECT_TRUE(Down('A'));
}

}  // namespace
