/*
 * Exercises the spinner widget inside a live Qt host window. Each test builds spinners with
 * CreateUISpinner or the constructor and drives them with real mouse and key events from the
 * spinner_input helpers. It then checks value, ticks, committed value, edit text and the OnChange
 * notifications. The fixture clears the shared key table and installs the key-state filter before
 * any spinner exists, so modifier state read during clicks and drags comes only from the events
 * the tests send. Spinners made with Make log every notification into notes, and the tests count
 * those entries to pin down how often each path notifies.
 */
#include "ui/spinner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include "platform/key_filter.h"
#include "platform/keys.h"
#include "tests/support/spinner_input.h"
#include "tests/support/widgets_test_main.h"

namespace {

using spinner_input::ArrowPoint;
using spinner_input::Mouse;
using spinner_input::PressAndDrag;
using spinner_input::Release;
using spinner_input::TypeAndEnter;

// One notification as the recording handler saw it: the value at that moment and whether a drag
// was still in progress, which separates notifications made during a press from the final refresh.
struct Note {
  double value;
  bool dragging;
};

class SpinnerTest : public testing::Test {
 protected:
  // Clearing the key table before installing the filter stops a modifier left over from an earlier
  // test from changing step sizes here. Showing the host lets child widgets take focus and receive
  // mouse events.
  SpinnerTest() {
    keys::ClearAll();
    qApp->installEventFilter(&filter);
    host.resize(300, 200);
    host.show();
  }
  ~SpinnerTest() override { qApp->removeEventFilter(&filter); }

  // A spinner that records every notification.
  TUISpinnerVCL* Make(double min, double value, double max, double step, bool wrap = false) {
    // Position 20,40 and width 130 are fixed, and the frame height of 30 comes from the spinner
    // itself. The handler captures the fixture, and each spinner is parented to host, so Qt
    // deletes any that a test does not delete itself together with the fixture.
    return CreateUISpinner(20, 40, 130, min, value, max, step, wrap, &host, [this](TUISpinnerVCL* s) {
      notes.push_back({s->GetValue(), s->IsDragging()});
    });
  }

  // Every click through this wrapper also checks that press plus release leave no drag running, so
  // a stuck drag fails at the click rather than later.
  void Click(TUISpinnerVCL* s, QWidget* arrow, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    spinner_input::Click(arrow, modifiers);
    EXPECT_FALSE(s->IsDragging());
  }

