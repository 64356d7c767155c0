#pragma once
// Message boxes, file dialogs, popup menus and modal windows, behind one replaceable service.
// The program uses the real Qt dialogs; tests install a service of their own that answers
// from a script, so nothing modal ever blocks a test. Every window of the program asks
// through these functions, never through QMessageBox, QFileDialog, QMenu::exec or
// QDialog::exec directly. All of it runs on the window thread.

#include <QPoint>
#include <QString>

class QMenu;
class QAction;
class QWidget;

namespace dialogs {

// Message-box styles and answers, with the Windows values the windows' logic is written in.
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
inline constexpr unsigned MB_DEFBUTTON3 = 0x200;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// A file dialog's question and answer. `filter` is in the Windows form
// "Description (*.ext)|*.ext|Other (*.a;*.b)|*.a;*.b"; `filterIndex` counts from 1, as the
// windows store it, both ways.
struct FileRequest {
  QString title;
  QString filter;
  int filterIndex = 1;
  QString fileName;  // proposed name or path
  QString initialDir;
  QString defaultExt;  // without the dot; added when the chosen name has no extension
};

struct FileAnswer {
  QString path;         // absolute path of the chosen file
  int filterIndex = 1;  // the filter the user left selected
};

class Service {
 public:
  virtual ~Service() = default;
  // Shows text with caption and MB_* style; returns the ID* of the button pressed.
  virtual int MessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned style) = 0;
  // False when the user cancelled.
  virtual bool OpenFile(QWidget* parent, const FileRequest& request, FileAnswer* answer) = 0;
  virtual bool SaveFile(QWidget* parent, const FileRequest& request, FileAnswer* answer) = 0;
  // Opens `menu` at the global position; the action chosen (its trigger already emitted),
  // or null when the menu was dismissed.
  virtual QAction* Popup(QMenu* menu, QPoint globalPos) = 0;
  // Shows `window` modally until it closes; its modal result (a QDialog's result code, or
  // what the window reports). Tests answer without a loop.
  virtual int ShowModal(QWidget* window) = 0;
};

// The service in use: the Qt one unless a test installed another. Install(nullptr) puts the
// Qt one back. The caller keeps ownership of what it installs.
Service& Current();
void Install(Service* service);

// Shortcuts through the current service.
int MessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned style);
bool OpenFile(QWidget* parent, const FileRequest& request, FileAnswer* answer);
bool SaveFile(QWidget* parent, const FileRequest& request, FileAnswer* answer);
QAction* Popup(QMenu* menu, QPoint globalPos);
int ShowModal(QWidget* window);

// Turns a Windows filter string into Qt's name filters ("Description (*.ext)" entries, the
// patterns taken from the part after each '|'), one per pair.
QStringList QtNameFilters(const QString& windowsFilter);

}  // namespace dialogs
