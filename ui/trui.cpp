/*
 * Implements a control tree drawn and driven by hand. A panel stacks rollouts, each a header with
 * a content area, with a vertical scroll offset; a rollout holds controls placed relative to its
 * content area. Events enter TRUI_Panel::HandleEvent. It hit-tests the scroll strip, the headers
 * and the bodies, makes one rollout active and forwards the event to it. The rollout picks a hot
 * control under a press and sends later moves and releases to that control. Panel and rollout, and
 * rollout and control, point at each other, and each destructor clears the back pointers of what
 * it lists. The panel mutators shown recompute the rollout tops through Layout.
 */
#include "ui/trui.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Clamps into [lo, hi]; a NaN becomes lo, so a value never turns into an undefined integer.
float ClampValue(float v, float lo, float hi) {
  // A NaN fails the comparison and becomes lo.
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

// trunc(f) for a float that may lie far outside the int range (or be NaN).
int TruncClamped(float f, int lo, int hi) {
  // Compares before converting, since int(f) is undefined for a NaN or a value outside int.
  if (!(f >= float(lo))) return lo;
  if (f >= float(hi)) return hi;
  return int(f);
}

// Sorting the corners accepts rects whose edges are swapped. All four edges count as inside.
bool Contains(const TRUI_Rect& r, int x, int y) {
  return x >= std::min(r.left, r.right) && x <= std::max(r.left, r.right) && y >= std::min(r.top, r.bottom) &&
         y <= std::max(r.top, r.bottom);
}

// The value a step quantiser makes of a wanted value v (steps 0: v itself).
float Quantise(float v, float min, float max, int steps, int roundToNearest) {
  if (steps <= 0) return v;
  // Adding 1e-16f is lost against a normal range, but it keeps an empty range from dividing by
  // zero; the huge n that results is clamped by TruncClamped.
  const float n = (v - min) / (max - min + 1e-16f);
  // Beyond [-1, steps + 1] every target is clamped to an end of the range anyway.
  if (roundToNearest) {
    // Rounds to the nearest of steps + 1 stops. For range 0..10 with 4 steps, v 6 gives n 0.6, 2.4
    // + 0.5 = 2.9, i 2, and the value 5.
    const int i = TruncClamped(float(steps) * n + 0.5f, -1, steps + 1);
    return min + (max - min) * float(i) / float(steps);
  }
  // Otherwise takes the centre of one of steps bins. v 6 in 0..10 with 4 steps gives i 2 and the
  // value 6.25. v 10 gives i 4, which the next line folds to 3, and the value 8.75.
  int i = TruncClamped(float(steps) * n, -1, steps + 1);
  if (i == steps) i = steps - 1;
  return min + (max - min) * (float(i) + 0.5f) / float(steps);
}

// Position along an axis mapped into a range, the margins excluded.
float MapPosition(int offset, int length, int margin, float min, float max) {
  // With length 100 and margin 5, offset 5 maps to min, offset 95 to max and offset 50 to the
  // middle; outside the margins the result leaves the range.
  return min + (max - min) * float(offset - margin) / (float(length - 2 * margin) + 1e-16f);
}

// A drag value moved by `delta` pixels along `length` less the margins, kept in range.
float Dragged(float drag, int delta, int length, int margin, float min, float max) {
  // Pixels become value at the same scale as MapPosition. For range 0..1, length 100 and margin 5,
  // a move of 9 pixels adds 0.1.
  return ClampValue(drag + (max - min) * float(delta) / (float(length - 2 * margin) + 1e-16f), min, max);
}

void Notify(const TRUI_Callback& callback, TRUI_Control* sender) {
  // A callback without a function is skipped.
  if (callback.fn != nullptr) callback.fn(callback.user, sender);
}

}  // namespace

// ---- TRUI_Control ----

int TRUI_Control::Paint(const TRUI_PaintContext& context) {
  bool paintBody = true;
  // A pre-paint hook returning 0 skips the class painter and the children, but the post-paint hook
  // still runs.
  if (prePaint.fn != nullptr) paintBody = prePaint.fn(prePaint.user, this, context) != 0;
  if (paintBody) {
    if (classPainter != nullptr) classPainter(this, context);
    if (ChildrenVisible()) {
      const int count = GetChildCount();
      // Children are painted after their parent's body.
      for (int i = 0; i < count; ++i) GetChild(i)->Paint(context);
    }
  }
  // The result is the post-paint hook's, or 0 without one.
  if (postPaint.fn != nullptr) return postPaint.fn(postPaint.user, this, context);
  return 0;
}

