#pragma once
// The viewport panel: the window the viewport drivers draw into. Drivers draw through the 2D
// layer into an image of the panel's size and release it; the panel then repaints from that
// image. A paint that finds no fresh image asks the main window to redraw the viewport first,
// so the panel's own painting is replaced entirely by the viewport.

#include <cstdint>
#include <functional>

#include <QWidget>

#include "core/dib_canvas.h"
#include "platform/gdi.h"

class TPanel_Viewport final : public QWidget, public gdi::Window {
 public:
  explicit TPanel_Viewport(QWidget* parent);
  ~TPanel_Viewport() override;
  TPanel_Viewport(const TPanel_Viewport&) = delete;
  TPanel_Viewport& operator=(const TPanel_Viewport&) = delete;

  // ---- gdi::Window ----
  // A context over the panel's image, sized to the panel; null when the panel is empty.
  gdi::HDC AcquireDC() override;
  // Drawing is done: show the image.
  void ReleaseDC(gdi::HDC dc) override;

  // Redraws the viewport (through the main window) and paints the result.
  void Paint();

  // The panel's events, bound by the main window as it starts (the window library's
  // OnMouseDown, OnMouseMove, OnMouseUp and OnConstrainedResize). `button` is the button
  // pressed or released, `buttons` those held after the event, `shift` the modifier keys;
  // x and y are panel pixels.
  std::function<void(Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int x,
                     int y)>
      OnMouseDown;
  std::function<void(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int x, int y)> OnMouseMove;
  std::function<void(Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int x,
                     int y)>
      OnMouseUp;
  std::function<void()> OnConstrainedResize;

  // The image the drivers drew last, as the panel shows it (null before the first draw).
  const T_DibCanvas* Image() const { return Canvas; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  T_DibCanvas* Canvas = nullptr;
  bool InPaint = false;  // a release inside the paint event needs no further repaint
  bool Fresh = false;    // drawn since the last paint
};
