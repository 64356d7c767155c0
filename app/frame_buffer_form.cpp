#include "app/frame_buffer_form.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "app/canvas_image.h"
#include "app/owned_window.h"
#include "render/render_manager.h"

TForm_FrameBuffer* Form_FrameBuffer = nullptr;

namespace {

// A coordinate or size from the view, truncated toward zero and kept within what the 2D
// layer takes (a double beyond int range converts undefined).
int32_t TruncCoordinate(double v) {
  if (std::isnan(v)) return 0;
  return int32_t(std::clamp(std::trunc(v), -1073741824.0, 1073741824.0));
}

}  // namespace

TForm_FrameBuffer::TForm_FrameBuffer(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint) {
  Form_FrameBuffer = this;
  setObjectName("Form_FrameBuffer");
  setWindowTitle("Form_FrameBuffer");
  QFont font("Segoe UI");
  font.setPixelSize(12);
  setFont(font);
  // The window paints every pixel from its back buffer.
  setAttribute(Qt::WA_OpaquePaintEvent);
  GivenSize = QSize(610, 417);
  resize(GivenSize);
  FormCreate();
}

TForm_FrameBuffer::~TForm_FrameBuffer() {
  if (Form_FrameBuffer == this) Form_FrameBuffer = nullptr;
  View2D_Destroy(View);
  DibCanvas_Destroy(ImageCanvas);
  DibCanvas_Destroy(BackCanvas);
}

void TForm_FrameBuffer::FormCreate() {
  RenderManager = nullptr;
  View = View2D_Create();
  // One image pixel per window pixel, the image centre at the window centre, y up.
  View2D_SetBaseScale(View, 1.0, 1.0);
  View2D_SetOrigin(View, 0.5 * width(), 0.5 * height());
  View2D_SetZoom(View, 1.0, 1.0);
  View2D_SetPan(View, 0.0, 0.0);
}

void TForm_FrameBuffer::ShowForImage(int imageWidth, int imageHeight) {
  if (!isVisible()) {
    FitOnScreen(SizedByUser ? size() : QSize(imageWidth, imageHeight));
    FitWhenFramed = true;
  }
  show();
  raise();
}

void TForm_FrameBuffer::FitOnScreen(QSize wanted) {
  GivenSize = wanted.boundedTo(OwnedWindow_LargestClientSize(*this));
  resize(GivenSize);
  OwnedWindow_KeepOnScreen(this);
}

void TForm_FrameBuffer::DrawImage(T_RenderManager* manager) {
  if (manager == nullptr) return;
  const int w = std::max(manager->GetImageWidth(), 0);
  const int h = std::max(manager->GetImageHeight(), 0);
  const int bw = std::max(width(), 1), bh = std::max(height(), 1);

  // The back buffer follows the window; the image bitmap is exactly the image, so nothing of
  // an earlier, larger image can show beside it.
  if (BackCanvas == nullptr) BackCanvas = DibCanvas_Create(uint32_t(bw), uint32_t(bh), 0);
  if (BackCanvas == nullptr || !DibCanvas_Resize(BackCanvas, uint32_t(bw), uint32_t(bh), 0)) return;
  if (ImageCanvas == nullptr || int(DibCanvas_GetWidth(ImageCanvas)) != w ||
      int(DibCanvas_GetHeight(ImageCanvas)) != h) {
    DibCanvas_Destroy(ImageCanvas);
    ImageCanvas = DibCanvas_Create(uint32_t(w), uint32_t(h), 0);
  }

  View2D_SetOrigin(View, 0.5 * width(), 0.5 * height());
  const T_Vector2d corner0{-double(w / 2), double(h / 2)};
  const T_Vector2d corner1{corner0.x + 1.0, corner0.y + 1.0};
  T_Vector2d p0, p1;
  View2D_TransformPoint(View, &p0, &corner0);
  View2D_TransformPoint(View, &p1, &corner1);

  const gdi::RECT all{0, 0, bw, bh};
  DibCanvas_FillRect(BackCanvas, gdi::GetStockBrush(gdi::BLACK_BRUSH), &all);
  const double sx = std::fabs(p1.x - p0.x), sy = std::fabs(p1.y - p0.y);

  // Also takes the manager's update count, even when there is no image to copy.
  manager->Draw(0, 0, DibCanvas_GetDC(ImageCanvas));
  if (sx > 0.0 && sy > 0.0 && w > 0 && h > 0) {
    const int32_t srcW = TruncCoordinate(bw / sx), srcH = TruncCoordinate(bh / sy);
    if (srcW > 0 && srcH > 0) {
      gdi::StretchBlt(DibCanvas_GetDC(BackCanvas), 0, 0, bw, bh, DibCanvas_GetDC(ImageCanvas),
                      TruncCoordinate(-p0.x / sx), TruncCoordinate(-p0.y / sy), srcW, srcH, gdi::SRCCOPY);
    }
  }
  update();
  RenderManager = manager;
}

void TForm_FrameBuffer::FormMouseWheel(int wheelDelta, int x, int y) {
  const double d = -wheelDelta * 0.001;
  View2D_ZoomAt(View, d, d, x, y);
  const double zoom = View2D_GetZoom(View);
  if (zoom < kFrameBufferMinZoom) View2D_SetZoom(View, kFrameBufferMinZoom, kFrameBufferMinZoom);
  if (zoom > kFrameBufferMaxZoom) View2D_SetZoom(View, kFrameBufferMaxZoom, kFrameBufferMaxZoom);
  DrawImage(RenderManager);
}

void TForm_FrameBuffer::FormMouseDown(QPoint globalCursor) {
  DragPoint = globalCursor;
  Dragging = true;
}

void TForm_FrameBuffer::FormResize() { DrawImage(RenderManager); }

bool TForm_FrameBuffer::event(QEvent* event) {
  // The window system tells the frame only once the window shows; the first event that finds
  // it told fits the window to the screen again with the real frame.
  if (FitWhenFramed && isVisible() && OwnedWindow_FrameTold(*this)) {
    FitWhenFramed = false;
    FitOnScreen(size());
  }
  return QWidget::event(event);
}

void TForm_FrameBuffer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintCanvas(painter, BackCanvas, rect());
}

void TForm_FrameBuffer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (isVisible() && size() != GivenSize) SizedByUser = true;
  FormResize();
}

void TForm_FrameBuffer::wheelEvent(QWheelEvent* event) {
  const QPoint p = event->position().toPoint();
  FormMouseWheel(event->angleDelta().y(), p.x(), p.y());
}

void TForm_FrameBuffer::mousePressEvent(QMouseEvent* event) {
  FormMouseDown(event->globalPosition().toPoint());
}

void TForm_FrameBuffer::mouseMoveEvent(QMouseEvent* event) {
  // The image follows the cursor while the left button is held; y points up in the view.
  if (!Dragging || !(event->buttons() & Qt::LeftButton)) return;
  const QPoint p1 = event->globalPosition().toPoint();
  if (p1 == DragPoint) return;
  View2D_PanBy(View, DragPoint.x() - p1.x(), p1.y() - DragPoint.y());
  DragPoint = p1;
  DrawImage(RenderManager);
}

void TForm_FrameBuffer::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Dragging = false;
}
