#pragma once
// A dialog service for tests: every message box, file dialog, popup menu and modal window is
// recorded and answered from a script, so nothing modal ever blocks. Installed for the
// lifetime of the object.

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include <QAction>
#include <QMenu>
#include <QWidget>

#include "platform/dialogs.h"

class ScriptedDialogs final : public dialogs::Service {
 public:
  struct Message {
    QString text, caption;
    unsigned style;
  };

  ScriptedDialogs() { dialogs::Install(this); }
  ~ScriptedDialogs() override { dialogs::Install(nullptr); }

  // Answers, taken in order; when a queue is empty a message box answers IDOK (or IDCANCEL
  // when it has no OK button) and a file dialog is cancelled.
  std::deque<int> messageAnswers;
  std::deque<std::optional<dialogs::FileAnswer>> fileAnswers;
  // Chooses the popup menu's action (null: dismissed); by default the menu is dismissed.
  std::function<QAction*(QMenu*)> onPopup;
  // Plays the modal window (set controls, click buttons, close it); returns its result.
  std::function<int(QWidget*)> onModal;

  // What was asked.
  std::vector<Message> messages;
  std::vector<dialogs::FileRequest> fileRequests;
  std::vector<QString> popupTitles;
  std::vector<QPoint> popupPoints;  // where each popup menu was opened, on the screen
  std::vector<QWidget*> modals;

  int MessageBox(QWidget*, const QString& text, const QString& caption, unsigned style) override {
    messages.push_back({text, caption, style});
    if (!messageAnswers.empty()) {
      const int answer = messageAnswers.front();
      messageAnswers.pop_front();
      return answer;
    }
    const unsigned buttons = style & 0xF;
    return buttons == dialogs::MB_OK || buttons == dialogs::MB_OKCANCEL ? dialogs::IDOK : dialogs::IDCANCEL;
  }
  bool OpenFile(QWidget*, const dialogs::FileRequest& request, dialogs::FileAnswer* answer) override {
    return Answer(request, answer);
  }
  bool SaveFile(QWidget*, const dialogs::FileRequest& request, dialogs::FileAnswer* answer) override {
    return Answer(request, answer);
  }
  QAction* Popup(QMenu* menu, QPoint globalPos) override {
    popupTitles.push_back(menu->title());
    popupPoints.push_back(globalPos);
    QAction* chosen = onPopup ? onPopup(menu) : nullptr;
    if (chosen) chosen->trigger();
    return chosen;
  }
  int ShowModal(QWidget* window) override {
    modals.push_back(window);
    return onModal ? onModal(window) : 0;
  }

 private:
  bool Answer(const dialogs::FileRequest& request, dialogs::FileAnswer* answer) {
    fileRequests.push_back(request);
    if (fileAnswers.empty()) return false;
    std::optional<dialogs::FileAnswer> next = fileAnswers.front();
    fileAnswers.pop_front();
    if (!next) return false;
    *answer = *next;
    return true;
  }
};
