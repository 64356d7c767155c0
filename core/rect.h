#pragma once
// A rectangle of whole pixels, right and bottom exclusive: how the engine hands a place on
// screen to whoever draws it, without knowing the 2D layer (whose RECT has the same fields).

#include <cstdint>

struct T_Rect {
  int32_t left, top, right, bottom;
};
