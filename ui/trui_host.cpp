/*
 * Turns the Qt mouse, wheel, resize and paint events of one hooked widget into TRUI event records
 * for the root panel. After each event it repaints the whole tree into a screen-compatible memory
 * canvas backed by a 32-bit DIB section, and the widget's paint event copies that buffer out. The
 * flow runs from the event filter to a Host* handler, then to Send, then to the panel's
 * HandleEvent, and ends with Redraw. Attach must be called before any event reaches the handlers,
 * and the root panel must be set before the tree is drawn.
 */
#include "ui/trui_host.h"

#include <QEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "platform/keys.h"

namespace {

// The buttons the tree knows, with their press and release codes; others make no event.
int ButtonCode(Qt::MouseButton button, bool press) {
  // Only these three buttons map to codes. Any other button gives 0, which Send drops, so extra
  // buttons produce neither a press nor a release.
  switch (button) {
    case Qt::LeftButton: return press ? TRUI_LBUTTONDOWN : TRUI_LBUTTONUP;
    case Qt::RightButton: return press ? TRUI_RBUTTONDOWN : TRUI_RBUTTONUP;
    case Qt::MiddleButton: return press ? TRUI_MBUTTONDOWN : TRUI_MBUTTONUP;
    default: return 0;
  }
}

// Modifiers as the key table holds them at this moment (not the event's own state).
int CurrentModifiers() {
  struct Bit {
    int vk, bit;
  };
  static constexpr Bit kBits[] = {{keys::VK_CONTROL, TRUI_MOD_CTRL},    {keys::VK_SHIFT, TRUI_MOD_SHIFT},
                                  {keys::VK_MENU, TRUI_MOD_ALT},        {keys::VK_LBUTTON, TRUI_MOD_LBUTTON},
                                  {keys::VK_MBUTTON, TRUI_MOD_MBUTTON}, {keys::VK_RBUTTON, TRUI_MOD_RBUTTON}};
  int modifiers = 0;
  for (const Bit& b : kBits) {
    // The high bit (0x8000) of the key state is read as the key being down at the moment the event
    // is sent, not when it was queued.
    if (keys::GetAsyncKeyState(b.vk) & 0x8000) modifiers |= b.bit;
  }
  return modifiers;
}

}  // namespace

TRUI_VCL_Form::TRUI_VCL_Form() {
  context_.canvas = gdi::CreateCompatibleDC(nullptr);
  context_.theme = &theme_;
  // "Courier New" at 10 points: 13 pixels at 96 pixels per inch.
  font_ = gdi::CreateFontW(-13, 0, 0, 0, gdi::FW_NORMAL, 0, 0, 0, gdi::DEFAULT_CHARSET, 0, 0, 0, 0,
                           u"Courier New");
  gdi::SelectObject(context_.canvas, font_);
}

// Unhooking the widget comes first, so no event reaches the filter while the canvas is torn down.
// The DC is deleted before the font and the bitmap that were selected into it.
TRUI_VCL_Form::~TRUI_VCL_Form() {
  Attach(nullptr);
  trui_canvas::Reset(context_.canvas);
  gdi::DeleteDC(context_.canvas);
  gdi::DeleteObject(font_);
  if (bitmap_ != nullptr) gdi::DeleteObject(bitmap_);
}

void TRUI_VCL_Form::Attach(QWidget* form) {
  // Re-attaching the same widget keeps its hooks and does not unset its cursor.
  if (host_ != nullptr && host_ != form) {
    host_->removeEventFilter(this);
    host_->unsetCursor();
  }
  host_ = form;
  if (form == nullptr) return;
  form->installEventFilter(this);
  form->setMouseTracking(true);
  form->setCursor(Qt::BlankCursor);
  // Starts from the widget's current hover state, because the widget may already be under the
  // pointer when no Enter event will follow.
  pointerInside_ = form->underMouse();
}

void TRUI_VCL_Form::SetTheme(const TRUI_Theme& theme) { theme_ = theme; }

void TRUI_VCL_Form::SizeBackBuffer(int width, int height) {
  // Resizing is skipped while the size is unchanged and a bitmap exists. For example, a panel
  // going from 500x500 to 600x400 allocates a new section.
  if (width == bufferWidth_ && height == bufferHeight_ && bitmap_ != nullptr) return;
  uint32_t* bits = nullptr;
  gdi::HBITMAP next = gdi::CreateDIBSection(width, height, &bits);
  if (bitmap_ != nullptr) {
    // The stock bitmap is selected first so that the old bitmap is no longer selected into the
    // canvas when it is deleted.
    gdi::SelectObject(context_.canvas, gdi::GetStockBitmap(gdi::DEFAULT_BITMAP));
    gdi::DeleteObject(bitmap_);
  }
  bitmap_ = next;
  bits_ = bits;
  // If creation fails, the old bitmap is already gone. The sizes become 0 and bits_ becomes null,
  // so Redraw and HostPaint both skip drawing.
  bufferWidth_ = next != nullptr ? width : 0;
  bufferHeight_ = next != nullptr ? height : 0;
  if (next != nullptr) gdi::SelectObject(context_.canvas, next);
}

