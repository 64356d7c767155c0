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
// Afterwards a window keeps the place the user gave it.

class QWidget;
class TFormMain;

enum class OwnedPlace { BesidePanel, Centred };

// Places `window` at its first showing, as above. The window is a child window of `owner`.
void OwnedWindow_PlaceOnFirstShow(QWidget* window, TFormMain* owner, OwnedPlace place);
