#include "app/canvas_image.h"

#include <QPainter>
#include <QRegion>

QImage CanvasImage(const T_DibCanvas* canvas) {
  const uint32_t* pixels = DibCanvas_GetPixelPtr(canvas, 0, 0);
  if (pixels == nullptr) return QImage();
  // Rows follow one another at the allocation's width, which may exceed the size in use.
  return QImage(reinterpret_cast<const uchar*>(pixels), int(canvas->width), int(canvas->height),
                qsizetype(canvas->allocWidth) * 4, QImage::Format_RGB32);
}

void PaintCanvas(QPainter& painter, const T_DibCanvas* canvas, const QRect& area) {
  const QImage image = CanvasImage(canvas);
  QRegion uncovered(area);
  if (!image.isNull()) {
    painter.drawImage(area.topLeft(), image);
    uncovered -= QRect(area.topLeft(), image.size());
  }
  for (const QRect& r : uncovered) painter.fillRect(r, Qt::black);
}