  keys::KeyStateFilter filter;
  QWidget host;
  std::vector<Note> notes;
};

TEST_F(SpinnerTest, ConstructionDefaults) {
  TUISpinnerVCL s(&host);
  // Resolution 1e-5 with 1000 ticks per click makes a plain click 1000 * 1e-5 = 0.01, and the tick
  // range of plus or minus 1e8 spans values -1000 to 1000; ClickStepsWithAltAndCtrl depends on
  // these defaults.
  EXPECT_EQ(s.Resolution, 1e-5);
  EXPECT_EQ(s.MinTicks, -100000000);
  EXPECT_EQ(s.MaxTicks, 100000000);
  EXPECT_EQ(s.TicksPerClick, 1000);
  EXPECT_EQ(s.Ticks, 0);
  EXPECT_EQ(s.GetValue(), 0);
  EXPECT_EQ(s.CommittedValue, 0);
  EXPECT_FALSE(s.Wrap);
  EXPECT_FALSE(s.IsDragging());
  EXPECT_FALSE(s.OnChange);
  EXPECT_EQ(s.height(), 30);
  EXPECT_EQ(s.Edit->text(), "0");
  // The children are looked up by object name, so these four names are part of what other code can
  // rely on.
  for (const char* name : {"Edit", "ArrowColumn", "UpArrow", "DownArrow"}) {
    EXPECT_NE(s.findChild<QWidget*>(name), nullptr) << name;
  }
}

TEST_F(SpinnerTest, CreateClampsTheValueAndNotifiesNobody) {
  struct Case {
    double value, want;
  };
  // Values outside 0..10 are clamped at creation: 20 becomes 10 and -3 becomes 0, and the edit
  // text shows the clamped number.
  for (const Case& c : {Case{5, 5}, Case{20, 10}, Case{-3, 0}}) {
    TUISpinnerVCL* s = Make(0, c.value, 10, 0.5);
    EXPECT_DOUBLE_EQ(s->GetValue(), c.want);
    // A step of 0.5 at resolution 1e-5 is 0.5 / 1e-5 = 50000 ticks per click.
    EXPECT_EQ(s->TicksPerClick, 50000);
    EXPECT_EQ(s->geometry(), QRect(20, 40, 130, 30));
    EXPECT_EQ(s->Edit->text(), QString::number(c.want));
    delete s;
  }
  // Creation never calls OnChange, even when clamping moved the value.
  EXPECT_TRUE(notes.empty());
}

TEST_F(SpinnerTest, ArrowsAndEditBoxLaidOutInsideTheBevel) {
  TUISpinnerVCL* s = Make(0, 0, 1, 0.1);
  // Child geometry is read only once the host is on screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  // Inside a one-pixel bevel on each side of the 130-pixel width, the 16-wide arrow column starts
  // at 130 - 1 - 16 = 113. The edit gets the remaining 130 - 2 - 16 = 112 pixels, and both are 28
  // high inside the 30-pixel frame.
  EXPECT_EQ(s->ArrowColumn->geometry(), QRect(130 - 1 - 16, 1, 16, 28));
  EXPECT_EQ(s->Edit->geometry(), QRect(1, 1, 130 - 2 - 16, 28));
  EXPECT_EQ(s->UpArrow->geometry(), QRect(1, 1, 14, 14));
  EXPECT_EQ(s->DownArrow->geometry(), QRect(1, 15, 14, 12));
}

TEST_F(SpinnerTest, RangeSettersKeepMinimumBelowMaximum) {
  TUISpinnerVCL* s = Make(0, 5, 10, 1);
  // A maximum below the current minimum of 0 drags the minimum down with it, so the range
  // collapses to -4..-4 and the value 5 is clamped to -4.
  s->SetMax(-4);
  EXPECT_EQ(s->MinTicks, s->MaxTicks);
  EXPECT_DOUBLE_EQ(s->GetValue(), -4);
  // A minimum above the maximum pushes the maximum up the same way, giving 7..7.
  s->SetMin(7);
  EXPECT_EQ(s->MaxTicks, s->ValueToTicks(7));
  EXPECT_DOUBLE_EQ(s->GetValue(), 7);
  // Each setter runs the value through the body of SetValue: two notifications each.
  EXPECT_EQ(notes.size(), 4u);
}

TEST_F(SpinnerTest, ClickStepsWithAltAndCtrl) {
  struct Case {
    Qt::KeyboardModifiers modifiers;
    double want;
  };
  const Case cases[] = {
      {Qt::NoModifier, 0.01},
      {Qt::ControlModifier, 0.1},
      {Qt::AltModifier, 0.001},
      {Qt::AltModifier | Qt::ControlModifier, 0.001},  // Alt is tested first
  };
  // Each case uses a fresh spinner at the defaults (value 0, step 0.01), so the result is exactly
  // plus or minus the modified step: Ctrl multiplies by ten, and Alt divides by ten and wins when
  // both are held.
  for (bool up : {true, false}) {
    for (const Case& c : cases) {
      TUISpinnerVCL s(&host);
      s.show();
      s.OnChange = [this](TUISpinnerVCL* sp) { notes.push_back({sp->GetValue(), sp->IsDragging()}); };
      notes.clear();
      Click(&s, up ? s.UpArrow : s.DownArrow, c.modifiers);
      EXPECT_DOUBLE_EQ(s.GetValue(), up ? c.want : -c.want);
      EXPECT_EQ(s.CommittedValue, s.GetValue());
      // The press's step notifies while dragging, the final refresh after it.
      ASSERT_EQ(notes.size(), 2u);
      EXPECT_TRUE(notes[0].dragging);
      EXPECT_FALSE(notes[1].dragging);
      // The filter recorded this click's modifiers in the shared key table, so it is cleared
      // before the next case.
      keys::ClearAll();
    }
  }
}

TEST_F(SpinnerTest, IntegerSpinnerShowsWholeNumbersAndIgnoresAlt) {
  TUISpinnerVCL* s = Make(1, 12, 1024, 1);
  // SetResolution re-expresses everything in whole ticks: at resolution 1 the value 12 is 12 ticks
  // and the step of 1 is one tick per click.
  EXPECT_EQ(s->SetResolution(1), 1);
  EXPECT_EQ(s->TicksPerClick, 1);
  EXPECT_EQ(s->Ticks, 12);
  EXPECT_EQ(s->Edit->text(), "12");
  // Alt would step a tenth of one tick, which is below the resolution, so the value stays 12.
  Click(s, s->UpArrow, Qt::AltModifier);
  EXPECT_DOUBLE_EQ(s->GetValue(), 12);
  Click(s, s->UpArrow, Qt::ControlModifier);
  // Ctrl steps ten ticks: 12 + 10 = 22.
  EXPECT_DOUBLE_EQ(s->GetValue(), 22);
  TypeAndEnter(s, "7.6");
  // Typed 7.6 is rounded to the nearest whole tick, 8, and the box is rewritten in whole numbers.
  EXPECT_DOUBLE_EQ(s->GetValue(), 8);
  EXPECT_EQ(s->Edit->text(), "8");
}

TEST_F(SpinnerTest, SetValueNotifiesTwiceAndShowsGeneralFormat) {
  TUISpinnerVCL* s = Make(-1000, 0, 1000, 0.01);
  s->SetValue(0.3);
  EXPECT_EQ(notes.size(), 2u);
  // 0.3 at resolution 1e-5 is 30000 ticks.
  EXPECT_EQ(s->Ticks, 30000);
  EXPECT_EQ(s->Edit->text(), "0.3");
  s->SetValue(-123.456789);
  // The display keeps eight significant digits, so -123.456789 is shown as -123.45679.
  EXPECT_EQ(s->Edit->text(), "-123.45679");
  s->SetValue(std::nan(""));  // kept, as unparsable text is
  EXPECT_EQ(s->Edit->text(), "-123.45679");
  s->SetValue(std::numeric_limits<double>::infinity());
  // Infinity is clamped to the maximum of 1000 rather than rejected.
  EXPECT_DOUBLE_EQ(s->GetValue(), 1000);
}

TEST_F(SpinnerTest, TypedTextIsParsedOnEnterAndOnExit) {
  struct Case {
    const char* text;
    double want;
    std::size_t notifications;
  };
  // Unparsable or non-finite text leaves the value at 5 but still notifies twice. 1e300 clamps to
  // 10, -1e300 clamps to 0, and surrounding spaces are accepted.
  const Case cases[] = {
      {"abc", 5, 2},   {"nan", 5, 2},    {"inf", 5, 2},    {"-inf", 5, 2},
      {"2.5", 2.5, 2}, {"1e300", 10, 2}, {"-1e300", 0, 2}, {" 7 ", 7, 2},
  };
  for (const Case& c : cases) {
    TUISpinnerVCL* s = Make(0, 5, 10, 1);
    notes.clear();
    TypeAndEnter(s, c.text);
    EXPECT_DOUBLE_EQ(s->GetValue(), c.want) << c.text;
    EXPECT_DOUBLE_EQ(s->CommittedValue, c.want) << c.text;
    EXPECT_EQ(notes.size(), c.notifications) << c.text;
    delete s;
  }
  // Leaving the box for another control commits the text.
  TUISpinnerVCL* a = Make(0, 5, 10, 1);
  TUISpinnerVCL* b = Make(0, 5, 10, 1);
  // Focus changes arrive through the event loop, so each setFocus is followed by a wait until the
  // widget actually holds focus.
  host.activateWindow();
  a->Edit->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return a->Edit->hasFocus(); }));
  a->Edit->setText("3");
  // Moving focus to the other spinner's box is what commits "3"; no Enter is pressed.
  b->Edit->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return b->Edit->hasFocus(); }));
  EXPECT_DOUBLE_EQ(a->GetValue(), 3);
  EXPECT_DOUBLE_EQ(a->CommittedValue, 3);
}

