#pragma once
// TRUI: a small retained-mode control tree that paints itself into a bitmap and takes its
// input as plain event records, so it knows the window system only through its host
// (ui/trui_host.h). One root panel stacks collapsible rollouts with a scroll bar; each rollout
// holds leaf controls (buttons, check boxes, track bars, XY controllers). Painting is left to
// per-control hooks and class painters (ui/trui_paint.h).
//
// Controls are plain objects owned by whoever made them; the tree only points at them.
// Everything runs on the thread of the window that hosts the tree.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi.h"

struct TRUI_Theme;
class TRUI_Control;
class TRUI_Panel;
class TRUI_Rollout;

// Event codes.
inline constexpr int TRUI_LBUTTONDOWN = 0x101;
inline constexpr int TRUI_MBUTTONDOWN = 0x102;
inline constexpr int TRUI_RBUTTONDOWN = 0x104;
inline constexpr int TRUI_LBUTTONUP = 0x201;
inline constexpr int TRUI_MBUTTONUP = 0x202;
inline constexpr int TRUI_RBUTTONUP = 0x204;
inline constexpr int TRUI_MOUSEMOVE = 0x800;
inline constexpr int TRUI_MOUSEWHEEL = 0x1000;

// Modifier bits.
inline constexpr int TRUI_MOD_CTRL = 1;
inline constexpr int TRUI_MOD_SHIFT = 2;
inline constexpr int TRUI_MOD_ALT = 4;
inline constexpr int TRUI_MOD_LBUTTON = 16;
inline constexpr int TRUI_MOD_MBUTTON = 32;
inline constexpr int TRUI_MOD_RBUTTON = 64;

// x and y are panel (host client) coordinates; for the wheel they are the screen position
// the host reported, which nothing uses.
struct TRUI_Event {
  int code = 0;
  int wheel = 0;
  int modifiers = 0;
  int x = 0;
  int y = 0;
};

// Clicks and value changes; a null function means nobody listens.
struct TRUI_Callback {
  void* user = nullptr;
  void (*fn)(void* user, TRUI_Control* sender) = nullptr;
};

struct TRUI_PaintContext {
  gdi::HDC canvas = nullptr;
  const TRUI_Theme* theme = nullptr;
};

// A hook returning 0 from the pre-paint position skips the class painter and the children.
struct TRUI_PaintHook {
  void* user = nullptr;
  int (*fn)(void* user, TRUI_Control* control, const TRUI_PaintContext& context) = nullptr;
};

using TRUI_ClassPainter = void (*)(TRUI_Control* control, const TRUI_PaintContext& context);

struct TRUI_Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct TRUI_Float2 {
  float x = 0, y = 0;
};

inline constexpr int TRUI_TYPE_PANEL = 1;
inline constexpr int TRUI_TYPE_ROLLOUT = 2;
inline constexpr int TRUI_TYPE_BUTTON = 16;
inline constexpr int TRUI_TYPE_CHECKBOX = 17;
inline constexpr int TRUI_TYPE_TRACKBAR = 18;
inline constexpr int TRUI_TYPE_XYCONTROLLER = 20;

class TRUI_BaseControl {};

class TRUI_Control : public TRUI_BaseControl {
 public:
  TRUI_Control() = default;
  TRUI_Control(const TRUI_Control&) = delete;
  TRUI_Control& operator=(const TRUI_Control&) = delete;
  // Virtual so that an owner may hold controls by their base; the tree never deletes any.
  virtual ~TRUI_Control() = default;

  virtual int GetChildCount() { return 0; }
  virtual TRUI_Control* GetChild(int) { return nullptr; }
  // The same for every class: pre-paint hook, class painter, children, post-paint hook.
  virtual int Paint(const TRUI_PaintContext& context);
  virtual int ChildrenVisible() { return 1; }
  virtual int GetTypeId() = 0;
  virtual int HandleEvent(const TRUI_Event& event) = 0;
  virtual int OnLeave() { return 0; }

  void SetPrePaint(const TRUI_PaintHook& hook) { prePaint = hook; }

  TRUI_PaintHook prePaint;
  TRUI_PaintHook postPaint;
  TRUI_ClassPainter classPainter = nullptr;
};

class TRUI_Panel : public TRUI_Control {
 public:
  TRUI_Panel() = default;
  ~TRUI_Panel() override;

  int GetChildCount() override { return int(rollouts_.size()); }
  TRUI_Control* GetChild(int index) override;
  int GetTypeId() override { return TRUI_TYPE_PANEL; }
  int HandleEvent(const TRUI_Event& event) override;

