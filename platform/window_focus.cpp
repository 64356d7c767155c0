/*
 * Counts a window as focused when its widget has focus or is the active window.
 */
#include "platform/window_focus.h"

#include <QWidget>

bool Window_HasFocus(gdi::HWND window) {
  const auto* widget = dynamic_cast<const QWidget*>(window);
  return widget != nullptr && (widget->hasFocus() || widget->isActiveWindow());
}