// The value becomes the user's when the user acts on the spinner, whatever value the action
// gives (the one shown included), and the owner's again when the owner sets one; the owner's
// handler already sees the flag. Text the spinner wrote itself, or that is no number, does not
// count.
TEST_F(SpinnerTest, UserValueFollowsWhoChangedTheValue) {
  struct Case {
    const char* what;
    std::function<void(TUISpinnerVCL*)> act;
    bool userValue;
    // Cases that give 10 here start at the maximum, so the action cannot change the value and only
    // the flag shows whether it counted.
    double start = 5;  // in 0..10
  };
  const Case cases[] = {
      {"set by the owner", [](TUISpinnerVCL* s) { s->SetValue(7); }, false},
      {"range moved by the owner", [](TUISpinnerVCL* s) { s->SetMax(4); }, false},
      {"typed another value", [](TUISpinnerVCL* s) { TypeAndEnter(s, "6"); }, true},
      {"typed the value shown", [](TUISpinnerVCL* s) { TypeAndEnter(s, "5"); }, true},
      {"typed beyond the maximum at it", [](TUISpinnerVCL* s) { TypeAndEnter(s, "300"); }, true, 10},
      {"Enter on the text shown", [](TUISpinnerVCL* s) { QTest::keyClick(s->Edit, Qt::Key_Return); }, false},
      {"text set by the program, then Enter",
       [](TUISpinnerVCL* s) {
         // Text placed with setText is not typed input, so the Enter that follows leaves the flag
         // clear.
         s->Edit->setText("6");
         QTest::keyClick(s->Edit, Qt::Key_Return);
       },
       false},
      {"text that is no number", [](TUISpinnerVCL* s) { TypeAndEnter(s, "abc"); }, false},
      {"up arrow", [](TUISpinnerVCL* s) { spinner_input::Click(s->UpArrow); }, true},
      {"up arrow at the maximum", [](TUISpinnerVCL* s) { spinner_input::Click(s->UpArrow); }, true, 10},
      {"right-click reset", [](TUISpinnerVCL* s) { spinner_input::Click(s->DownArrow, {}, Qt::RightButton); },
       true},
      {"drag",
       [](TUISpinnerVCL* s) {
         PressAndDrag(s->UpArrow, -25, 5);
         Release(s->UpArrow);
       },
       true},
      // An owner that applied the drag live applies the value it returns to, too.
      {"drag cancelled with the right button",
       [](TUISpinnerVCL* s) {
         const QPoint at = PressAndDrag(s->UpArrow, -10, 5);
         // A right press while the left button is still held cancels the drag, as
         // RightButtonResetsOrRestores shows.
         Mouse(s->UpArrow, QEvent::MouseButtonPress, Qt::RightButton, Qt::LeftButton | Qt::RightButton, at);
       },
       true},
      {"the user's value set again by the owner",
       [](TUISpinnerVCL* s) { TypeAndEnter(s, "6"), s->SetValue(6); }, false},
  };
  for (const Case& c : cases) {
    std::vector<bool> seen;
    // The handler holds seen by reference, so each spinner is built and deleted inside the
    // iteration that owns seen.
    TUISpinnerVCL* s = CreateUISpinner(20, 40, 130, 0, c.start, 10, 1, false, &host,
                                       [&seen](TUISpinnerVCL* t) { seen.push_back(t->IsUserValue()); });
    // A new spinner always starts with the owner's value.
    EXPECT_FALSE(s->IsUserValue()) << c.what;
    c.act(s);
    EXPECT_EQ(s->IsUserValue(), c.userValue) << c.what;
    // Every notification of the user's change already carries the flag.
    if (c.userValue) {
      ASSERT_FALSE(seen.empty()) << c.what;
      // Checking only the first notification proves the flag is set before the handler is first
      // called, not merely by the end.
      EXPECT_TRUE(seen.front()) << c.what;
    }
    delete s;
  }
}