// ---- TRUI_Panel ----

TRUI_Panel::~TRUI_Panel() {
  // Rollouts that outlive the panel are left without a panel, so their destructors skip
  // RemoveRollout.
  for (TRUI_Rollout* r : rollouts_) r->panel_ = nullptr;
}

TRUI_Control* TRUI_Panel::GetChild(int index) { return rollouts_[size_t(index)]; }

int TRUI_Panel::AddRollout(TRUI_Rollout* rollout) {
  if (rollout == nullptr) return -1;
  // A rollout belongs to one panel: another panel that lists it lets it go first.
  if (rollout->panel_ != nullptr && rollout->panel_ != this) rollout->panel_->RemoveRollout(rollout);
  const auto it = std::find(rollouts_.begin(), rollouts_.end(), rollout);
  // A rollout already listed here is moved to the end instead of listed twice.
  if (it != rollouts_.end()) rollouts_.erase(it);
  rollouts_.push_back(rollout);
  rollout->panel_ = this;
  Layout();
  // Returns the new count, or -1 for null.
  return int(rollouts_.size());
}

void TRUI_Panel::RemoveRollout(TRUI_Rollout* rollout) {
  const auto it = std::find(rollouts_.begin(), rollouts_.end(), rollout);
  if (it == rollouts_.end()) return;
  const int index = int(it - rollouts_.begin());
  rollouts_.erase(it);
  // Keeps the active index on the same rollout. Removing the active rollout leaves none active.
  if (activeIndex_ == index) activeIndex_ = -1;
  else if (activeIndex_ > index) --activeIndex_;
  rollout->panel_ = nullptr;
  Layout();
}

int TRUI_Panel::IndexOfRollout(const TRUI_Rollout* rollout) const {
  const auto it = std::find(rollouts_.begin(), rollouts_.end(), rollout);
  return it == rollouts_.end() ? -1 : int(it - rollouts_.begin());
}

int TRUI_Panel::GetRolloutTop(int index) const {
  // An index out of range, such as IndexOfRollout's -1, gives 0.
  if (index < 0 || size_t(index) >= rolloutY_.size()) return 0;
  // rolloutY_ holds header tops. Adding the header height gives the top of the content area, which
  // controls' rects are measured from.
  return headerHeight_ + rolloutY_[size_t(index)];
}

void TRUI_Panel::SetSize(int width, int height) {
  // An unchanged size skips the relayout.
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  Layout();
}

void TRUI_Panel::Layout() {
  rolloutY_.resize(rollouts_.size());
  // With spacing 2, top margin 4 and header 16, a first rollout expanded to 100 starts at 6 and
  // the next at 6 + 100 + 16 + 2 = 124. A collapsed rollout takes only its header and the spacing.
  int y = spacing_ + topMargin_;
  for (size_t i = 0; i < rollouts_.size(); ++i) {
    rolloutY_[i] = y;
    y += (rollouts_[i]->collapsed_ ? 0 : rollouts_[i]->contentHeight_) + headerHeight_ + spacing_;
  }
  contentHeight_ = y + bottomMargin_;
  // When the view's bottom lies past the content's end, the offset is pulled back. Content 300,
  // height 200 and offset 150 give 100; content shorter than the view gives 0.
  if (contentHeight_ < height_ + scrollOffset_) scrollOffset_ = std::max(0, contentHeight_ - height_);
  // The tops end in view coordinates and can be negative once scrolled.
  for (int& entry : rolloutY_) entry -= scrollOffset_;
}

void TRUI_Panel::ScrollBy(int delta) {
  const int limit = std::max(0, contentHeight_ - height_);
  // Summed in 64 bits so that offset plus delta cannot overflow before the clamp to [0, content -
  // height].
  scrollOffset_ = int(std::clamp<int64_t>(int64_t(scrollOffset_) + delta, 0, limit));
  Layout();
}

