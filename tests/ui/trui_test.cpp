/*
 * Unit-tests the TRUI control tree without any window. Panels stack rollouts and scroll, rollouts
 * route pointer events to child controls, and buttons, check boxes, track bars and XY controllers
 * change their values and call TRUI_Callback hooks. Events are built with Ev and fed straight into
 * HandleEvent, so each test sets the exact order of presses, moves and releases it needs. Counter
 * supplies a callback that counts calls and keeps the last sender, and OnePanel reproduces a 640 x
 * 310 panel holding one expanded rollout of content 282.
 */
#include "ui/trui.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Any field not passed stays zero, so a bare Ev(code) is an event at 0,0 with no modifiers or
// wheel.
TRUI_Event Ev(int code, int x = 0, int y = 0, int modifiers = 0, int wheel = 0) {
  TRUI_Event e;
  e.code = code;
  e.x = x;
  e.y = y;
  e.modifiers = modifiers;
  e.wheel = wheel;
  return e;
}

// Counts notifications of any control.
struct Counter {
  int calls = 0;
  TRUI_Control* last = nullptr;
  // The callback carries this as its user pointer and the lambda casts it back, so the Counter
  // must stay alive as long as any control can call it.
  TRUI_Callback Callback() {
    return {this, [](void* user, TRUI_Control* sender) {
              auto* self = static_cast<Counter*>(user);
              ++self->calls;
              self->last = sender;
            }};
  }
};

// The colour browser's shape: a 640 x 310 panel with one expanded rollout of content 282.
struct OnePanel : testing::Test {
  TRUI_Panel panel;
  TRUI_Rollout rollout;
  void SetUp() override {
    rollout.SetContentHeight(282);
    panel.AddRollout(&rollout);
    panel.SetSize(640, 310);
  }
};

TEST_F(OnePanel, LayoutGivesContentHeightScrollRangeAndHeaderSpan) {
  // Content is a top margin of 9, an 18-pixel header, the 282 body, a gap of 4 and a bottom margin
  // of 5, giving 318; the body starts at 9 + 18 = 27.
  EXPECT_EQ(panel.GetContentHeight(), 9 + 18 + 282 + 4 + 5);
  EXPECT_EQ(panel.GetRolloutTop(0), 27);
  EXPECT_EQ(rollout.GetTop(), 27);
  int part = 0;
  // Rows 9 to 27 inclusive count as the header (part -2), row 28 is the body (part -1), and row 8
  // above the header hits no rollout.
  EXPECT_EQ(panel.HitTest(100, 9, &part), 0);
  EXPECT_EQ(part, -2);
  EXPECT_EQ(panel.HitTest(100, 27, &part), 0);
  EXPECT_EQ(part, -2);
  EXPECT_EQ(panel.HitTest(100, 28, &part), 0);
  EXPECT_EQ(part, -1);
  EXPECT_EQ(panel.HitTest(100, 8, nullptr), -1);
  // Columns from 628 to the right edge belong to the scroll bar; beyond the last rollout,
  // GetRolloutTop returns 0.
  EXPECT_EQ(panel.HitTest(628, 5, nullptr), -2);  // the scroll bar, both ends included
  EXPECT_EQ(panel.HitTest(640, 310, nullptr), -2);
  EXPECT_EQ(panel.GetRolloutTop(1), 0);

  panel.ScrollBy(1000);
  // The offset is clamped to 318 - 310 = 8, which moves the rollout top to 27 - 8 = 19.
  EXPECT_EQ(panel.GetScrollOffset(), 8);
  EXPECT_EQ(panel.GetRolloutTop(0), 19);
  // A taller panel pulls the offset back so no empty space shows below the content.
  panel.SetSize(640, 315);
  // A height of 315 allows only 318 - 315 = 3.
  EXPECT_EQ(panel.GetScrollOffset(), 3);
}