TEST_F(SpinnerTest, DragCountsOneStepPerFivePixelsFromBeforeThePress) {
  for (int step : {1, 2, 7}) {
    TUISpinnerVCL* s = Make(-1000, 0, 1000, 0.01);
    notes.clear();
    // Fifty pixels upward in moves of 1, 2 or 7 pixels always gives 50 / 5 = 10 steps of 0.01. The
    // count is taken from the total travel since the press, so the move size cannot change it.
    PressAndDrag(s->UpArrow, -50, step);
    EXPECT_TRUE(s->IsDragging());
    EXPECT_NEAR(s->GetValue(), 0.1, 1e-12) << step;  // 10 steps up
    // 0.1 at resolution 1e-5 is 10000 ticks.
    EXPECT_EQ(s->Ticks, 10000);
    Release(s->UpArrow);
    EXPECT_FALSE(s->IsDragging());
    EXPECT_DOUBLE_EQ(s->CommittedValue, s->GetValue());
    ASSERT_FALSE(notes.empty());
    EXPECT_TRUE(notes.front().dragging);
    EXPECT_FALSE(notes.back().dragging);
    delete s;
  }
  // Down the screen lowers the value, from either arrow; Ctrl read during the drag.
  TUISpinnerVCL* s = Make(-1000, 0, 1000, 0.01);
  const QPoint press = ArrowPoint(s->UpArrow);
  // Placing the system cursor at the press point makes the drag measure travel from there.
  QCursor::setPos(press);
  Mouse(s->UpArrow, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, press);
  EXPECT_NEAR(s->GetValue(), 0.01, 1e-12);  // the press's step stands until the mouse moves
  // Two pixels is less than one five-pixel step, so the value falls back to the pre-press 0 and
  // the click's step is dropped.
  Mouse(s->UpArrow, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, press + QPoint(0, 2));
  EXPECT_DOUBLE_EQ(s->GetValue(), 0);  // the first movement replaces it
  Mouse(s->UpArrow, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, press + QPoint(0, 10),
        Qt::ControlModifier);
  EXPECT_NEAR(s->GetValue(), -0.2, 1e-12);  // 10 pixels travelled: 2 steps of 0.1
  Release(s->UpArrow);
}