int TRUI_Panel::HitTest(int x, int y, int* part) const {
  // -2 is the scroll strip at the right. It is tested first, so it wins over any rollout beneath
  // it.
  if (x >= width_ - scrollBarWidth_ && x <= width_ && y >= 0 && y <= height_) return -2;
  if (x < 0 || x > width_) return -1;
  for (size_t i = 0; i < rollouts_.size(); ++i) {
    const int top = rolloutY_[i];
    const int bottom = top + headerHeight_ + (rollouts_[i]->collapsed_ ? 0 : rollouts_[i]->contentHeight_);
    if (y < top || y > bottom) continue;
    // part is -2 for the header band, top to top + header inclusive, and -1 for the body.
    if (part != nullptr) *part = y <= top + headerHeight_ ? -2 : -1;
    return int(i);
  }
  return -1;
}

// Clears the hot control of the old active rollout and of the new one; -1 leaves no rollout
// active.
void TRUI_Panel::Activate(int index) {
  if (activeIndex_ >= 0 && size_t(activeIndex_) < rollouts_.size())
    rollouts_[size_t(activeIndex_)]->OnLeave();
  activeIndex_ = index;
  // The newly active rollout starts without a hot control.
  if (index >= 0) rollouts_[size_t(index)]->OnLeave();
}

int TRUI_Panel::Press(const TRUI_Event& event, bool leftWasPressed) {
  // While the left button is held, other presses skip hit-testing and go to the active rollout.
  if (leftWasPressed && event.code != TRUI_LBUTTONDOWN) return Forward(event);
  int part = -1;
  const int hit = HitTest(event.x, event.y, &part);
  if (hit == -2) {
    // A press on the strip starts dragging the bar; the left release ends it.
    scrollDragging_ = 1;
    return 0;
  }
  if (hit >= 0 && part == -2) {
    TRUI_Rollout* rollout = rollouts_[size_t(hit)];
    rollout->collapsed_ = !rollout->collapsed_;
    Layout();
    // Collapsing a rollout leaves none active; expanding one makes it active.
    const int candidate = rollout->collapsed_ ? -1 : hit;
    if (candidate != activeIndex_) Activate(candidate);
    return 0;  // a header press is never passed on
  }
  // A body press activates its rollout. A press on no rollout keeps the current one, and the press
  // still goes to it.
  if (hit >= 0 && hit != activeIndex_) Activate(hit);
  return Forward(event);
}

int TRUI_Panel::Forward(const TRUI_Event& event) {
  if (activeIndex_ < 0 || size_t(activeIndex_) >= rollouts_.size()) return 0;
  return rollouts_[size_t(activeIndex_)]->HandleEvent(event);
}

int TRUI_Panel::HandleEvent(const TRUI_Event& event) {
  if (rollouts_.empty()) return 0;
  switch (event.code) {
    case TRUI_LBUTTONDOWN: {
      const bool wasPressed = leftPressed_ != 0;
      leftPressed_ = 1;
      lastX_ = event.x;
      lastY_ = event.y;
      return Press(event, wasPressed);
    }
    case TRUI_MBUTTONDOWN:
    case TRUI_RBUTTONDOWN: return Press(event, leftPressed_ != 0);
    case TRUI_LBUTTONUP:
      leftPressed_ = 0;
      scrollDragging_ = 0;
      return Forward(event);
    case TRUI_MBUTTONUP:
    case TRUI_RBUTTONUP: return Forward(event);
    case TRUI_MOUSEMOVE:
      if (!scrollDragging_) return Forward(event);
      if (height_ != 0) {
        // The remainder of each event is dropped, as the bar always did.
        const int64_t delta = (int64_t(event.y) - lastY_) * contentHeight_ / height_;
        // The clamp keeps the 64-bit value within int before the cast.
        if (delta != 0) ScrollBy(int(std::clamp<int64_t>(delta, INT32_MIN / 2, INT32_MAX / 2)));
      }
      lastX_ = event.x;
      lastY_ = event.y;
      return 0;
    case TRUI_MOUSEWHEEL:
      // Magnitudes of 3 or less are ignored. 120 scrolls by -30, toward the top, and 5 by -1.
      if (std::abs(int64_t(event.wheel)) > 3) ScrollBy(-(event.wheel / 4));
      return 0;
    default: return 0;
  }
}

// ---- TRUI_Rollout ----