TEST_F(OnePanel, HeaderClicksCollapseAndExpandWithoutReachingControls) {
  TRUI_Button button;
  Counter clicks;
  const TRUI_Callback cb = clicks.Callback();
  button.SetOnClick(&cb);
  button.SetParent(&rollout);
  // The button covers the whole body, so the header clicks below prove that header presses never
  // reach it.
  button.SetRect(0, 0, 640, 282);

  // A body press activates the rollout and makes the button hot.
  panel.HandleEvent(Ev(TRUI_LBUTTONDOWN, 50, 100));
  panel.HandleEvent(Ev(TRUI_LBUTTONUP, 50, 100));
  EXPECT_EQ(panel.GetActiveIndex(), 0);
  EXPECT_EQ(clicks.calls, 1);
  EXPECT_TRUE(button.IsHot());

  // A header press collapses the rollout immediately, clears the active index and the hot button,
  // and shrinks the content to 36.
  panel.HandleEvent(Ev(TRUI_LBUTTONDOWN, 50, 15));
  EXPECT_FALSE(rollout.IsExpanded());
  EXPECT_EQ(panel.GetActiveIndex(), -1);
  EXPECT_FALSE(button.IsHot());
  EXPECT_EQ(panel.GetContentHeight(), 9 + 18 + 4 + 5);
  panel.HandleEvent(Ev(TRUI_LBUTTONUP, 50, 15));
  EXPECT_EQ(clicks.calls, 1);  // the header press went to no control

  panel.HandleEvent(Ev(TRUI_LBUTTONDOWN, 50, 15));
  panel.HandleEvent(Ev(TRUI_LBUTTONUP, 50, 15));
  EXPECT_TRUE(rollout.IsExpanded());
  EXPECT_EQ(panel.GetActiveIndex(), 0);
  EXPECT_TRUE(rollout.IsActive());
  EXPECT_EQ(clicks.calls, 1);
}

TEST_F(OnePanel, WheelScrollsByAQuarterOfItsDeltaBeyondThree) {
  struct Case {
    int startOffset, wheel, offset;
  } cases[] = {{8, 3, 8}, {8, -3, 8}, {8, 4, 7}, {8, 120, 0}, {0, 120, 0}, {0, -120, 8}, {0, -20, 5}};
  for (const Case& c : cases) {
    panel.ScrollBy(-1000);
    panel.ScrollBy(c.startOffset);
    EXPECT_EQ(panel.HandleEvent(Ev(TRUI_MOUSEWHEEL, 0, 0, 0, c.wheel)), 0);
    EXPECT_EQ(panel.GetScrollOffset(), c.offset) << c.startOffset << " " << c.wheel;
  }
  // Taller content: 120 scrolls up by 30.
  rollout.SetContentHeight(1000);
  panel.ScrollBy(-1000);
  panel.ScrollBy(100);
  panel.HandleEvent(Ev(TRUI_MOUSEWHEEL, 0, 0, 0, 120));
  // With 1000 of content, the offset can reach 100, and one 120 notch gives 100 - 30 = 70.
  EXPECT_EQ(panel.GetScrollOffset(), 70);
}

TEST_F(OnePanel, ScrollBarDragDropsTheRemainderOfEachMove) {
  // Content of 465 on a 310-high panel makes each pixel of thumb travel worth 1.5 pixels of
  // scroll.
  rollout.SetContentHeight(465 - 36);  // content height 465: ratio 1.5
  ASSERT_EQ(panel.GetContentHeight(), 465);
  panel.HandleEvent(Ev(TRUI_LBUTTONDOWN, 635, 100));
  for (int y = 101; y <= 104; ++y) panel.HandleEvent(Ev(TRUI_MOUSEMOVE, 635, y));
  // Each one-pixel move gives 1.5 and drops the half, so four moves scroll 4 rather than 6.
  EXPECT_EQ(panel.GetScrollOffset(), 4);  // one pixel per one-pixel move
  panel.HandleEvent(Ev(TRUI_MOUSEMOVE, 635, 106));
  // A single two-pixel move gives exactly 3.
  EXPECT_EQ(panel.GetScrollOffset(), 7);  // a single two-pixel move scrolls three
  panel.HandleEvent(Ev(TRUI_LBUTTONUP, 635, 106));
  panel.HandleEvent(Ev(TRUI_MOUSEMOVE, 635, 200));
  // After the release, moves no longer scroll.
  EXPECT_EQ(panel.GetScrollOffset(), 7);
}

