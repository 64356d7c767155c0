#include "ui/spinner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QCursor>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include "platform/key_filter.h"
#include "platform/keys.h"

namespace {

constexpr int kHeight = 30;
constexpr int kArrowColumnWidth = 16;
constexpr int kArrowHeight = 14;
// The cursor goes back to the press point once it has strayed this far vertically.
constexpr int kRecentreDistance = 3;

// A raised panel with a small filled triangle pointing up or down, where the Windows program
// showed the "Webdings" glyphs 5 and 6.
class SpinnerArrow final : public QFrame {
 public:
  SpinnerArrow(QWidget* parent, bool up) : QFrame(parent), up_(up) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect r = contentsRect();
    const int cx = r.left() + r.width() / 2, cy = r.top() + r.height() / 2;
    const QPolygon triangle =
        up_ ? QPolygon({QPoint(cx - 3, cy + 1), QPoint(cx + 3, cy + 1), QPoint(cx, cy - 2)})
            : QPolygon({QPoint(cx - 3, cy - 1), QPoint(cx + 3, cy - 1), QPoint(cx, cy + 2)});
    const QColor ink =
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    painter.setPen(ink);
    painter.setBrush(ink);
    painter.drawPolygon(triangle);
  }

 private:
  bool up_;
};

// The platform's float-to-text in general format: at most 15 significant digits, trailing
// zeros dropped, the user's decimal separator and no grouping.
QLocale NumberLocale() {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
  return locale;
}

bool KeyDown(int virtualKey) { return keys::GetAsyncKeyState(virtualKey) < 0; }

}  // namespace

TUISpinnerVCL::TUISpinnerVCL(QWidget* owner) : QFrame(owner) {
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(1);
  resize(width(), kHeight);

  ArrowColumn = new QFrame(this);
  ArrowColumn->setObjectName("ArrowColumn");
  ArrowColumn->setFrameStyle(QFrame::Panel | QFrame::Raised);
  ArrowColumn->setLineWidth(1);
  UpArrow = new SpinnerArrow(ArrowColumn, true);
  UpArrow->setObjectName("UpArrow");
  DownArrow = new SpinnerArrow(ArrowColumn, false);
  DownArrow->setObjectName("DownArrow");
  UpArrow->installEventFilter(this);
  DownArrow->installEventFilter(this);

  Edit = new QLineEdit(this);
  Edit->setObjectName("Edit");
  // The platform's default face, not the window's.
  QFont font = QGuiApplication::font();
  font.setPointSize(12);
  Edit->setFont(font);
  Edit->installEventFilter(this);

  SetMin(-1000);
  SetMax(1000);
  TicksPerClick = ValueToTicks(0.01);
  Refresh();
}

TUISpinnerVCL* CreateUISpinner(int left, int top, int width, double min, double value, double max,
                               double step, bool wrap, QWidget* parent, TUISpinnerChangeEvent onChange) {
  auto* spinner = new TUISpinnerVCL(parent);
  spinner->setGeometry(left, top, width, kHeight);
  spinner->SetMin(min);
  spinner->SetMax(max);
  spinner->SetValue(value);
  spinner->TicksPerClick = spinner->ValueToTicks(step);
  spinner->Wrap = wrap;
  spinner->OnChange = std::move(onChange);
  spinner->show();
  return spinner;
}

// ---------------------------------------------------------------------------------------------
// Value

int64_t TUISpinnerVCL::ValueToTicks(double x) const {
  double t = x / Resolution;
  if (std::isnan(t)) return 0;
  t = t >= 0 ? t + 0.5 : t - 0.5;
  // Out-of-range conversions are undefined: saturate first (2^63 is exact in a double).
  constexpr double kLimit = 9223372036854775808.0;
  if (t >= kLimit) return INT64_MAX;
  if (t <= -kLimit) return INT64_MIN;
  return static_cast<int64_t>(t);
}

