#include "platform/key_filter.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include "platform/keys.h"

namespace keys {

namespace {

struct KeyPair {
  int qt;
  int vk;
};

constexpr KeyPair kNamedKeys[] = {
    {Qt::Key_Backspace, VK_BACK},  {Qt::Key_Tab, VK_TAB},          {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Return, VK_RETURN},   {Qt::Key_Enter, VK_RETURN},     {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, VK_MENU},         {Qt::Key_AltGr, VK_MENU},
    {Qt::Key_Pause, VK_PAUSE},     {Qt::Key_CapsLock, VK_CAPITAL}, {Qt::Key_Escape, VK_ESCAPE},
    {Qt::Key_Space, VK_SPACE},     {Qt::Key_PageUp, VK_PRIOR},     {Qt::Key_PageDown, VK_NEXT},
    {Qt::Key_End, VK_END},         {Qt::Key_Home, VK_HOME},        {Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, VK_UP},           {Qt::Key_Right, VK_RIGHT},      {Qt::Key_Down, VK_DOWN},
    {Qt::Key_Insert, VK_INSERT},   {Qt::Key_Delete, VK_DELETE},
};

constexpr KeyPair kKeypadKeys[] = {
    {Qt::Key_Asterisk, VK_MULTIPLY}, {Qt::Key_Plus, VK_ADD},     {Qt::Key_Minus, VK_SUBTRACT},
    {Qt::Key_Period, VK_DECIMAL},    {Qt::Key_Slash, VK_DIVIDE},
};

constexpr KeyPair kButtons[] = {
    {Qt::LeftButton, VK_LBUTTON},  {Qt::RightButton, VK_RBUTTON},    {Qt::MiddleButton, VK_MBUTTON},
    {Qt::BackButton, VK_XBUTTON1}, {Qt::ForwardButton, VK_XBUTTON2},
};

constexpr KeyPair kModifiers[] = {
    {Qt::ShiftModifier, VK_SHIFT},
    {Qt::ControlModifier, VK_CONTROL},
    {Qt::AltModifier, VK_MENU},
};

int Lookup(const KeyPair* begin, const KeyPair* end, int qt) {
  for (const KeyPair* p = begin; p != end; ++p) {
    if (p->qt == qt) return p->vk;
  }
  return 0;
}

// Pointer events carry the whole button and modifier state: a release or a modifier key
// that happened while another application had the focus is caught up with here.
void SyncFromPointer(const QSinglePointEvent* event) {
  for (const KeyPair& b : kButtons) SetKeyDown(b.vk, (event->buttons() & b.qt) != 0);
  for (const KeyPair& m : kModifiers) SetKeyDown(m.vk, (event->modifiers() & m.qt) != 0);
  const QPoint global = event->globalPosition().toPoint();
  NoteCursorPos(global.x(), global.y());
}

void OnKey(const QKeyEvent* event, bool down) {
  // Held keys repeat as release-press pairs; the key stays down through them.
  if (!down && event->isAutoRepeat()) return;
  const int vk = VirtualKeyFromQt(event->key(), (event->modifiers() & Qt::KeypadModifier) != 0);
  if (vk != 0) SetKeyDown(vk, down, event->nativeScanCode());
}

// Keys go to the active window. When a window of ours hides (closing hides it too), or another
// becomes active, the releases of keys held then may reach no window of ours at all: Escape
// that closes a modal window is released after the window is gone, and on an X server without
// a window manager that release goes to whatever lies under the pointer. Tool tips never take
// keys and come and go with the pointer.
bool HandsOverTheKeyboard(const QObject* watched, QEvent::Type type) {
  if (type == QEvent::WindowActivate || type == QEvent::WindowDeactivate) return true;
  if (type != QEvent::Hide || !watched->isWidgetType()) return false;
  const auto* widget = static_cast<const QWidget*>(watched);
  return widget->isWindow() && widget->windowType() != Qt::ToolTip;
}

}  // namespace

int VirtualKeyFromQt(int qtKey, bool keypad) {
  if (keypad && qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return VK_NUMPAD0 + (qtKey - Qt::Key_0);
  if (keypad) {
    const int vk = Lookup(std::begin(kKeypadKeys), std::end(kKeypadKeys), qtKey);
    if (vk != 0) return vk;
  }
  if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)) return qtKey;
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return VK_F1 + (qtKey - Qt::Key_F1);
  return Lookup(std::begin(kNamedKeys), std::end(kNamedKeys), qtKey);
}

bool KeyStateFilter::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: OnKey(static_cast<QKeyEvent*>(event), true); break;
    case QEvent::KeyRelease: OnKey(static_cast<QKeyEvent*>(event), false); break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel: SyncFromPointer(static_cast<QSinglePointEvent*>(event)); break;
    case QEvent::ApplicationStateChange:
      if (static_cast<QApplicationStateChangeEvent*>(event)->applicationState() != Qt::ApplicationActive) {
        ClearAll();
      }
      break;
    default:
      if (HandsOverTheKeyboard(watched, event->type())) ClearAll();
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace keys
