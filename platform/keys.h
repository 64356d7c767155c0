#pragma once
// Key, mouse-button and cursor state in place of GetAsyncKeyState, GetCursorPos and
// SetCursorPos: a table of atomics keyed by the Windows virtual-key codes, fed by the
// application-wide event filter (platform/key_filter.h) and cleared when the application
// loses the focus, when one of its windows hides or the active window changes. Any thread may
// read it.

#include <cstdint>

#include "platform/gdi.h"

namespace keys {

inline constexpr int VK_LBUTTON = 0x01;
inline constexpr int VK_RBUTTON = 0x02;
inline constexpr int VK_MBUTTON = 0x04;
inline constexpr int VK_XBUTTON1 = 0x05;
inline constexpr int VK_XBUTTON2 = 0x06;
inline constexpr int VK_BACK = 0x08;
inline constexpr int VK_TAB = 0x09;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_MENU = 0x12;  // Alt
inline constexpr int VK_PAUSE = 0x13;
inline constexpr int VK_CAPITAL = 0x14;
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_SPACE = 0x20;
inline constexpr int VK_PRIOR = 0x21;  // Page Up
inline constexpr int VK_NEXT = 0x22;   // Page Down
inline constexpr int VK_END = 0x23;
inline constexpr int VK_HOME = 0x24;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;
inline constexpr int VK_INSERT = 0x2D;
inline constexpr int VK_DELETE = 0x2E;
// '0'..'9' are 0x30..0x39 and 'A'..'Z' 0x41..0x5A, as their characters.
inline constexpr int VK_NUMPAD0 = 0x60;
inline constexpr int VK_MULTIPLY = 0x6A;
inline constexpr int VK_ADD = 0x6B;
inline constexpr int VK_SUBTRACT = 0x6D;
inline constexpr int VK_DECIMAL = 0x6E;
inline constexpr int VK_DIVIDE = 0x6F;
inline constexpr int VK_F1 = 0x70;  // F1..F24 are 0x70..0x87

inline constexpr int kKeyCount = 256;

// Bit 15 set (the value negative) while the key or button is down, else 0; 0 for codes
// outside 0..255.
int16_t GetAsyncKeyState(int virtualKey);

// What the event filter calls on each press and release; codes outside 0..255 are ignored.
// `nativeKey` is the platform's code of the physical key pressed (the X keycode), 0 when
// unknown (a synthesized event, a modifier carried by a pointer event). A release may reach no
// window of the program (on an X server without a window manager it goes to whatever lies
// under the pointer), so a key recorded with its native code is read from the keyboard itself
// while it is held: on the thread that records the presses (the interface thread),
// GetAsyncKeyState asks whether that key is still down and lets it go when it is not. Other
// threads read the table alone.
void SetKeyDown(int virtualKey, bool down, uint32_t nativeKey = 0);
// Every key and button up (the application lost the focus and will see no releases). Presses
// already made stay on record for TakeKeyPress: they happened, whatever came after.
void ClearAll();
// Whether the table recorded the key down (a press, or a pointer event that carries it) since
// the last call for it, however soon it was let go, and forgets that: like the low bit of
// GetAsyncKeyState, but only this call reads it, so no other reader of the table takes a press
// away from its caller. False for codes outside 0..255.
bool TakeKeyPress(int virtualKey);

// Asks the keyboard about one physical key: 1 held, 0 not held, -1 when it cannot tell.
using KeyboardQuery = int (*)(uint32_t nativeKey);
// The query GetAsyncKeyState uses; null restores the default, which asks the X server
// (QueryKeymap) through the application's connection and cannot tell anywhere else (no
// application, the offscreen platform).
void SetKeyboardQuery(KeyboardQuery query);
// Whether `keycode` is down in a key map as the X server's QueryKeymap gives it: one bit per
// keycode, keycode 8k + b in bit b of byte k.
bool KeymapHoldsKey(const uint8_t (&keymap)[32], uint32_t keycode);

// The cursor's position in screen coordinates, as last reported by a mouse event or set.
bool GetCursorPos(gdi::POINT* point);
// Records the position and moves the pointer there when a Qt application exists (call it on
// the interface thread then).
bool SetCursorPos(int32_t x, int32_t y);
// What the event filter calls with the global position of each mouse event.
void NoteCursorPos(int32_t x, int32_t y);

}  // namespace keys
