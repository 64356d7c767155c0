#pragma once
// The windows that the main window owns (the tool windows, the frame buffer, the asset list,
// the material editor and the About box) stay above it: each is a child window of the main
// window, so the window system keeps it in front of its owner (transient for it). The first
// time such a window shows without a place of its own it opens over the viewport, never over
// the main window's menu bar or its command panel:
//   BesidePanel  with its right edge beside the command panel, at the top of the client area;
//                left of any other owned window already showing there, so none is hidden
//                behind another (when the row is full, cascaded so every title bar shows);
//   Centred      centred on the viewport, its top kept below the menu bar.
// Either way its whole frame stands on the main window's screen, at the window's own size:
// where there is no room for it below the menu bar, it moves up over the menu bar as far as it
// must, never above the screen's top (a frame larger than the screen keeps its title bar in
// sight). Afterwards a window keeps the place the user gave it.

#include <QSize>

class QWidget;
class TFormMain;

enum class OwnedPlace { BesidePanel, Centred };

// Places `window` at its first showing, as above. The window is a child window of `owner`.
void OwnedWindow_PlaceOnFirstShow(QWidget* window, TFormMain* owner, OwnedPlace place);

// Whether the window system has told the window's own frame: under a window manager only a
// moment after the window shows. Read from the native window, since the widget may keep a frame
// it read while the manager was still making it.
bool OwnedWindow_FrameTold(const QWidget& window);

// The largest client size whose frame fits the owner's screen below the owner's menu bar (the
// available area of the window's own screen when it has no owner). Before the window first
// shows, the window system has not told its frame; the owner's frame stands in for it.
QSize OwnedWindow_LargestClientSize(const QWidget& window);

// Moves a window that has its place already so that its whole frame stands in that area (a
// frame larger than the area keeps its title bar in sight); a window not yet placed gets its
// place when it first shows.
void OwnedWindow_KeepOnScreen(QWidget* window);