void TUISpinnerVCL::WrapOrClampTicks(__int128 t) {
  // A wrapping spinner without range has nothing to wrap around: it clamps.
  if (!Wrap || MaxTicks == MinTicks) {
    Ticks = static_cast<int64_t>(std::clamp<__int128>(t, MinTicks, MaxTicks));
    return;
  }
  const __int128 range = __int128(MaxTicks) - MinTicks;
  const __int128 r = (t - MinTicks) % range;  // takes the sign of the dividend
  Ticks = static_cast<int64_t>(r >= 0 ? MinTicks + r : MaxTicks + r);
}

__int128 TUISpinnerVCL::ModifiedStep() const {
  __int128 step = TicksPerClick;
  if (KeyDown(keys::VK_MENU)) step /= 10;
  else if (KeyDown(keys::VK_CONTROL)) step *= 10;
  return step;
}

void TUISpinnerVCL::Notify() {
  if (OnChange) OnChange(this);
}

void TUISpinnerVCL::ApplyValue(double v, bool byUser) {
  if (std::isnan(v)) v = Value;  // a NaN never becomes the value
  Value = std::clamp(v, MinValue(), MaxValue());
  WrapOrClampTicks(ValueToTicks(Value));
  if (byUser) UserValue = true;
  Notify();
  Refresh();
}

void TUISpinnerVCL::SetValue(double v) {
  UserValue = false;
  ApplyValue(v);
}

void TUISpinnerVCL::SetMin(double min) {
  MinTicks = ValueToTicks(min);
  if (MaxTicks < MinTicks) MaxTicks = MinTicks;
  ApplyValue(Value);
}

void TUISpinnerVCL::SetMax(double max) {
  MaxTicks = ValueToTicks(max);
  if (MaxTicks < MinTicks) MinTicks = MaxTicks;
  ApplyValue(Value);
}

double TUISpinnerVCL::SetResolution(double resolution) {
  const double step = double(TicksPerClick) * Resolution;
  const double min = MinValue(), max = MaxValue(), value = Value;
  Resolution = resolution;
  TicksPerClick = ValueToTicks(step);
  SetMin(min);
  SetMax(max);
  SetValue(value);
  Refresh();
  return Resolution;
}

void TUISpinnerVCL::Refresh() {
  Value = std::clamp(double(Ticks) * Resolution, MinValue(), MaxValue());
  WrapOrClampTicks(ValueToTicks(Value));
  Notify();
  Edit->setText(NumberLocale().toString(Value, 'g', 15));
  // Shown at once, so the text follows a drag whose handler redraws synchronously.
  Edit->repaint();
}

void TUISpinnerVCL::ParseText() {
  bool ok = false;
  const double parsed = NumberLocale().toDouble(Edit->text(), &ok);
  const bool number = ok && std::isfinite(parsed);
  // Text the user typed asks for its number even when that is the value shown; the text the
  // spinner wrote itself (committed again by Enter or by leaving the box) asks for nothing.
  ApplyValue(number ? parsed : Value, number && Edit->isModified());
}

void TUISpinnerVCL::Step(QWidget* sender) {
  const __int128 step = ModifiedStep();
  WrapOrClampTicks(sender == UpArrow ? Ticks + step : Ticks - step);
  // A press at a limit, where the value stays, still chooses it.
  UserValue = true;
  Refresh();
}

// ---------------------------------------------------------------------------------------------
// Arrow press and drag

void TUISpinnerVCL::EndPress() {
  CommittedValue = Value;
  Dragging = false;
  dragActive_ = false;
}

void TUISpinnerVCL::OnArrowMouseDown(QWidget* sender, Qt::MouseButtons buttons, QPoint globalPos) {
  Dragging = true;
  pressPos_ = globalPos;
  startTicks_ = Ticks;
  Step(sender);  // the press itself always steps once
  if (buttons & Qt::RightButton) {
    // Reset: to the value before the press when the left button is held too, else to 0.
    ApplyValue((buttons & Qt::LeftButton) ? CommittedValue : 0.0, true);
    EndPress();
    return;
  }
  if (!(buttons & Qt::LeftButton)) {
    EndPress();
    Refresh();
    return;
  }
  dragActive_ = true;
  dragArrow_ = sender;
  travel_ = 0;
  previousY_ = globalPos.y();
}