TEST_F(OnePanel, PressOnEmptySpaceOrAnExcludedControlDragsTheContent) {
  TRUI_Button button;
  button.SetParent(&rollout);
  button.SetRect(10, 10, 100, 100);
  button.SetExcludedA(1);
  // With ExcludedA set, a press on the button drags the content instead: moving up 5 pixels
  // scrolls down 5.
  panel.HandleEvent(Ev(TRUI_LBUTTONDOWN, 50, 27 + 50));
  panel.HandleEvent(Ev(TRUI_MOUSEMOVE, 50, 27 + 45));
  EXPECT_EQ(panel.GetScrollOffset(), 5);
  EXPECT_FALSE(button.IsHot());
  panel.HandleEvent(Ev(TRUI_LBUTTONUP, 50, 27 + 45));

  button.SetExcludedA(0);
  button.SetExcludedB(1);
  panel.HandleEvent(Ev(TRUI_RBUTTONDOWN, 50, 50));  // any button drags
  // Moving down 10 from offset 5 would go below zero, so the offset stops at 0.
  panel.HandleEvent(Ev(TRUI_MOUSEMOVE, 50, 60));
  EXPECT_EQ(panel.GetScrollOffset(), 0);
  panel.HandleEvent(Ev(TRUI_RBUTTONUP, 50, 60));

  button.SetExcludedB(0);
  panel.HandleEvent(Ev(TRUI_LBUTTONDOWN, 50, 50));
  EXPECT_TRUE(button.IsHot());
  // An ordinary button takes the press and becomes hot, and from then on moves go to it instead of
  // the content.
  panel.HandleEvent(Ev(TRUI_MOUSEMOVE, 50, 10));
  EXPECT_EQ(panel.GetScrollOffset(), 0);  // moves go to the hot button, which ignores them
}

TEST(TruiPanel, RolloutsStackAndMoveBetweenPanels) {
  TRUI_Panel a, b;
  TRUI_Rollout r1, r2;
  r1.SetContentHeight(100);
  r2.SetContentHeight(50);
  // A null rollout is refused with -1; otherwise the new rollout count is returned.
  EXPECT_EQ(a.AddRollout(nullptr), -1);
  EXPECT_EQ(a.AddRollout(&r1), 1);
  EXPECT_EQ(a.AddRollout(&r2), 2);
  EXPECT_EQ(a.GetRolloutTop(0), 9 + 18);
  // The second rollout's top adds the first header and body plus the gap and its own header: 9 +
  // 18 + 100 + 4 + 18 = 149.
  EXPECT_EQ(a.GetRolloutTop(1), 9 + 100 + 18 + 4 + 18);
  // Re-adding a rollout already listed moves it to the end, so the count stays 2.
  EXPECT_EQ(a.AddRollout(&r1), 2);  // already listed: moved to the end
  EXPECT_EQ(a.IndexOfRollout(&r1), 1);

  // Now r2 is first: 9 + 18 + 50 + 4 + 18 = 99 is r1's top, and this press lands 20 pixels into
  // its body.
  a.HandleEvent(Ev(TRUI_LBUTTONDOWN, 50, 9 + 18 + 50 + 18 + 4 + 20));
  EXPECT_EQ(a.GetActiveIndex(), 1);
  // Adding r1 to b removes it from a and clears a's active index, and a release that follows
  // reaches no control.
  EXPECT_EQ(b.AddRollout(&r1), 1);
  EXPECT_EQ(a.GetChildCount(), 1);
  EXPECT_EQ(a.GetActiveIndex(), -1);
  EXPECT_EQ(r1.GetPanel(), &b);
  EXPECT_EQ(a.HandleEvent(Ev(TRUI_LBUTTONUP, 50, 50)), 0);
}

