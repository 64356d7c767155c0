#pragma once
// The frame-buffer window: shows the render manager's display canvas while a render runs,
// magnified or reduced about the cursor with the wheel and panned with a left-button drag.
// The image is first copied into an image bitmap of its own size, then stretched through the
// 2D view onto a back buffer of the window's size, which the window paints.

#include <QWidget>

#include "core/dib_canvas.h"
#include "ui/view2d.h"

class T_RenderManager;

// Zoom limits of the view (the zoom is the size of the visible area: 1/256 magnifies 256
// times).
inline constexpr double kFrameBufferMinZoom = 0.00390625;
inline constexpr double kFrameBufferMaxZoom = 256.0;

class TForm_FrameBuffer final : public QWidget {
 public:
  // A dialog-type window (the window system keeps those above their parent), resizable and
  // with minimise and maximise buttons; the program makes the main window its parent.
  explicit TForm_FrameBuffer(QWidget* parent = nullptr);
  ~TForm_FrameBuffer() override;
  TForm_FrameBuffer(const TForm_FrameBuffer&) = delete;
  TForm_FrameBuffer& operator=(const TForm_FrameBuffer&) = delete;

  void FormCreate();
  // Shows the window for a render of an image of the given size and brings it to the front.
  // A window not showing takes the image's size, or the size the user last gave it, no larger
  // than its frame fits on the screen below the main window's menu bar: the view then shows
  // the image's centre, and the wheel and a drag reach the rest. A window already showing
  // keeps its size.
  void ShowForImage(int imageWidth, int imageHeight);
  // Draws the manager's canvas through the view; nothing for a null manager.
  void DrawImage(T_RenderManager* manager);
  // Wheel: -delta x 0.001 of zoom about the window point (x, y), within the limits.
  void FormMouseWheel(int wheelDelta, int x, int y);
  void FormMouseDown(QPoint globalCursor);
  void FormResize();

  // The manager whose image was shown last (null until the first draw) and the view.
  T_RenderManager* RenderManager = nullptr;
  T_View2D* View = nullptr;

  // What the window shows (null before the first draw).
  const T_DibCanvas* BackBuffer() const { return BackCanvas; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  T_DibCanvas* BackCanvas = nullptr;   // the window's size
  T_DibCanvas* ImageCanvas = nullptr;  // the render manager's image size
  // A press starts a drag; moves pan while the left button is held.
  bool Dragging = false;
  QPoint DragPoint;
  // The client size the program gave the window last; a showing window that changes size
  // otherwise was sized by the user, and keeps that size.
  QSize GivenSize;
  bool SizedByUser = false;
  // Set while the window shows with a frame the window system has not told yet.
  bool FitWhenFramed = false;
  // Gives the window the wanted client size, no larger than its frame fits on the screen, and
  // moves it onto the screen.
  void FitOnScreen(QSize wanted);
};

extern TForm_FrameBuffer* Form_FrameBuffer;
