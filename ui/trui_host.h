#pragma once
// The host of a TRUI tree: takes over a widget, turns its mouse events into TRUI events for
// the root panel, keeps the panel as large as the widget, paints the whole tree into a back
// buffer after every event and shows that buffer in the widget's paint event. The widget's
// own cursor is hidden; an arrow is drawn into the buffer instead.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "platform/gdi.h"
#include "ui/trui.h"
#include "ui/trui_paint.h"

class QMouseEvent;
class QWheelEvent;

class TRUI_VCL_Form : public QObject {
 public:
  TRUI_VCL_Form();
  ~TRUI_VCL_Form() override;
  TRUI_VCL_Form(const TRUI_VCL_Form&) = delete;
  TRUI_VCL_Form& operator=(const TRUI_VCL_Form&) = delete;

  // Unhooks the previous widget (when it differs) and hooks this one (null: none).
  void Attach(QWidget* form);
  void SetTheme(const TRUI_Theme& theme);
  // Paints the tree and the soft cursor into the back buffer and asks the widget to show it.
  void Redraw();

  QWidget* Host() const { return host_; }
  // The back buffer: a top-down 32-bit bitmap (blue, green, red, 0) of the panel's size.
  const uint32_t* BackBufferBits() const { return bits_; }
  int BackBufferWidth() const { return bufferWidth_; }
  int BackBufferHeight() const { return bufferHeight_; }
  gdi::HDC Canvas() const { return context_.canvas; }

  TRUI_Panel* panel = nullptr;  // the root panel, set by the owner

  void HostMouseDown(QMouseEvent* event);
  void HostMouseUp(QMouseEvent* event);
  void HostMouseMove(QMouseEvent* event);
  void HostMouseWheel(QWheelEvent* event);
  void HostMouseLeave();
  void HostResize();
  void HostPaint();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Send(int code, int wheel, int x, int y);
  void SizeBackBuffer(int width, int height);

  TRUI_PaintContext context_;
  TRUI_Theme theme_;
  gdi::HBITMAP bitmap_ = nullptr;
  gdi::HFONT font_ = nullptr;
  uint32_t* bits_ = nullptr;
  int bufferWidth_ = 0;
  int bufferHeight_ = 0;
  QPointer<QWidget> host_;
  // Whether the pointer is over the widget: after it left, the soft cursor is not drawn even
  // though the key table still holds the last position the widget saw.
  bool pointerInside_ = false;
};