TRUI_Rollout::~TRUI_Rollout() {
  // Controls left behind get no parent, so their screen rects lose the rollout's top offset.
  if (panel_ != nullptr) panel_->RemoveRollout(this);
  for (TRUI_CustomUI* c : controls_) c->parent_ = nullptr;
}

TRUI_Control* TRUI_Rollout::GetChild(int index) { return controls_[size_t(index)]; }

void TRUI_Rollout::Expand() {
  if (!collapsed_) return;
  collapsed_ = 0;
  if (panel_ != nullptr) panel_->Layout();
}

void TRUI_Rollout::SetContentHeight(int height) {
  if (height == contentHeight_) return;
  contentHeight_ = height;
  if (panel_ != nullptr) panel_->Layout();
}

int TRUI_Rollout::IsActive() const {
  // The active index is checked against -1 first, because an unlisted rollout's index of -1 would
  // otherwise match "none active".
  return panel_ != nullptr && panel_->GetActiveIndex() >= 0 &&
         panel_->GetActiveIndex() == panel_->IndexOfRollout(this);
}

int TRUI_Rollout::GetTop() const {
  return panel_ != nullptr ? panel_->GetRolloutTop(panel_->IndexOfRollout(this)) : 0;
}

TRUI_CustomUI* TRUI_Rollout::GetHotControl() const {
  return hotIndex_ >= 0 && size_t(hotIndex_) < controls_.size() ? controls_[size_t(hotIndex_)] : nullptr;
}

// The hot index is cleared before the control hears OnLeave; the result is always 0.
int TRUI_Rollout::OnLeave() {
  TRUI_CustomUI* hot = GetHotControl();
  hotIndex_ = -1;
  if (hot != nullptr) hot->OnLeave();
  return 0;
}

int TRUI_Rollout::ForwardToHot(const TRUI_Event& event) {
  TRUI_CustomUI* hot = GetHotControl();
  return hot != nullptr ? hot->HandleEvent(event) : 0;
}

int TRUI_Rollout::HandleEvent(const TRUI_Event& event) {
  if (controls_.empty()) return 0;
  switch (event.code) {
    case TRUI_LBUTTONDOWN:
    case TRUI_MBUTTONDOWN:
    case TRUI_RBUTTONDOWN: {
      const bool wasPressed = leftPressed_ != 0;
      if (event.code == TRUI_LBUTTONDOWN) leftPressed_ = 1;
      lastX_ = event.x;
      lastY_ = event.y;
      // A second press while the left button is held neither picks a hot control nor is forwarded.
      // Middle and right presses read this flag but do not set it.
      if (wasPressed) return 0;
      const int top = GetTop();
      for (size_t i = 0; i < controls_.size(); ++i) {
        TRUI_CustomUI* c = controls_[i];
        if (c->GetExcludedB() || c->GetExcludedA()) continue;
        TRUI_Rect r;
        c->GetRect(&r);
        // Only y is converted to rollout-relative, by subtracting the content top; x is used as it
        // comes.
        if (!Contains(r, event.x, event.y - top)) continue;
        // The previous hot control hears OnLeave after the index has moved to the new one.
        if (hotIndex_ != int(i)) {
          TRUI_CustomUI* previous = GetHotControl();
          hotIndex_ = int(i);
          if (previous != nullptr) previous->OnLeave();
        }
        // The first control in SetParent order that contains the point takes the press.
        return c->HandleEvent(event);
      }
      // Empty space: any button drags the content.
      dragging_ = 1;
      return 0;
    }
    case TRUI_LBUTTONUP:
    case TRUI_MBUTTONUP:
    case TRUI_RBUTTONUP:
      if (event.code == TRUI_LBUTTONUP) leftPressed_ = 0;
      dragging_ = 0;
      // Releases go to the hot control wherever the pointer is, so a control checks containment
      // itself.
      return ForwardToHot(event);
    case TRUI_MOUSEMOVE:
      if (!dragging_) return ForwardToHot(event);
      if (panel_ != nullptr) {
        // The pointer moving up from 100 to 90 gives d 10, which raises the offset by 10, so the
        // content follows the pointer.
        const int d = lastY_ - event.y;
        if (d != 0) panel_->ScrollBy(d);
        lastX_ = event.x;
        lastY_ = event.y;
      }
      return 0;
    default: return 0;
  }
}