TEST_F(SpinnerTest, RightButtonResetsOrRestores) {
  // Alone, the right button resets to 0 clamped into the range.
  struct Case {
    double min, value, max, want;
  };
  // The reset target 0 is clamped into each range: 3..100 gives 3, -10..10 gives 0, and -100..-20
  // gives -20.
  for (const Case& c : {Case{3, 50, 100, 3}, Case{-10, 5, 10, 0}, Case{-100, -50, -20, -20}}) {
    TUISpinnerVCL* s = Make(c.min, c.value, c.max, 1);
    const QPoint p = ArrowPoint(s->UpArrow);
    Mouse(s->UpArrow, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, p);
    EXPECT_DOUBLE_EQ(s->GetValue(), c.want);
    EXPECT_DOUBLE_EQ(s->CommittedValue, c.want);
    EXPECT_FALSE(s->IsDragging());
    Mouse(s->UpArrow, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, p);
    EXPECT_DOUBLE_EQ(s->GetValue(), c.want);
    delete s;
  }
  // During a left drag it restores the value from before the press and ends the drag.
  TUISpinnerVCL* s = Make(-1000, 2, 1000, 0.5);
  // Forty pixels up is 8 steps of 0.5. The press's downward step is replaced on the first move, so
  // 2 + 8 * 0.5 = 6.
  const QPoint cursor = PressAndDrag(s->DownArrow, -40, 4);
  EXPECT_DOUBLE_EQ(s->GetValue(), 6);
  notes.clear();
  Mouse(s->DownArrow, QEvent::MouseButtonPress, Qt::RightButton, Qt::LeftButton | Qt::RightButton, cursor);
  EXPECT_DOUBLE_EQ(s->GetValue(), 2);
  EXPECT_DOUBLE_EQ(s->CommittedValue, 2);
  EXPECT_FALSE(s->IsDragging());
  ASSERT_EQ(notes.size(), 3u);  // the press's step, then SetValue's two
  // The restore's notifications still report dragging; the flag is clear only after the right
  // press has been handled.
  EXPECT_TRUE(notes[2].dragging);
  // What the hand does afterwards belongs to no drag.
  Mouse(s->DownArrow, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton | Qt::RightButton,
        cursor + QPoint(0, -30));
  // After the cancel, further moves and the left release neither change the value nor notify.
  Mouse(s->DownArrow, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::RightButton, cursor);
  EXPECT_DOUBLE_EQ(s->GetValue(), 2);
  EXPECT_EQ(notes.size(), 3u);
}