  // New rollout count, -1 for null. A rollout listed by another panel leaves that one first.
  int AddRollout(TRUI_Rollout* rollout);
  int IndexOfRollout(const TRUI_Rollout* rollout) const;
  // Rollout index, -2 for the scroll bar, -1 for nothing; *part = -2 on a rollout's header.
  int HitTest(int x, int y, int* part) const;
  int GetRolloutTop(int index) const;
  int GetHeaderHeight() const { return headerHeight_; }
  int GetScrollBarWidth() const { return scrollBarWidth_; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  int GetContentHeight() const { return contentHeight_; }
  int GetScrollOffset() const { return scrollOffset_; }
  int GetActiveIndex() const { return activeIndex_; }
  void SetSize(int width, int height);
  void Layout();
  // Moves the scroll offset by delta within [0, content height - height] and lays out.
  void ScrollBy(int delta);

 private:
  friend class TRUI_Rollout;
  int Press(const TRUI_Event& event, bool leftWasPressed);
  int Forward(const TRUI_Event& event);
  void Activate(int index);
  void RemoveRollout(TRUI_Rollout* rollout);

  int width_ = 500;
  int height_ = 500;
  int headerHeight_ = 18;
  int topMargin_ = 5;
  int bottomMargin_ = 5;
  int spacing_ = 4;
  int contentHeight_ = 0;
  int scrollOffset_ = 0;
  int scrollBarWidth_ = 12;
  int activeIndex_ = -1;
  int leftPressed_ = 0;
  int lastX_ = 0, lastY_ = 0;
  int scrollDragging_ = 0;
  std::vector<TRUI_Rollout*> rollouts_;
  std::vector<int> rolloutY_;  // each header's top in panel coordinates, scroll applied
};

class TRUI_CustomUI;

class TRUI_Rollout : public TRUI_Control {
 public:
  TRUI_Rollout() = default;
  ~TRUI_Rollout() override;

  int GetChildCount() override { return int(controls_.size()); }
  TRUI_Control* GetChild(int index) override;
  int ChildrenVisible() override { return collapsed_ == 0; }
  int GetTypeId() override { return TRUI_TYPE_ROLLOUT; }
  int HandleEvent(const TRUI_Event& event) override;
  int OnLeave() override;

  int IsExpanded() const { return collapsed_ == 0; }
  void Expand();
  int GetContentHeight() const { return contentHeight_; }
  void SetContentHeight(int height);
  std::u16string GetTitle() const { return title_; }
  void SetTitle(const std::u16string& title) { title_ = title; }
  TRUI_Panel* GetPanel() const { return panel_; }
  int IsActive() const;
  // Top of the content area in panel coordinates (0 without a panel).
  int GetTop() const;
  // The hot control (the target of moves and releases), null when none.
  TRUI_CustomUI* GetHotControl() const;

 private:
  friend class TRUI_Panel;
  friend class TRUI_CustomUI;
  int ForwardToHot(const TRUI_Event& event);

  TRUI_Panel* panel_ = nullptr;
  int collapsed_ = 0;
  int contentHeight_ = 0;
  int hotIndex_ = -1;
  int leftPressed_ = 0;
  int lastX_ = 0, lastY_ = 0;
  int dragging_ = 0;
  std::u16string title_;
  std::vector<TRUI_CustomUI*> controls_;
};

class TRUI_CustomUI : public TRUI_Control {
 public:
  TRUI_CustomUI() = default;
  ~TRUI_CustomUI() override { SetParent(nullptr); }

  virtual int GetExcludedA() { return excludedA_; }
  virtual int GetExcludedB() { return excludedB_; }
  virtual void SetExcludedA(int flag) { excludedA_ = flag; }
  virtual void SetExcludedB(int flag) { excludedB_ = flag; }
  // Panel coordinates.
  virtual void GetScreenRect(TRUI_Rect* rect);
  // The rollout's content coordinates.
  virtual void GetRect(TRUI_Rect* rect);
  virtual int GetX() { return x_; }
  virtual int GetY() { return y_; }
  virtual int GetWidth() { return width_; }
  virtual int GetHeight() { return height_; }
  virtual int GetZero() { return 0; }
  virtual void SetX(int x) { x_ = x; }
  virtual void SetY(int y) { y_ = y; }
  virtual void SetPosition(int x, int y) { x_ = x, y_ = y; }
  virtual void SetWidth(int width) { width_ = width; }
  virtual void SetHeight(int height) { height_ = height; }
  virtual void SetSize(int width, int height) { width_ = width, height_ = height; }
  virtual void SetRect(int x, int y, int width, int height) {
    x_ = x, y_ = y, width_ = width, height_ = height;
  }

  TRUI_Rollout* GetParent() const { return parent_; }
  void SetParent(TRUI_Rollout* rollout);
  int IsHot() const { return parent_ != nullptr && parent_->GetHotControl() == this; }