TEST(TruiPanel, EmptyContainersIgnoreEvents) {
  TRUI_Panel panel;
  // A panel with no rollouts ignores even a large wheel delta.
  EXPECT_EQ(panel.HandleEvent(Ev(TRUI_MOUSEWHEEL, 0, 0, 0, -400)), 0);
  EXPECT_EQ(panel.GetScrollOffset(), 0);
  TRUI_Rollout rollout;
  EXPECT_EQ(rollout.HandleEvent(Ev(TRUI_LBUTTONDOWN)), 0);
  EXPECT_EQ(rollout.GetTop(), 0);
}

TEST(TruiButton, ClickAndCheckBoxReleases) {
  TRUI_Rollout rollout;
  TRUI_Button button;
  TRUI_CheckBox box;
  Counter clicks;
  const TRUI_Callback cb = clicks.Callback();
  button.SetParent(&rollout);
  box.SetParent(&rollout);
  button.SetRect(0, 0, 40, 20);
  box.SetRect(0, 30, 65, 20);
  EXPECT_EQ(rollout.GetChildCount(), 2);

  // A release with no callback set does nothing.
  button.HandleEvent(Ev(TRUI_LBUTTONUP, 40, 20));  // no callback: nothing
  button.SetOnClick(&cb);
  // A release without an earlier press does not click; the click at 876 needs the press at 874
  // first.
  button.HandleEvent(Ev(TRUI_LBUTTONUP, 41, 20));
  button.HandleEvent(Ev(TRUI_LBUTTONDOWN, 10, 10));
  EXPECT_EQ(clicks.calls, 0);
  button.HandleEvent(Ev(TRUI_LBUTTONUP, 40, 20));
  EXPECT_EQ(clicks.calls, 1);
  EXPECT_EQ(clicks.last, &button);

  // A left release toggles even with no callback.
  box.HandleEvent(Ev(TRUI_LBUTTONUP, 5, 35));
  EXPECT_EQ(box.GetChecked(), 1);
  box.SetOnClick(&cb);
  // A middle release sets the box back to its default and notifies only when that changes the
  // state.
  box.HandleEvent(Ev(TRUI_MBUTTONUP, 5, 35));  // back to the default 0, notified
  EXPECT_EQ(box.GetChecked(), 0);
  EXPECT_EQ(clicks.calls, 2);
  box.HandleEvent(Ev(TRUI_MBUTTONUP, 5, 35));  // already at the default
  EXPECT_EQ(clicks.calls, 2);
  box.SetChecked(1);
  // Setting the same checked state again does not notify, so the two calls add only one.
  box.SetChecked(1);
  EXPECT_EQ(clicks.calls, 3);
  box.HandleEvent(Ev(TRUI_LBUTTONUP, 5, 35));
  EXPECT_EQ(box.GetChecked(), 0);
  EXPECT_EQ(clicks.calls, 4);
  EXPECT_EQ(box.GetDefaultChecked(), 0);

  // A null parent removes the control from its rollout.
  box.SetParent(nullptr);
  EXPECT_EQ(rollout.GetChildCount(), 1);
}

TEST(TruiTrackBar, QuantisesToStepsOrBinCentres) {
  struct Case {
    int steps, round;
    float t, value;
  } cases[] = {{4, 1, 0.6f, 0.5f},   {4, 1, 0.63f, 0.75f}, {4, 0, 0.6f, 0.625f}, {4, 0, 1.0f, 0.875f},
               {4, 0, 0.0f, 0.125f}, {4, 1, 1.0f, 1.0f},   {0, 1, 0.37f, 0.37f}, {0, 1, 2.0f, 1.0f},
               {0, 1, -1.0f, 0.0f},  {4, 1, 1e30f, 1.0f},  {4, 0, -1e30f, 0.0f}};
  for (const Case& c : cases) {
    TRUI_TrackBar bar;
    bar.SetStepCount(c.steps, c.round);
    bar.SetNormalized(c.t);
    EXPECT_FLOAT_EQ(bar.GetValue(), c.value) << c.steps << " " << c.round << " " << c.t;
  }
}

