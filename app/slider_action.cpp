/*
 * Connects both signals to the handler, and each connection ends when the bar is destroyed.
 */
#include "app/slider_action.h"

#include <QSlider>

void OnSliderAction(QSlider* bar, std::function<void()> handler) {
  QObject::connect(bar, &QSlider::actionTriggered, bar, [handler](int) { handler(); });
  QObject::connect(bar, &QSlider::sliderReleased, bar, handler);
}