void TRUI_VCL_Form::Redraw() {
  if (panel == nullptr) return;
  SizeBackBuffer(panel->GetWidth(), panel->GetHeight());
  if (bitmap_ == nullptr) return;
  panel->Paint(context_);
  if (host_ == nullptr) return;
  const QPoint origin = host_->mapToGlobal(QPoint(0, 0));
  // A zero width and height are passed while the pointer is outside the widget, which keeps the
  // arrow out of the buffer.
  TRUI_DrawSoftCursor(origin.x(), origin.y(), pointerInside_ ? host_->width() : 0,
                      pointerInside_ ? host_->height() : 0, context_.canvas);
  // Asking a hidden widget to update is skipped. The buffer still holds the fresh frame for its
  // next paint.
  if (host_->isVisible()) host_->update();
}

void TRUI_VCL_Form::Send(int code, int wheel, int x, int y) {
  if (code == 0 || panel == nullptr) return;
  TRUI_Event event;
  event.code = code;
  event.wheel = wheel;
  event.modifiers = CurrentModifiers();
  event.x = x;
  event.y = y;
  panel->HandleEvent(event);
}

void TRUI_VCL_Form::HostMouseDown(QMouseEvent* event) {
  // A press can only come from a pointer over the widget, so this recovers the flag even when no
  // Enter event was seen.
  pointerInside_ = true;
  const QPoint p = event->position().toPoint();
  Send(ButtonCode(event->button(), true), 0, p.x(), p.y());
  Redraw();
}

void TRUI_VCL_Form::HostMouseUp(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  Send(ButtonCode(event->button(), false), 0, p.x(), p.y());
  Redraw();
}

void TRUI_VCL_Form::HostMouseMove(QMouseEvent* event) {
  pointerInside_ = true;
  const QPoint p = event->position().toPoint();
  Send(TRUI_MOUSEMOVE, 0, p.x(), p.y());
  Redraw();
}

void TRUI_VCL_Form::HostMouseWheel(QWheelEvent* event) {
  // Per the event record's contract, the wheel carries a screen position. The vertical angle delta
  // comes in eighths of a degree.
  const QPoint p = event->globalPosition().toPoint();
  Send(TRUI_MOUSEWHEEL, event->angleDelta().y(), p.x(), p.y());
  Redraw();
}

void TRUI_VCL_Form::HostMouseLeave() {
  pointerInside_ = false;
  Redraw();
}

void TRUI_VCL_Form::HostResize() {
  // The panel follows the widget's size, so the Redraw that follows resizes the back buffer to
  // match.
  if (panel != nullptr && host_ != nullptr) panel->SetSize(host_->width(), host_->height());
  Redraw();
}

void TRUI_VCL_Form::HostPaint() {
  if (host_ == nullptr || bits_ == nullptr) return;
  // The image wraps bits_ without copying it. The stride is computed in qsizetype, at 4 bytes per
  // pixel.
  const QImage image(reinterpret_cast<const uchar*>(bits_), bufferWidth_, bufferHeight_,
                     qsizetype(bufferWidth_) * 4, QImage::Format_RGB32);
  QPainter painter(host_);
  painter.drawImage(0, 0, image);
}

bool TRUI_VCL_Form::eventFilter(QObject* watched, QEvent* event) {
  if (watched != host_) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:  // a double click is a second press, as on Windows
      HostMouseDown(static_cast<QMouseEvent*>(event));
      return true;
    case QEvent::MouseButtonRelease: HostMouseUp(static_cast<QMouseEvent*>(event)); return true;
    case QEvent::MouseMove: HostMouseMove(static_cast<QMouseEvent*>(event)); return true;
    // Returning false lets the widget and its parents see the wheel too, while Resize, Enter and
    // Leave likewise pass through. Returning true above keeps the widget's own handlers from
    // running.
    case QEvent::Wheel: HostMouseWheel(static_cast<QWheelEvent*>(event)); return false;  // not marked handled
    case QEvent::Enter: pointerInside_ = true; return false;
    case QEvent::Leave: HostMouseLeave(); return false;
    case QEvent::Resize: HostResize(); return false;
    // The widget's own paint handler is suppressed, so only the back buffer reaches the screen.
    case QEvent::Paint: HostPaint(); return true;
    default: return QObject::eventFilter(watched, event);
  }
}
