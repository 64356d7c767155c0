/*
 * Puts the dialog service on real Qt widgets. Message boxes turn the MB_* style bits into Qt icons
 * and buttons, and turn the button pressed back into an ID* code. File dialogs take the Windows
 * filter string and its 1-based index, converted with QtNameFilters. A plain window is made modal
 * by running a local event loop until it hides. The free functions send every call to Current(),
 * which is the installed service when there is one and otherwise a static QtService.
 */
#include "platform/dialogs.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>

namespace dialogs {
namespace {

// Ends a local event loop when the watched window is hidden or destroyed.
class HideWatcher : public QObject {
 public:
  HideWatcher(QWidget* window, QEventLoop* loop) : loop_(loop) { window->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    // Returning false lets the Hide event still reach the window; only Hide ends the loop.
    if (event->type() == QEvent::Hide) loop_->quit();
    return false;
  }

 private:
  QEventLoop* loop_;
};

// Adds the extension only when the path has none: "/a/scene" with "lndrs" gives "/a/scene.lndrs",
// while "/a/scene.obj" stays as it is.
QString WithDefaultExt(const QString& path, const QString& ext) {
  if (path.isEmpty() || ext.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
  return path + "." + ext;
}

bool RunFileDialog(QWidget* parent, const FileRequest& request, FileAnswer* answer, bool save) {
  QFileDialog dialog(parent, request.title);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  const QStringList filters = QtNameFilters(request.filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    // The request counts from 1, so filterIndex 2 selects filters[1]; an index out of range leaves
    // Qt's default filter.
    const int index = request.filterIndex - 1;
    if (index >= 0 && index < filters.size()) dialog.selectNameFilter(filters[index]);
  }
  if (!request.initialDir.isEmpty()) dialog.setDirectory(request.initialDir);
  if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
  if (!request.defaultExt.isEmpty()) dialog.setDefaultSuffix(request.defaultExt);
  // On cancel, or when nothing was chosen, `answer` is left untouched.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  answer->path =
      WithDefaultExt(QFileInfo(dialog.selectedFiles().first()).absoluteFilePath(), request.defaultExt);
  const int chosen = filters.indexOf(dialog.selectedNameFilter());
  // Converts the 0-based position back to 1-based; if the selected filter is not in the list, the
  // requested index is returned.
  answer->filterIndex = chosen >= 0 ? chosen + 1 : request.filterIndex;
  return true;
}

class QtService final : public Service {
 public:
  int MessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned style) override {
    QMessageBox box(parent);
    box.setWindowTitle(caption);
    box.setText(text);
    // The second nibble picks the icon and the low nibble picks the buttons: 0x34 (MB_YESNO |
    // MB_ICONWARNING) gives a warning icon with Yes and No.
    switch (style & 0xF0) {
      case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
      case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
      case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
      case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
      default: break;
    }
    QList<QMessageBox::StandardButton> buttons;
    switch (style & 0xF) {
      case MB_OKCANCEL: buttons = {QMessageBox::Ok, QMessageBox::Cancel}; break;
      case MB_YESNOCANCEL: buttons = {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}; break;
      case MB_YESNO: buttons = {QMessageBox::Yes, QMessageBox::No}; break;
      default: buttons = {QMessageBox::Ok}; break;
    }
    QMessageBox::StandardButtons all;
    for (auto b : buttons) all |= b;
    box.setStandardButtons(all);
    // MB_DEFBUTTON3 is tested first; an index past the buttons shown (MB_DEFBUTTON3 with
    // MB_OKCANCEL) leaves Qt's default.
    const int def = (style & MB_DEFBUTTON3) ? 2 : (style & MB_DEFBUTTON2) ? 1 : 0;
    if (def < buttons.size()) box.setDefaultButton(buttons[def]);
    switch (box.exec()) {
      case QMessageBox::Cancel: return IDCANCEL;
      case QMessageBox::Yes: return IDYES;
      case QMessageBox::No: return IDNO;
      // Any other result, Ok included, reads as IDOK for the MB_OK and MB_OKCANCEL styles and as
      // IDCANCEL for the others.
      default: return (style & 0xF) == MB_OK || (style & 0xF) == MB_OKCANCEL ? IDOK : IDCANCEL;
    }
  }
  bool OpenFile(QWidget* parent, const FileRequest& request, FileAnswer* answer) override {
    return RunFileDialog(parent, request, answer, false);
  }
  bool SaveFile(QWidget* parent, const FileRequest& request, FileAnswer* answer) override {
    return RunFileDialog(parent, request, answer, true);
  }
  QAction* Popup(QMenu* menu, QPoint globalPos) override { return menu->exec(globalPos); }
  int ShowModal(QWidget* window) override {
    if (auto* dialog = qobject_cast<QDialog*>(window)) return dialog->exec();
    // A plain window: modal to the application until it hides.
    QPointer<QWidget> guard(window);
    const Qt::WindowModality old = window->windowModality();
    window->setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    HideWatcher watcher(window, &loop);
    window->show();
    // A window that did not become visible would never send Hide, so the loop would never end.
    if (window->isVisible()) loop.exec();
    if (guard) {
      window->removeEventFilter(&watcher);
      window->setWindowModality(old);
    }
    return 0;
  }
};

// Created on first use and kept for the life of the program.
QtService& QtInstance() {
  static QtService service;
  return service;
}

// Null means the Qt service is used; the pointer is not owned here.
Service* installed = nullptr;

}  // namespace

Service& Current() { return installed ? *installed : QtInstance(); }
void Install(Service* service) { installed = service; }

int MessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned style) {
  return Current().MessageBox(parent, text, caption, style);
}
bool OpenFile(QWidget* parent, const FileRequest& request, FileAnswer* answer) {
  return Current().OpenFile(parent, request, answer);
}
bool SaveFile(QWidget* parent, const FileRequest& request, FileAnswer* answer) {
  return Current().SaveFile(parent, request, answer);
}
QAction* Popup(QMenu* menu, QPoint globalPos) { return Current().Popup(menu, globalPos); }
int ShowModal(QWidget* window) { return Current().ShowModal(window); }

// Reads the parts in pairs and drops an odd last part: "Scenes
// (*.lndrs)|*.lndrs|Images|*.png;*.jpg" gives "Scenes (*.lndrs)" and "Images (*.png *.jpg)". Any
// parentheses in a description are replaced by the patterns.
QStringList QtNameFilters(const QString& windowsFilter) {
  QStringList result;
  const QStringList parts = windowsFilter.split('|');
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i];
    const QString patterns = QString(parts[i + 1]).replace(';', ' ');
    // Qt reads the patterns from the parentheses; keep a description that already has them.
    if (!description.contains('(')) description += " (" + patterns + ")";
    else description = description.left(description.indexOf('(')).trimmed() + " (" + patterns + ")";
    result << description;
  }
  return result;
}

}  // namespace dialogs
