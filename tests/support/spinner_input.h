#pragma once
// Drives a numeric spinner (ui/spinner.h) as a hand would: presses, drags and releases on its
// arrows, sent through the application so that the key-state filter sees them, and text typed
// key by key and committed with Enter. Install keys::KeyStateFilter on the application for Alt
// and Ctrl.

#include <cstdlib>

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include "ui/spinner.h"

namespace spinner_input {

inline void Mouse(QWidget* target, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
                  QPoint global, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QMouseEvent event(type, QPointF(target->mapFromGlobal(global)), QPointF(global), button, buttons,
                    modifiers);
  QApplication::sendEvent(target, &event);
}

inline QPoint ArrowPoint(QWidget* arrow) { return arrow->mapToGlobal(arrow->rect().center()); }

inline void Click(QWidget* arrow, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                  Qt::MouseButton button = Qt::LeftButton) {
  const QPoint p = ArrowPoint(arrow);
  Mouse(arrow, QEvent::MouseButtonPress, button, button, p, modifiers);
  Mouse(arrow, QEvent::MouseButtonRelease, button, Qt::NoButton, p, modifiers);
}

// Presses the left button on the arrow and moves the pointer by dy in steps of `step` pixels
// from wherever the pointer is (the spinner may put it back to the press point). Returns
// where the pointer ends; the button stays down.
inline QPoint PressAndDrag(QWidget* arrow, int dy, int step) {
  const QPoint press = ArrowPoint(arrow);
  QCursor::setPos(press);
  Mouse(arrow, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, press);
  QPoint cursor = press;
  for (int moved = 0; moved != dy;) {
    const int d = std::abs(dy - moved) < step ? dy - moved : (dy > 0 ? step : -step);
    moved += d;
    cursor.ry() += d;
    QCursor::setPos(cursor);
    Mouse(arrow, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, cursor);
    cursor = QCursor::pos();
  }
  return cursor;
}

inline void Release(QWidget* arrow) {
  Mouse(arrow, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QCursor::pos());
}

// Replaces the box's text by typing `text` key by key, as the user edits it, then Enter.
inline void TypeAndEnter(TUISpinnerVCL* s, const QString& text) {
  s->Edit->selectAll();
  QTest::keyClick(s->Edit, Qt::Key_Delete);
  QTest::keyClicks(s->Edit, text);
  QTest::keyClick(s->Edit, Qt::Key_Return);
}

}  // namespace spinner_input