// ---- TRUI_CustomUI ----

void TRUI_CustomUI::SetParent(TRUI_Rollout* rollout) {
  // Setting the same parent again does nothing, which avoids a duplicate entry in the list.
  if (rollout == parent_) return;
  if (parent_ != nullptr) {
    auto& list = parent_->controls_;
    const auto it = std::find(list.begin(), list.end(), this);
    if (it != list.end()) {
      const int index = int(it - list.begin());
      list.erase(it);
      // The hot index follows its control, or goes when the control leaves.
      if (parent_->hotIndex_ == index) parent_->hotIndex_ = -1;
      else if (parent_->hotIndex_ > index) --parent_->hotIndex_;
    }
  }
  // Appended, so a newer control is found after older ones in the press search.
  if (rollout != nullptr) rollout->controls_.push_back(this);
  parent_ = rollout;
}

// Relative to the rollout's content area. Because Contains includes both edges, width + 1 columns
// count as inside.
void TRUI_CustomUI::GetRect(TRUI_Rect* rect) { *rect = {x_, y_, x_ + width_, y_ + height_}; }

void TRUI_CustomUI::GetScreenRect(TRUI_Rect* rect) {
  GetRect(rect);
  // Only the vertical axis is shifted, by the rollout's content top in panel view coordinates.
  const int top = parent_ != nullptr ? parent_->GetTop() : 0;
  rect->top += top;
  rect->bottom += top;
}

bool TRUI_CustomUI::ScreenRectContains(int x, int y) {
  TRUI_Rect r;
  GetScreenRect(&r);
  return Contains(r, x, y);
}

// ---- TRUI_Button, TRUI_CheckBox ----

void TRUI_Button::NotifyClick() { Notify(onClick_, this); }

int TRUI_Button::HandleEvent(const TRUI_Event& event) {
  // The click fires on a left release inside the control's screen rect.
  if (event.code == TRUI_LBUTTONUP && onClick_.fn != nullptr && ScreenRectContains(event.x, event.y))
    NotifyClick();
  return 0;
}

void TRUI_CheckBox::SetChecked(int checked) {
  // An unchanged state does not notify.
  if (checked == checked_) return;
  checked_ = checked;
  NotifyClick();
}

int TRUI_CheckBox::HandleEvent(const TRUI_Event& event) {
  // A middle release restores the default and notifies only when that changes the state; a left
  // release toggles and always notifies.
  if (event.code == TRUI_MBUTTONUP && ScreenRectContains(event.x, event.y)) {
    if (checked_ != defaultChecked_) {
      checked_ = defaultChecked_;
      NotifyClick();
    }
  } else if (event.code == TRUI_LBUTTONUP && ScreenRectContains(event.x, event.y)) {
    checked_ = !checked_;
    NotifyClick();
  }
  return 0;
}

// ---- TRUI_TrackBar ----

int TRUI_TrackBar::SetOrientation(int orientation) {
  // Values other than 0 (horizontal) and 1 (vertical) are ignored; the current orientation is
  // returned.
  if (orientation == 0 || orientation == 1) orientation_ = orientation;
  return orientation_;
}

float TRUI_TrackBar::GetNormalized() const { return (value_ - min_) / (max_ - min_ + 1e-16f); }

void TRUI_TrackBar::SetNormalized(float t) { Want(min_ + (max_ - min_) * t); }

void TRUI_TrackBar::Want(float v) {
  const float target = Quantise(v, min_, max_, steps_, roundToNearest_);
  // Notifies only when the quantised target differs from the stored value.
  if (target == value_) return;
  value_ = ClampValue(target, min_, max_);
  Notify(onChange_, this);
}

float TRUI_TrackBar::PositionValue(int x, int y) {
  TRUI_Rect r;
  GetScreenRect(&r);
  return orientation_ == 0 ? MapPosition(x - r.left, r.right - r.left, margin_, min_, max_)
                           : MapPosition(y - r.top, r.bottom - r.top, margin_, min_, max_);
}

