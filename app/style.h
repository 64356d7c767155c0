#pragma once
// The visual style "Auric": Qt's Fusion style with a dark palette and the program's style
// sheet, which is compiled into the program.

class QApplication;

// The style sheet's resource path.
inline constexpr const char* kAuricStyleSheet = ":/auric.qss";

// Applies the style to the application; when it cannot be applied, says so in a message box
// and leaves the platform's style (start-up goes on). True when applied.
bool Style_ApplyAuric(QApplication& app);
