/*
 * Implements a painted panel, a scrolling container that stacks panels, and a collapsible titled
 * panel. The floater keeps a scroll bar on its right edge and a view widget over the rest. The
 * view clips an inner content widget, which is moved up by the scroll position. AddRollout
 * reparents a rollout into the content widget and calls Relayout. LayoutRollouts then stacks the
 * rollouts, sizes the content widget to their total height and sets the bar's range. A rollout
 * changes its own height when its title is pressed, and asks its floater (when it has one) to lay
 * out again; a resize of the view also lays out at the new width.
 */
#include "ui/rollout.h"

#include <algorithm>

#include <QEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

// Width of the floater's bar in pixels. resizeEvent caps it at the floater's width, so a floater
// under 8 pixels wide gives the bar all of it and the view a width of 0.
constexpr int kScrollBarWidth = 8;
// Starting height only; the first resizeEvent of the rollout replaces it.
constexpr int kInitialContentHeight = 200;

// Colours of the Windows design, given there as 0x00BBGGRR greys.
const QColor kRolloutColor(0x60, 0x60, 0x60);
const QColor kTitleColor(0x20, 0x20, 0x20);
const QColor kContentColor(0x40, 0x40, 0x40);

}  // namespace

// ---------------------------------------------------------------------------------------------
// Panel

TUIPanel::TUIPanel(QWidget* parent)
    : QFrame(parent),
      color_(palette().color(QPalette::Window)),
      fontColor_(palette().color(QPalette::WindowText)) {}

void TUIPanel::SetColor(const QColor& color) {
  color_ = color;
  update();
}

void TUIPanel::SetCaption(const QString& caption) {
  caption_ = caption;
  update();
}

void TUIPanel::SetFontColor(const QColor& color) {
  fontColor_ = color;
  update();
}

void TUIPanel::SetSoftEdge(bool soft) {
  softEdge_ = soft;
  update();
}

// The colour fills the panel first. The edge and then the caption are drawn over it, and the
// caption is centred on the whole rect, edge included.
void TUIPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), color_);
  if (softEdge_) {
    // A sunken one-pixel edge: darker above and left, lighter below and right.
    const QRect r = rect().adjusted(0, 0, -1, -1);
    // darker(140) divides the colour's brightness by 1.4, and lighter(140) multiplies it by 1.4.
    painter.setPen(color_.darker(140));
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(color_.lighter(140));
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
  }
  if (!caption_.isEmpty()) {
    painter.setPen(fontColor_);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, caption_);
  }
}

// ---------------------------------------------------------------------------------------------
// Floater

TUIRolloutFloaterVCL::TUIRolloutFloaterVCL(QWidget* owner) : TUIRolloutFloaterVCL_Custom(owner) {
  // The scroll bar first, so that it takes the right edge before the view fills the rest.
  ScrollBar = new QScrollBar(Qt::Vertical, this);
  ScrollBar->setObjectName("ScrollBar");
  ViewPanel = new QWidget(this);
  ViewPanel->setObjectName("ViewPanel");
  ContentPanel = new QWidget(ViewPanel);
  ContentPanel->setObjectName("ContentPanel");
  // Starts at the origin; OnScrollBarChange later moves it up by the scroll position.
  ContentPanel->move(0, 0);

  connect(ScrollBar, &QScrollBar::valueChanged, this, &TUIRolloutFloaterVCL::OnScrollBarChange);
  // The view's resizes reach eventFilter, which lays the rollouts out at the view's new width.
  ViewPanel->installEventFilter(this);

  // With no owner, the floater becomes a top-level tool window.
  if (owner == nullptr) setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
  // resizeEvent ignores its argument, so calling it with null places the bar and the view at the
  // construction size before the first show.
  resizeEvent(nullptr);
  show();
}

// Adds back the page that SetScrollRange subtracted. With max 500 and page 200, the bar runs over
// 0..300 and this returns 500 again, but only while max is at least the page.
int TUIRolloutFloaterVCL::ScrollMax() const { return ScrollBar->maximum() + ScrollBar->pageStep(); }
int TUIRolloutFloaterVCL::ScrollPageSize() const { return ScrollBar->pageStep(); }

void TUIRolloutFloaterVCL::SetScrollRange(int max, int pageSize) {
  // Qt's bar runs its position over [0, Max - PageSize] and keeps the page apart.
  ScrollBar->setPageStep(pageSize);
  // With content 500 and view 200, the positions run 0..300, and the content's bottom meets the
  // view's bottom at 300. A page larger than max gives the range 0..0.
  ScrollBar->setRange(0, std::max(0, max - pageSize));
}

