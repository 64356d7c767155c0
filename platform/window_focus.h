#pragma once
// Whether a drawing window has the keyboard focus (GetFocus() == window): the hardware
// viewport tries to make a lost device again only then.

#include "platform/gdi.h"

// False for null and for windows that are not widgets.
bool Window_HasFocus(gdi::HWND window);
