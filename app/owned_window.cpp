#include "app/owned_window.h"

#include <algorithm>
#include <vector>

#include <QEvent>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "app/main_form.h"

namespace {

// Room left between an owned window and the command panel or another owned window, for the
// windows' frames.
constexpr int kGap = 8;
// When the row beside the panel is full, each further window opens this much lower and further
// left than the first place, so that every title bar stays in sight.
constexpr int kCascadeStep = 32;
// Under a window manager a window's own frame comes a moment after the window shows, and no
// event tells the window when: it is looked for this often, for this long at most.
constexpr int kFrameLookMs = 25;
constexpr int kFrameWaitMs = 2000;

// The room the window system's frame takes around a window's client area, as the window system
// tells it now (none before the window is made). The widget keeps the frame it last read, which
// may be one the window manager was still making; the native window reads it again once the
// window system changes it.
QMargins ToldMargins(const QWidget& window) {
  const QWindow* handle = window.windowHandle();
  return handle != nullptr ? handle->frameMargins() : QMargins();
}

// The owner's client area under the menu bar and the part of it left of the command panel,
// in screen coordinates.
struct OwnerAreas {
  QRect client;
  QRect viewport;
};

OwnerAreas AreasOf(const TFormMain& owner) {
  const QWidget* client = owner.centralWidget();
  const QRect clientRect(client->mapToGlobal(QPoint(0, 0)), client->size());
  QRect viewport = clientRect;
  const QWidget* panel = owner.Panel_MainRight;
  if (panel != nullptr && panel->isVisible()) viewport.setRight(panel->mapToGlobal(QPoint(0, 0)).x() - 1);
  return {clientRect, viewport};
}

// The frames of the owner's other windows that are showing.
std::vector<QRect> OtherOwnedFrames(const QWidget& window, const TFormMain& owner) {
  std::vector<QRect> frames;
  for (const QObject* child : owner.children()) {
    const auto* other = qobject_cast<const QWidget*>(child);
    if (other != nullptr && other != &window && other->isWindow() && other->isVisible())
      frames.push_back(other->geometry().marginsAdded(ToldMargins(*other)));
  }
  return frames;
}

// The frame's place beside the command panel: the first place clear of the other owned
// windows, going left from the panel; when the row is full, a cascade from its first place.
QPoint BesidePanel(const QWidget& window, const TFormMain& owner, const OwnerAreas& areas, QSize frame) {
  const std::vector<QRect> others = OtherOwnedFrames(window, owner);
  const QRect first(QPoint(areas.viewport.right() + 1 - kGap - frame.width(), areas.client.top()), frame);
  QRect candidate = first;
  for (bool moved = true; moved && candidate.left() >= areas.client.left();) {
    moved = false;
    for (const QRect& other : others) {
      if (other.intersects(candidate)) {
        candidate.moveRight(other.left() - 1 - kGap);
        moved = true;
      }
    }
  }
  if (candidate.left() >= areas.client.left()) return candidate.topLeft();
  const int step = kCascadeStep * int(others.size());
  return first.topLeft() + QPoint(-step, step);
}

// The room the window system's frame takes around the window's client area: its own once the
// window system has told it, before that the owner's, which has the same kind of frame.
QMargins FrameMargins(const QWidget& window, const TFormMain* owner) {
  return ToldMargins(OwnedWindow_FrameTold(window) || owner == nullptr ? window : *owner);
}

// The available area of the owner's screen (of the window's own screen when it has no owner),
// in screen coordinates.
QRect WholeScreen(const QWidget& window, const TFormMain* owner) {
  return (owner != nullptr ? owner->screen() : window.screen())->availableGeometry();
}

// That area below the owner's menu bar: the room for a window sized to fit it.
QRect ScreenArea(const QWidget& window, const TFormMain* owner) {
  QRect area = WholeScreen(window, owner);
  if (owner != nullptr) {
    const int belowMenuBar = AreasOf(*owner).client.top();
    if (area.contains(area.left(), belowMenuBar)) area.setTop(belowMenuBar);
  }
  return area;
}

// The frame moved into the area: its right and bottom edges first, then its left and top edges,
// so that a frame larger than the area keeps its title bar in sight.
QPoint InArea(QRect frame, const QRect& area) {
  frame.moveRight(std::min(frame.right(), area.right()));
  frame.moveBottom(std::min(frame.bottom(), area.bottom()));
  frame.moveLeft(std::max(frame.left(), area.left()));
  frame.moveTop(std::max(frame.top(), area.top()));
  return frame.topLeft();
}

const TFormMain* OwnerOf(const QWidget& window) {
  return dynamic_cast<const TFormMain*>(window.parentWidget());
}

// Puts the window's client area at `at`. A move takes the frame's place once the window system
// has told the frame and the client area's before, so the window goes by the difference.
void MoveClientTo(QWidget* window, QPoint at) {
  window->move(window->pos() + at - window->geometry().topLeft());
}

// Moves the window so that its whole frame stands in `area`.
void KeepIn(QWidget* window, const QRect& area) {
  const QMargins margins = FrameMargins(*window, OwnerOf(*window));
  const QRect frame = window->geometry().marginsAdded(margins);
  MoveClientTo(window, InArea(frame, area) + QPoint(margins.left(), margins.top()));
}

// Where the window goes, as the position of its client area.
QPoint FirstPlace(const QWidget& window, const TFormMain& owner, OwnedPlace place) {
  const OwnerAreas areas = AreasOf(owner);
  const QMargins margins = FrameMargins(window, &owner);
  const QSize frame = window.size().grownBy(margins);
  QPoint at = place == OwnedPlace::BesidePanel
                  ? BesidePanel(window, owner, areas, frame)
                  : areas.viewport.center() - QPoint(frame.width() / 2, frame.height() / 2);
  // Never left of the owner nor over its menu bar, even when the window is the larger; then
  // whole on the owner's screen, over the menu bar only as far as the screen's bottom needs:
  // a window partly off the screen hides its lower controls.
  at.setX(std::max(at.x(), areas.client.left()));
  at.setY(std::max(at.y(), areas.client.top()));
  return InArea(QRect(at, frame), WholeScreen(window, &owner)) + QPoint(margins.left(), margins.top());
}

// Places the window when it first shows. The owner's frame stood in for the window's own, which
// may be larger (a maximised owner has a thinner one), so once the window system tells the real
// frame, the window moves again as far as that frame needs to stand on the screen.
class FirstShowPlacer final : public QObject {
 public:
  FirstShowPlacer(QWidget* window, TFormMain* owner, OwnedPlace place)
      : QObject(window), window_(window), owner_(owner), place_(place) {
    look_.setInterval(kFrameLookMs);
    connect(&look_, &QTimer::timeout, this, &FirstShowPlacer::LookForFrame);
  }

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) Place();
    return false;
  }

 private:
  void Place() {
    window_->removeEventFilter(this);
    // A window placed before it first showed (by its caller) keeps that place.
    if (!owner_ || window_->testAttribute(Qt::WA_Moved)) {
      deleteLater();
      return;
    }
    MoveClientTo(window_, FirstPlace(*window_, *owner_, place_));
    look_.start();
  }

  void LookForFrame() {
    const bool told = OwnedWindow_FrameTold(*window_);
    if (!told && ++looks_ < kFrameWaitMs / kFrameLookMs) return;
    look_.stop();
    if (told && owner_) KeepIn(window_, WholeScreen(*window_, owner_));
    deleteLater();
  }

  QWidget* const window_;  // the parent
  const QPointer<TFormMain> owner_;
  const OwnedPlace place_;
  QTimer look_;
  int looks_ = 0;
};

}  // namespace

void OwnedWindow_PlaceOnFirstShow(QWidget* window, TFormMain* owner, OwnedPlace place) {
  window->installEventFilter(new FirstShowPlacer(window, owner, place));
}

bool OwnedWindow_FrameTold(const QWidget& window) {
  // While the manager is still making the frame it may tell one that does not yet hold the
  // client area.
  const QMargins margins = ToldMargins(window);
  return !margins.isNull() && margins.left() >= 0 && margins.top() >= 0 && margins.right() >= 0 &&
         margins.bottom() >= 0;
}

QSize OwnedWindow_LargestClientSize(const QWidget& window) {
  const TFormMain* owner = OwnerOf(window);
  return ScreenArea(window, owner).size().shrunkBy(FrameMargins(window, owner));
}

void OwnedWindow_KeepOnScreen(QWidget* window) {
  if (window->testAttribute(Qt::WA_Moved)) KeepIn(window, ScreenArea(*window, OwnerOf(*window)));
}