void TUISpinnerVCL::OnArrowMouseMove(Qt::MouseButtons buttons, QPoint globalPos) {
  if (buttons & Qt::RightButton) {
    // The right button during a drag runs the press again, which restores the value from
    // before this press, and ends the drag.
    dragActive_ = false;
    OnArrowMouseDown(dragArrow_, buttons, globalPos);
    EndPress();
    return;
  }
  const int dy = globalPos.y() - previousY_;
  travel_ += dy;
  previousY_ = globalPos.y();
  if (std::abs(globalPos.y() - pressPos_.y()) >= kRecentreDistance) {
    // Keeps the cursor near the press point while the travel grows. Where the platform cannot
    // move the pointer, the next event still comes from where the pointer really is.
    keys::SetCursorPos(pressPos_.x(), pressPos_.y());
    if (QCursor::pos() == pressPos_) previousY_ = pressPos_.y();
  }
  if (dy != 0) {
    const int64_t n = static_cast<int64_t>(double(travel_) * 0.2);  // one step per 5 pixels
    // Counted from the ticks before the press: the first movement replaces the press's step.
    WrapOrClampTicks(__int128(startTicks_) - ModifiedStep() * n);
    UserValue = true;
    Refresh();
  }
  if (!(buttons & Qt::LeftButton)) {
    EndPress();
    Refresh();
  }
}

// ---------------------------------------------------------------------------------------------
// Edit box

void TUISpinnerVCL::OnEditExit() {
  ParseText();
  CommittedValue = Value;
}

void TUISpinnerVCL::OnEditKeyDown(int virtualKey) {
  if (virtualKey == keys::VK_RETURN) ParseText();
  CommittedValue = Value;
}

// ---------------------------------------------------------------------------------------------
// Events

bool TUISpinnerVCL::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit) {
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      OnEditKeyDown(keys::VirtualKeyFromQt(key->key(), (key->modifiers() & Qt::KeypadModifier) != 0));
    } else if (event->type() == QEvent::FocusOut) {
      // Leaving the box for another control commits; the application losing the focus or a
      // popup opening does not.
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) OnEditExit();
    }
    return false;  // the key goes on to the box unchanged
  }
  if (watched == UpArrow || watched == DownArrow) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint global = mouse->globalPosition().toPoint();
        if (!dragActive_) {
          // A drag cancelled with the right button returns to the value shown before this
          // press, also when a window set that value without an edit committing it.
          CommittedValue = Value;
          OnArrowMouseDown(static_cast<QWidget*>(watched), mouse->buttons(), global);
        } else if (mouse->button() == Qt::RightButton) OnArrowMouseMove(mouse->buttons(), global);
        return true;
      }
      case QEvent::MouseMove:
      case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (dragActive_) OnArrowMouseMove(mouse->buttons(), mouse->globalPosition().toPoint());
        return true;
      }
      default: break;
    }
  }
  return QFrame::eventFilter(watched, event);
}

void TUISpinnerVCL::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // The edit box fills the panel left of the arrow column; the up arrow sits at the top of the
  // column and the down arrow fills the rest, inside the panels' one-pixel bevels.
  const QRect r = contentsRect();
  ArrowColumn->setGeometry(r.right() + 1 - kArrowColumnWidth, r.top(), kArrowColumnWidth, r.height());
  Edit->setGeometry(r.left(), r.top(), std::max(0, r.width() - kArrowColumnWidth), r.height());
  const QRect c = ArrowColumn->contentsRect();
  UpArrow->setGeometry(c.left(), c.top(), c.width(), kArrowHeight);
  DownArrow->setGeometry(c.left(), c.top() + kArrowHeight, c.width(), std::max(0, c.height() - kArrowHeight));
}