bool TUIRolloutFloaterVCL::AddRollout(TUIRolloutVCL* rollout) {
  // Rejects null and a rollout already listed (compared by pointer), leaving everything unchanged.
  if (rollout == nullptr || std::find(Rollouts.begin(), Rollouts.end(), rollout) != Rollouts.end())
    return false;
  Rollouts.emplace_back(rollout);
  // Below the rollouts already there.
  rollout->move(0, ContentPanel->height());
  rollout->setParent(ContentPanel);
  rollout->show();
  Relayout();
  return true;
}

void TUIRolloutFloaterVCL::Relayout() { LayoutRollouts(ViewPanel->width()); }

void TUIRolloutFloaterVCL::ScrollBy(int delta) {
  // The bar's maximum: ScrollMax minus the page gives back the top of the range SetScrollRange
  // set.
  const int limit = ScrollMax() - ScrollPageSize();
  int position = ScrollBar->value() + delta;
  if (position > limit) position = limit;
  else if (position < 0) position = 0;
  // When the value changes, valueChanged runs OnScrollBarChange, which moves the content.
  ScrollBar->setValue(position);
}

void TUIRolloutFloaterVCL::LayoutRollouts(int width) {
  int total = 0;
  // Destroyed rollouts read as null here and are skipped, but their entries stay in the list.
  for (const QPointer<TUIRolloutVCL>& r : Rollouts) {
    if (r) total += r->height();
  }
  ContentPanel->resize(width, total);
  // Top alignment in the order of adding.
  int top = 0;
  for (const QPointer<TUIRolloutVCL>& r : Rollouts) {
    if (!r) continue;
    // Each live rollout takes the full view width and keeps its own height, so collapsing one only
    // shortens its own slot.
    r->setGeometry(0, top, width, r->height());
    top += r->height();
  }

  const int view = ViewPanel->height();
  const int content = ContentPanel->height();
  if (view < content) {
    ScrollBar->setEnabled(true);
    // View 200, content 500, ScrollUnits 1 gives SetScrollRange(500, 200), which sets positions
    // 0..300 with a page of 200.
    SetScrollRange(std::max(content * ScrollUnits, 1), std::max(ScrollUnits * view, 0));
  } else {
    // Everything fits: the bar stays visible, disabled.
    ScrollBar->setEnabled(false);
    // Max equal to the page gives the range 0..0, so the only position is 0.
    SetScrollRange(ScrollUnits, ScrollUnits);
  }
  const int limit = ScrollMax() - ScrollPageSize();
  // Pulls the position back into the range once the content has shrunk below the old scroll
  // position.
  if (ScrollBar->value() > limit) ScrollBar->setValue(limit);
}

void TUIRolloutFloaterVCL::OnScrollBarChange(int position) {
  ScrollPosition = position;
  // The content moves up by position / ScrollUnits pixels. At ScrollUnits 1, one unit is one
  // pixel.
  ContentPanel->move(0, -position / ScrollUnits);
}

void TUIRolloutFloaterVCL::OnViewResize(int width) { LayoutRollouts(width); }

void TUIRolloutFloaterVCL::OnFormMouseWheel(QWheelEvent* event) {
  // One notch (120) scrolls 6 pixels; wheel up moves toward the top.
  ScrollBy(event->angleDelta().y() / -20);
  // Ignoring the event lets Qt pass it on to the parent widget as well.
  event->ignore();
}

bool TUIRolloutFloaterVCL::eventFilter(QObject* watched, QEvent* event) {
  // Only the view's resizes are handled here. The floater's own resize reaches the view through
  // resizeEvent, which then comes back through this filter.
  if (watched == ViewPanel && event->type() == QEvent::Resize) {
    OnViewResize(static_cast<QResizeEvent*>(event)->size().width());
  }
  // Never consumes the event; the base filter decides.
  return TUIRolloutFloaterVCL_Custom::eventFilter(watched, event);
}

void TUIRolloutFloaterVCL::resizeEvent(QResizeEvent*) {
  const int barWidth = std::min(kScrollBarWidth, width());
  ScrollBar->setGeometry(width() - barWidth, 0, barWidth, height());
  ViewPanel->setGeometry(0, 0, width() - barWidth, height());
}

void TUIRolloutFloaterVCL::wheelEvent(QWheelEvent* event) { OnFormMouseWheel(event); }

// ---------------------------------------------------------------------------------------------
// Rollout