int TRUI_TrackBar::HandleEvent(const TRUI_Event& event) {
  switch (event.code) {
    case TRUI_LBUTTONDOWN:
      if (event.modifiers & TRUI_MOD_CTRL) {
        dragValue_ = value_;  // the value does not jump
      } else {
        // Without Ctrl, the press jumps to the value under the pointer.
        dragValue_ = ClampValue(PositionValue(event.x, event.y), min_, max_);
        Want(dragValue_);
      }
      dragging_ = 1;
      lastX_ = event.x;
      lastY_ = event.y;
      break;
    case TRUI_MBUTTONDOWN:
      // The middle button restores the default, but not during a left drag.
      if (!dragging_) Want(default_);
      break;
    case TRUI_MOUSEMOVE:
      if (dragging_) {
        const int delta = orientation_ == 0 ? event.x - lastX_ : event.y - lastY_;
        // The drag is scaled by the control's own length on the chosen axis.
        const int length = orientation_ == 0 ? GetWidth() : GetHeight();
        // The drag value stays unquantised, so stepped bars follow the pointer smoothly.
        dragValue_ = Dragged(dragValue_, delta, length, margin_, min_, max_);
        Want(dragValue_);
        lastX_ = event.x;
        lastY_ = event.y;
      }
      break;
    // Only the left release ends the drag.
    case TRUI_LBUTTONUP: dragging_ = 0; break;
    default: break;
  }
  return 0;
}

// ---- TRUI_XYController ----

TRUI_Float2 TRUI_XYController::GetNormalized() const {
  // Each axis is normalised on its own, with the same guard against an empty range.
  return {(value_.x - min_.x) / (max_.x - min_.x + 1e-16f), (value_.y - min_.y) / (max_.y - min_.y + 1e-16f)};
}

TRUI_Float2* TRUI_XYController::SetValue(float x, float y, TRUI_Float2* out) {
  const float tx = Quantise(x, min_.x, max_.x, stepsX_, roundX_);
  const float ty = Quantise(y, min_.y, max_.y, stepsY_, roundY_);
  // Notifies once per call when either axis changes, and only the changed axis is written.
  if (tx != value_.x || ty != value_.y) {
    if (tx != value_.x) value_.x = ClampValue(tx, min_.x, max_.x);
    if (ty != value_.y) value_.y = ClampValue(ty, min_.y, max_.y);
    Notify(onChange_, this);
  }
  if (out != nullptr) *out = value_;
  // Returns out, which is null when no copy was asked for.
  return out;
}

TRUI_Float2* TRUI_XYController::SetNormalized(float nx, float ny, TRUI_Float2* out) {
  return SetValue(min_.x + (max_.x - min_.x) * nx, min_.y + (max_.y - min_.y) * ny, out);
}

int TRUI_XYController::HandleEvent(const TRUI_Event& event) {
  switch (event.code) {
    case TRUI_LBUTTONDOWN:
      if (event.modifiers & TRUI_MOD_CTRL) {
        dragValue_ = value_;
      } else {
        TRUI_Rect r;
        GetScreenRect(&r);
        // The top edge maps to min_.y and the bottom edge to max_.y.
        dragValue_.x = ClampValue(MapPosition(event.x - r.left, r.right - r.left, margin_, min_.x, max_.x),
                                  min_.x, max_.x);
        dragValue_.y = ClampValue(MapPosition(event.y - r.top, r.bottom - r.top, margin_, min_.y, max_.y),
                                  min_.y, max_.y);
        SetValue(dragValue_.x, dragValue_.y, nullptr);
      }
      dragging_ = 1;
      lastX_ = event.x;
      lastY_ = event.y;
      break;
    case TRUI_MBUTTONDOWN:
      if (!dragging_) SetValue(default_.x, default_.y, nullptr);
      break;
    case TRUI_MOUSEMOVE:
      if (dragging_) {
        // Each axis moves by its own pointer delta over its own length.
        dragValue_ = {Dragged(dragValue_.x, event.x - lastX_, GetWidth(), margin_, min_.x, max_.x),
                      Dragged(dragValue_.y, event.y - lastY_, GetHeight(), margin_, min_.y, max_.y)};
        SetValue(dragValue_.x, dragValue_.y, nullptr);
        lastX_ = event.x;
        lastY_ = event.y;
      }
      break;
    case TRUI_LBUTTONUP: dragging_ = 0; break;
    default: break;
  }
  return 0;
}
