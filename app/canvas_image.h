#pragma once
// Showing a DIB canvas in a Qt window: windows draw into a canvas through the 2D layer and
// paint it in their paint event (Qt paints nowhere else).

#include <QImage>
#include <QRect>

#include "core/dib_canvas.h"

class QPainter;

// The canvas's size in use as an image over its pixels (no copy; valid while the canvas
// keeps its size); a null image for a canvas without pixels.
QImage CanvasImage(const T_DibCanvas* canvas);
// Paints the canvas at the top-left of `area` and fills what it does not cover with black.
void PaintCanvas(QPainter& painter, const T_DibCanvas* canvas, const QRect& area);