TUIRolloutVCL::TUIRolloutVCL(QWidget* owner, const QString& caption, int expandedHeight, int collapsedHeight,
                             bool collapsed, TUIRolloutFloaterVCL* floater)
    : TUIPanel(owner),
      CollapsedHeight(collapsedHeight),
      ExpandedHeight(expandedHeight),
      Collapsed(collapsed) {
  setObjectName("Rollout");
  SetColor(kRolloutColor);
  // The title bar and indicator below copy this font explicitly.
  QFont courier("Courier New");
  courier.setPointSize(10);
  setFont(courier);
  // Takes the focus when its title is pressed, so that an edit box in the window commits.
  setFocusPolicy(Qt::ClickFocus);
  // Temporary height; Collapse or Expand below sets the real one.
  resize(width(), 200);

  TitleBar = new TUIPanel(this);
  TitleBar->setObjectName("TitleBar");
  // The title takes the rollout's font as its own: an inherited font would fall back to the
  // application's once the style sheet polishes the rollout in its new parent.
  TitleBar->setFont(font());
  TitleBar->SetColor(kTitleColor);
  TitleBar->SetFontColor(Qt::white);
  TitleBar->SetCaption(caption);
  // Presses on the title reach eventFilter, which toggles the rollout.
  TitleBar->installEventFilter(this);

  Indicator = new TUIPanel(TitleBar);
  Indicator->setObjectName("Indicator");
  Indicator->setFont(TitleBar->font());
  Indicator->SetColor(kTitleColor);
  Indicator->SetFontColor(Qt::white);
  Indicator->SetCaption("+");
  // A title-height square at the title's left. Collapse and Expand switch its caption between "+"
  // and "-".
  Indicator->setGeometry(0, 0, kTitleHeight, kTitleHeight);
  // Filtered as well, so a press landing on the indicator toggles just as one on the rest of the
  // title does.
  Indicator->installEventFilter(this);

  ContentPanel = new TUIPanel(this);
  ContentPanel->setObjectName("ContentPanel");
  ContentPanel->SetColor(kContentColor);
  ContentPanel->SetSoftEdge(true);
  ContentPanel->setCursor(Qt::PointingHandCursor);
  // Replaced once resizeEvent lays the content panel out below the title.
  ContentPanel->resize(ContentPanel->width(), kInitialContentHeight);

  // Both branches set the caption and the height, so the indicator matches the starting state.
  if (Collapsed) Collapse();
  else Expand();

  // Floater is kept only when AddRollout accepts. After a rejection it stays null, and toggling
  // then relays out nothing.
  if (floater != nullptr && floater->AddRollout(this)) Floater = floater;
}

void TUIRolloutVCL::SetContentHeight(int height) {
  // A content height of 100 makes the rollout 16 + 100 + 4 = 120 tall; resizeEvent then gives the
  // content panel back its 100.
  resize(width(), kTitleHeight + height + 2 * kBorderWidth);
}

void TUIRolloutVCL::Collapse() {
  Collapsed = true;
  Indicator->SetCaption("+");
  SetContentHeight(CollapsedHeight);
}

void TUIRolloutVCL::Expand() {
  Collapsed = false;
  Indicator->SetCaption("-");
  SetContentHeight(ExpandedHeight);
}

void TUIRolloutVCL::OnTitleMouseDown() {
  if (Collapsed) Expand();
  else Collapse();
  // The other rollouts only move when the floater restacks them after this height change.
  if (Floater != nullptr) Floater->Relayout();
  setFocus(Qt::MouseFocusReason);
}

bool TUIRolloutVCL::eventFilter(QObject* watched, QEvent* event) {
  // A double-click arrives as a press followed by a double-click event, so each of its two presses
  // toggles.
  if ((watched == TitleBar || watched == Indicator) &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
    OnTitleMouseDown();
    // Consumed, so the title bar and indicator never see their own presses.
    return true;
  }
  return TUIPanel::eventFilter(watched, event);
}

void TUIRolloutVCL::resizeEvent(QResizeEvent* event) {
  TUIPanel::resizeEvent(event);
  // Inside the two-pixel border: the title bar on top, the content panel below it.
  const int inner = std::max(0, width() - 2 * kBorderWidth);
  TitleBar->setGeometry(kBorderWidth, kBorderWidth, inner, kTitleHeight);
  // The height inverts SetContentHeight: 120 - 16 - 4 gives back a content height of 100.
  ContentPanel->setGeometry(kBorderWidth, kBorderWidth + kTitleHeight, inner,
                            std::max(0, height() - kTitleHeight - 2 * kBorderWidth));
}
