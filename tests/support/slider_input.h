#pragma once
// Drives a track bar (QSlider) as a hand would: a click on its handle, where it stands, sent
// through the application. The handle is found as the bar's style places it.

#include <QApplication>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

namespace slider_input {

// The centre of the handle, in the bar's coordinates (the bar's own style options, rebuilt).
inline QPoint HandleCentre(const QSlider* bar) {
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.subControls = QStyle::SC_None;
  option.activeSubControls = QStyle::SC_None;
  option.orientation = bar->orientation();
  option.maximum = bar->maximum();
  option.minimum = bar->minimum();
  option.tickPosition = bar->tickPosition();
  option.tickInterval = bar->tickInterval();
  option.upsideDown = bar->orientation() == Qt::Horizontal
                          ? bar->invertedAppearance() != (option.direction == Qt::RightToLeft)
                          : !bar->invertedAppearance();
  option.sliderPosition = bar->sliderPosition();
  option.sliderValue = bar->value();
  option.singleStep = bar->singleStep();
  option.pageStep = bar->pageStep();
  if (bar->orientation() == Qt::Horizontal) option.state |= QStyle::State_Horizontal;
  return bar->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, bar).center();
}

inline void Mouse(QSlider* bar, QEvent::Type type, Qt::MouseButtons buttons, QPoint at) {
  QMouseEvent event(type, QPointF(at), QPointF(bar->mapToGlobal(at)), Qt::LeftButton, buttons,
                    Qt::NoModifier);
  QApplication::sendEvent(bar, &event);
}

// Presses the handle and releases it where it was pressed; true when the press took the
// handle (the bar then reports itself down until the release).
inline bool ClickHandle(QSlider* bar) {
  const QPoint at = HandleCentre(bar);
  Mouse(bar, QEvent::MouseButtonPress, Qt::LeftButton, at);
  const bool tookHandle = bar->isSliderDown();
  Mouse(bar, QEvent::MouseButtonRelease, Qt::NoButton, at);
  return tookHandle;
}

}  // namespace slider_input