TEST(TruiTrackBar, NotifiesOnlyWhenTheValueChanges) {
  TRUI_TrackBar bar;
  Counter changes;
  const TRUI_Callback cb = changes.Callback();
  bar.SetOnChange(&cb);
  // 0.5 is the starting value, so setting it again does not notify.
  bar.SetNormalized(0.5f);
  EXPECT_EQ(changes.calls, 0);
  bar.SetNormalized(0.25f);
  EXPECT_EQ(changes.calls, 1);
  bar.SetStepCount(4, 1);
  bar.SetNormalized(0.3f);  // quantises to 0.25, the current value
  EXPECT_EQ(changes.calls, 1);
  // Orientation 3 is refused and returns 0; 1 is accepted and returns 1.
  EXPECT_EQ(bar.SetOrientation(3), 0);
  EXPECT_EQ(bar.SetOrientation(1), 1);
}

TEST(TruiTrackBar, PressesAndDragsMapThePointer) {
  TRUI_Rollout rollout;
  TRUI_TrackBar bar;
  bar.SetParent(&rollout);
  // A 110-wide rect with 5-pixel margins leaves a 100-pixel track, so x 135 maps to 30 / 100 =
  // 0.3.
  bar.SetRect(100, 0, 110, 20);  // 100 pixels between the margins
  Counter changes;
  const TRUI_Callback cb = changes.Callback();
  bar.SetOnChange(&cb);

  bar.HandleEvent(Ev(TRUI_LBUTTONDOWN, 100 + 5 + 30, 10));
  EXPECT_FLOAT_EQ(bar.GetValue(), 0.3f);
  bar.HandleEvent(Ev(TRUI_MOUSEMOVE, 100 + 5 + 50, 10));
  EXPECT_FLOAT_EQ(bar.GetValue(), 0.5f);
  bar.HandleEvent(Ev(TRUI_MOUSEMOVE, 400, 10));
  EXPECT_FLOAT_EQ(bar.GetValue(), 1.0f);
  // While the left button drags, a middle press does not reset to the default.
  bar.HandleEvent(Ev(TRUI_MBUTTONDOWN, 400, 10));  // dragging: the default waits
  EXPECT_FLOAT_EQ(bar.GetValue(), 1.0f);
  bar.HandleEvent(Ev(TRUI_LBUTTONUP, 400, 10));
  bar.HandleEvent(Ev(TRUI_MOUSEMOVE, 0, 10));
  EXPECT_FLOAT_EQ(bar.GetValue(), 1.0f);
  // Outside a drag, a middle press resets to the default 0.5.
  bar.HandleEvent(Ev(TRUI_MBUTTONDOWN, 0, 10));
  EXPECT_FLOAT_EQ(bar.GetValue(), 0.5f);

  // Ctrl: no jump, then relative moves.
  bar.HandleEvent(Ev(TRUI_LBUTTONDOWN, 100, 10, TRUI_MOD_CTRL));
  EXPECT_FLOAT_EQ(bar.GetValue(), 0.5f);
  bar.HandleEvent(Ev(TRUI_MOUSEMOVE, 90, 10));
  EXPECT_FLOAT_EQ(bar.GetValue(), 0.4f);
  bar.HandleEvent(Ev(TRUI_LBUTTONUP, 90, 10));
  // The five notifications come from 0.3, 0.5, 1.0, the reset to 0.5, and 0.4.
  EXPECT_EQ(changes.calls, 5);

  // Vertical: the minimum at the top.
  bar.SetOrientation(1);
  bar.SetRect(0, 0, 20, 110);
  // In vertical orientation the minimum is at the top, so y 80 is 75 pixels down a 100-pixel
  // track: 0.75.
  bar.HandleEvent(Ev(TRUI_LBUTTONDOWN, 10, 5 + 75));
  EXPECT_FLOAT_EQ(bar.GetValue(), 0.75f);
}

