/*
 * Keeps an off-screen canvas the size of the widget for the drivers to draw into, and copies it to
 * the screen. AcquireDC sizes the canvas to the widget, and ReleaseDC marks the image fresh and
 * queues a repaint. A paint that finds no fresh image first runs the main window's redraw with
 * InPaint set, so a release from inside that redraw queues no second update. Resizing marks the
 * image stale, and mouse events go to the bound callbacks.
 */
#include "app/viewport_panel.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/app_state.h"
#include "app/canvas_image.h"
#include "app/main_form.h"

TPanel_Viewport::TPanel_Viewport(QWidget* parent) : QWidget(parent) {
  setObjectName("ViewportPanel");
  // The drivers fill every pixel; Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
}

TPanel_Viewport::~TPanel_Viewport() { DibCanvas_Destroy(Canvas); }

gdi::HDC TPanel_Viewport::AcquireDC() {
  const int w = width(), h = height();
  // A zero-sized widget gets no context, and the canvas is not created until a positive size is
  // seen.
  if (w <= 0 || h <= 0) return nullptr;
  if (Canvas == nullptr) Canvas = DibCanvas_Create(uint32_t(w), uint32_t(h), 0);
  if (!DibCanvas_Resize(Canvas, uint32_t(w), uint32_t(h), 0)) return nullptr;
  return DibCanvas_GetDC(Canvas);
}

void TPanel_Viewport::ReleaseDC(gdi::HDC) {
  Fresh = true;
  if (!InPaint) update();
}

void TPanel_Viewport::Paint() {
  if (FormMain != nullptr) FormMain->RedrawViewportNow();
}

void TPanel_Viewport::paintEvent(QPaintEvent*) {
  if (!Fresh) {
    InPaint = true;
    Paint();
    InPaint = false;
  }
  // Cleared after every paint, so the next paint event, such as an expose, redraws again unless a
  // release came in between.
  Fresh = false;
  QPainter painter(this);
  PaintCanvas(painter, Canvas, rect());
}

void TPanel_Viewport::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Fresh = false;
  if (OnConstrainedResize) OnConstrainedResize();
}

void TPanel_Viewport::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (OnMouseDown) OnMouseDown(event->button(), event->buttons(), event->modifiers(), p.x(), p.y());
}

void TPanel_Viewport::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (OnMouseMove) OnMouseMove(event->buttons(), event->modifiers(), p.x(), p.y());
}

void TPanel_Viewport::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (OnMouseUp) OnMouseUp(event->button(), event->buttons(), event->modifiers(), p.x(), p.y());
}