 protected:
  // Whether (x, y) in panel coordinates lies in the screen rectangle, edges included.
  bool ScreenRectContains(int x, int y);

 private:
  friend class TRUI_Rollout;
  TRUI_Rollout* parent_ = nullptr;
  int x_ = 0, y_ = 0;
  int width_ = 40, height_ = 20;
  int excludedA_ = 0, excludedB_ = 0;
};

class TRUI_Button : public TRUI_CustomUI {
 public:
  int GetTypeId() override { return TRUI_TYPE_BUTTON; }
  int HandleEvent(const TRUI_Event& event) override;

  std::u16string GetCaption() const { return caption_; }
  void SetCaption(const std::u16string& caption) { caption_ = caption; }
  void SetOnClick(const TRUI_Callback* callback) { onClick_ = callback ? *callback : TRUI_Callback{}; }

 protected:
  void NotifyClick();

 private:
  std::u16string caption_;
  TRUI_Callback onClick_;
};

class TRUI_CheckBox : public TRUI_Button {
 public:
  int GetTypeId() override { return TRUI_TYPE_CHECKBOX; }
  int HandleEvent(const TRUI_Event& event) override;

  int GetChecked() const { return checked_; }
  // Notifies through the click callback when the state changes.
  void SetChecked(int checked);
  int GetDefaultChecked() const { return defaultChecked_; }

 private:
  int checked_ = 0;
  int defaultChecked_ = 0;
};

class TRUI_TrackBar : public TRUI_CustomUI {
 public:
  int GetTypeId() override { return TRUI_TYPE_TRACKBAR; }
  int HandleEvent(const TRUI_Event& event) override;

  float GetMin() const { return min_; }
  float GetValue() const { return value_; }
  float GetDefault() const { return default_; }
  float GetMax() const { return max_; }
  int GetMargin() const { return margin_; }
  void SetMargin(int margin) { margin_ = margin; }
  int GetOrientation() const { return orientation_; }
  int SetOrientation(int orientation);
  float GetNormalized() const;
  void SetNormalized(float t);
  void SetOnChange(const TRUI_Callback* callback) { onChange_ = callback ? *callback : TRUI_Callback{}; }

  // Steps (0 = continuous) and rounding to the nearest step rather than bin centres.
  void SetStepCount(int steps, int roundToNearest) { steps_ = steps, roundToNearest_ = roundToNearest; }

 private:
  // Quantises a wanted value to the steps, stores it clamped and notifies when it changed.
  void Want(float v);
  float PositionValue(int x, int y);

  float min_ = 0.0f;
  float value_ = 0.5f;
  float default_ = 0.5f;
  float max_ = 1.0f;
  float dragValue_ = 0.0f;
  int dragging_ = 0;
  int lastX_ = 0, lastY_ = 0;
  int margin_ = 5;
  int orientation_ = 0;
  int steps_ = 0;
  int roundToNearest_ = 1;
  TRUI_Callback onChange_;
};

class TRUI_XYController : public TRUI_CustomUI {
 public:
  int GetTypeId() override { return TRUI_TYPE_XYCONTROLLER; }
  int HandleEvent(const TRUI_Event& event) override;

  TRUI_Float2 GetMin() const { return min_; }
  TRUI_Float2 GetValue() const { return value_; }
  TRUI_Float2 GetDefault() const { return default_; }
  TRUI_Float2 GetMax() const { return max_; }
  TRUI_Float2 GetNormalized() const;
  int GetGridCountX() const { return gridX_; }
  int GetGridCountY() const { return gridY_; }
  int GetMargin() const { return margin_; }
  void SetMargin(int margin) { margin_ = margin; }
  // Returns `out`, filled with the values in force when it is not null.
  TRUI_Float2* SetValue(float x, float y, TRUI_Float2* out);
  TRUI_Float2* SetNormalized(float nx, float ny, TRUI_Float2* out);
  void SetOnChange(const TRUI_Callback* callback) { onChange_ = callback ? *callback : TRUI_Callback{}; }

 private:
  TRUI_Float2 min_{0, 0};
  TRUI_Float2 value_{0.5f, 0.5f};
  TRUI_Float2 default_{0.5f, 0.5f};
  TRUI_Float2 max_{1, 1};
  TRUI_Float2 dragValue_{0, 0};
  int dragging_ = 0;
  int lastX_ = 0, lastY_ = 0;
  int gridX_ = 5, gridY_ = 5;
  int margin_ = 9;
  int stepsX_ = 0, stepsY_ = 0;
  int roundX_ = 1, roundY_ = 1;
  TRUI_Callback onChange_;
};
