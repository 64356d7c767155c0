#pragma once
// The user's actions on a track bar, also those that leave its position as it is. A track bar
// notifies a change of position only, so a window that takes what the user chose, even the
// position shown, hears of the action itself here.

#include <functional>

class QSlider;

// Runs `handler` on every action of the user on `bar` (a click on the track, a key, the wheel,
// each move of the handle, and the release of the handle, which covers a press that did not
// move it), for as long as the bar lives. A position set by the program runs nothing.
void OnSliderAction(QSlider* bar, std::function<void()> handler);