TEST_F(SpinnerTest, MiddleButtonStepsOnce) {
  TUISpinnerVCL* s = Make(0, 1, 10, 1);
  const QPoint p = ArrowPoint(s->DownArrow);
  // A middle press steps once from 1 to 0 without starting a drag, so the later move is ignored.
  Mouse(s->DownArrow, QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton, p);
  EXPECT_DOUBLE_EQ(s->GetValue(), 0);
  EXPECT_FALSE(s->IsDragging());
  Mouse(s->DownArrow, QEvent::MouseMove, Qt::NoButton, Qt::MiddleButton, p + QPoint(0, -50));
  EXPECT_DOUBLE_EQ(s->GetValue(), 0);
}

TEST_F(SpinnerTest, WrapAroundTheRange) {
  TUISpinnerVCL* s = Make(0, 350, 360, 20, true);
  // Under wrap, 350 + 20 = 370 leaves the 360-wide span and comes back as 370 - 360 = 10.
  Click(s, s->UpArrow);
  EXPECT_DOUBLE_EQ(s->GetValue(), 10);  // 370
  s->SetValue(0);
  // The step is set directly in ticks here, bypassing any setter.
  s->TicksPerClick = s->ValueToTicks(10);
  Click(s, s->DownArrow);
  EXPECT_DOUBLE_EQ(s->GetValue(), 350);  // -10
  s->SetValue(360);
  // With wrap the range is half-open: the maximum itself maps to the minimum, both in value and in
  // ticks.
  EXPECT_DOUBLE_EQ(s->GetValue(), 0);  // the maximum wraps to the minimum
  EXPECT_EQ(s->Ticks, 0);
  // A drag wraps too: 5 steps of 100 from 350.
  s->SetValue(350);
  s->TicksPerClick = s->ValueToTicks(100);
  // Twenty-five pixels in one-pixel moves is 5 steps of 100: 350 + 500 = 850, which wraps twice.
  PressAndDrag(s->UpArrow, -25, 1);
  EXPECT_DOUBLE_EQ(s->GetValue(), 130);  // 850 - 720
  Release(s->UpArrow);
}

TEST_F(SpinnerTest, HugeValuesNeverOverflow) {
  // A zero-tick range with wrap set clamps; ranges beyond 64-bit ticks saturate.
  TUISpinnerVCL* z = Make(5, 5, 5, 1, true);
  // A zero-width range with wrap set stays at 5 rather than wrapping.
  Click(z, z->UpArrow);
  EXPECT_DOUBLE_EQ(z->GetValue(), 5);
  // Plus or minus 1e300 at resolution 1e-5 is far beyond 64-bit ticks, so both limits saturate at
  // the int64 extremes.
  TUISpinnerVCL* s = Make(-1e300, 0, 1e300, 1e200, true);
  EXPECT_EQ(s->MinTicks, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(s->MaxTicks, std::numeric_limits<int64_t>::max());
  Click(s, s->UpArrow, Qt::ControlModifier);
  // Even at those limits a wrapped Ctrl step lands inside the half-open range.
  EXPECT_GE(s->Ticks, s->MinTicks);
  EXPECT_LT(s->Ticks, s->MaxTicks);
  TypeAndEnter(s, "1e308");
  EXPECT_TRUE(std::isfinite(s->GetValue()));
  TUISpinnerVCL* c = Make(-1e300, 0, 1e300, 1e200, false);
  Click(c, c->UpArrow, Qt::ControlModifier);
  // Without wrap the same step pins the value at the maximum tick.
  EXPECT_EQ(c->Ticks, c->MaxTicks);
}

TEST_F(SpinnerTest, SetResolutionKeepsRangeStepAndValue) {
  TUISpinnerVCL* s = Make(1, 256.4, 1024, 1);
  notes.clear();
  // Switching to resolution 1 turns the range 1..1024 into ticks 1..1024, and 256.4 rounds to 256.
  s->SetResolution(1);
  EXPECT_EQ(s->MinTicks, 1);
  EXPECT_EQ(s->MaxTicks, 1024);
  EXPECT_EQ(s->TicksPerClick, 1);
  EXPECT_DOUBLE_EQ(s->GetValue(), 256);
  // SetMin, SetMax and SetValue notify twice each, the last refresh once.
  EXPECT_EQ(notes.size(), 7u);
}

}  // namespace