TEST(TruiXYController, SetValueAndEvents) {
  TRUI_Rollout rollout;
  TRUI_XYController xy;
  xy.SetParent(&rollout);
  xy.SetRect(0, 0, 256, 256);
  xy.SetMargin(0);
  Counter changes;
  const TRUI_Callback cb = changes.Callback();
  xy.SetOnChange(&cb);

  TRUI_Float2 out;
  // Setting the value it already holds does not notify, and the out pointer is returned.
  EXPECT_EQ(xy.SetValue(0.5f, 0.5f, &out), &out);
  EXPECT_EQ(changes.calls, 0);
  // 2.0 is out of range and changes the value, so one notification follows; a null out pointer is
  // returned as null.
  EXPECT_EQ(xy.SetValue(2.0f, 0.5f, nullptr), nullptr);
  EXPECT_EQ(changes.calls, 1);
  // The y of -1 is clamped to 0.
  xy.SetNormalized(0.25f, -1.0f, &out);
  EXPECT_FLOAT_EQ(out.x, 0.25f);
  EXPECT_FLOAT_EQ(out.y, 0.0f);
  EXPECT_EQ(changes.calls, 2);

  // With no margin on a 256-pixel square, the pointer maps directly: 64 / 256 = 0.25 and 192 / 256
  // = 0.75.
  xy.HandleEvent(Ev(TRUI_LBUTTONDOWN, 64, 192));
  EXPECT_FLOAT_EQ(xy.GetValue().x, 0.25f);
  EXPECT_FLOAT_EQ(xy.GetValue().y, 0.75f);
  xy.HandleEvent(Ev(TRUI_MOUSEMOVE, 128, 192));
  EXPECT_FLOAT_EQ(xy.GetNormalized().x, 0.5f);
  EXPECT_EQ(changes.calls, 4);
  xy.HandleEvent(Ev(TRUI_LBUTTONUP, 128, 192));
  // A middle press resets y to its default 0.5.
  xy.HandleEvent(Ev(TRUI_MBUTTONDOWN, 0, 0));
  EXPECT_FLOAT_EQ(xy.GetValue().y, 0.5f);
  EXPECT_EQ(xy.GetGridCountX(), 5);
}

TEST(TruiControl, PaintRunsHooksPainterAndChildrenInOrder) {
  // The painters are plain function pointers that cannot capture, so they log into a static
  // vector.
  static std::vector<int> order;
  order.clear();
  TRUI_Rollout rollout;
  TRUI_Button a, b;
  a.SetParent(&rollout);
  b.SetParent(&rollout);
  rollout.classPainter = [](TRUI_Control*, const TRUI_PaintContext&) { order.push_back(1); };
  a.classPainter = [](TRUI_Control*, const TRUI_PaintContext&) { order.push_back(2); };
  b.classPainter = [](TRUI_Control*, const TRUI_PaintContext&) { order.push_back(3); };
  // A pre-paint hook that returns 0 skips b's painter, which is why 3 never appears in order.
  b.SetPrePaint({nullptr, [](void*, TRUI_Control*, const TRUI_PaintContext&) { return 0; }});
  rollout.postPaint = {nullptr, [](void*, TRUI_Control*, const TRUI_PaintContext&) {
                         order.push_back(4);
                         return 7;
                       }};
  // The post-paint hook runs after the children, and its return value 7 becomes the result of
  // Paint.
  EXPECT_EQ(rollout.Paint({}), 7);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 4}));
}

}  // namespace
