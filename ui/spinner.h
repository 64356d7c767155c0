#pragma once
// The numeric spinner of the tool windows: an edit box with a narrow column of up and down
// arrows. Type a number and press Enter or leave the box, click an arrow to step, or hold an
// arrow and drag vertically (Alt fine, Ctrl coarse); a right press resets. The value is a
// 64-bit count of ticks of a fixed resolution, so steps never accumulate rounding error and an
// integer spinner is one whose resolution is 1. The owner hears of every change through
// OnChange, which may run while an arrow is held (IsDragging tells).
//
// The arrow drag is a state machine fed by the arrow's press, move and release events, with
// Alt and Ctrl read from the key-state table (platform/keys.h, fed by keys::KeyStateFilter)
// at every update.

#include <cstdint>
#include <functional>

#include <QFrame>
#include <QPoint>

class QLineEdit;

class TUISpinnerVCL;
using TUISpinnerChangeEvent = std::function<void(TUISpinnerVCL*)>;

class TUISpinnerVCL : public QFrame {
 public:
  explicit TUISpinnerVCL(QWidget* owner);

  // Sets the value as the owner's: IsUserValue is false afterwards.
  void SetValue(double v);
  double GetValue() const { return Value; }
  bool IsDragging() const { return Dragging; }
  // True once the user has given the value, until the owner sets one: any arrow press (a
  // click, a drag, a right-button reset or cancel, also at a limit where the value stays) or
  // text the user edited and committed that reads as a number, whatever value it gives. An
  // owner whose stored value lies beyond the range or between the ticks shows it rounded; it
  // writes the value back only when this says the user chose it, so that a value left alone
  // keeps what was stored while the one the user asks for is taken even when it is the one
  // shown.
  bool IsUserValue() const { return UserValue; }
  void SetMin(double min);
  void SetMax(double max);
  // Re-expresses the spinner in ticks of `resolution`; returns it. 1 makes an integer spinner.
  double SetResolution(double resolution);
  // Normalises the value into the range, notifies and shows it.
  void Refresh();
  // Reads the edit text in the user's locale; text that is not a finite number keeps the value.
  void ParseText();
  // One arrow click: up when sender is UpArrow, else down; Alt a tenth, Ctrl ten steps.
  void Step(QWidget* sender);

  QLineEdit* Edit;
  QFrame* ArrowColumn;
  QFrame* UpArrow;
  QFrame* DownArrow;
  int64_t Ticks = 0;
  int64_t MinTicks = 0;
  int64_t MaxTicks = 0;
  double Value = 0;
  double CommittedValue = 0;
  int64_t TicksPerClick = 1000;
  double Resolution = 1e-5;
  bool Wrap = false;
  bool Dragging = false;
  bool UserValue = false;
  TUISpinnerChangeEvent OnChange;

  // x rounded half away from zero to a tick count, saturated into the 64-bit range.
  int64_t ValueToTicks(double x) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void OnArrowMouseDown(QWidget* sender, Qt::MouseButtons buttons, QPoint globalPos);
  void OnArrowMouseMove(Qt::MouseButtons buttons, QPoint globalPos);
  void OnEditExit();
  void OnEditKeyDown(int virtualKey);

  // The body of SetValue: clamp, ticks, wrap or clamp, notify, refresh. `byUser`: the user
  // asked for v, so the value is the user's (before anyone hears).
  void ApplyValue(double v, bool byUser = false);
  // Wrap or clamp of a tick count (computed wide, so no sum overflows) into Ticks.
  void WrapOrClampTicks(__int128 t);
  // TicksPerClick as Alt (a tenth) or Ctrl (ten times) make it now.
  __int128 ModifiedStep() const;
  double MinValue() const { return double(MinTicks) * Resolution; }
  double MaxValue() const { return double(MaxTicks) * Resolution; }
  void Notify();
  void EndPress();

  // The arrow drag in progress (between a left press on an arrow and its release).
  bool dragActive_ = false;
  QWidget* dragArrow_ = nullptr;
  QPoint pressPos_;
  int64_t startTicks_ = 0;
  int64_t travel_ = 0;
  int previousY_ = 0;
};

// Creates a spinner on parent at (left, top), `width` wide and 30 tall, with the range, value,
// click step and wrap given; OnChange is set last, so creating it notifies nobody.
TUISpinnerVCL* CreateUISpinner(int left, int top, int width, double min, double value, double max,
                               double step, bool wrap, QWidget* parent, TUISpinnerChangeEvent onChange);
