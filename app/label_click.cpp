/*
 * OnLabelClick attaches a ClickFilter to a label; the filter watches that label's events and runs
 * the handler on a left-button release inside it.
 */
#include "app/label_click.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>

namespace {

// Lives as a child of its label, so it goes with it.
class ClickFilter final : public QObject {
 public:
  ClickFilter(QLabel* label, std::function<void()> handler)
      : QObject(label), label_(label), handler_(std::move(handler)) {
    label->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == label_ && event->type() == QEvent::MouseButtonRelease) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      // A press that is dragged off the label and released outside it runs nothing.
      if (mouse->button() == Qt::LeftButton && label_->rect().contains(mouse->position().toPoint())) {
        handler_();
        return true;
      }
    }
    return false;
  }

 private:
  QLabel* label_;
  std::function<void()> handler_;
};

}  // namespace

void OnLabelClick(QLabel* label, std::function<void()> handler) {
  // The label parents and deletes the filter; each call adds one more filter and handler.
  new ClickFilter(label, std::move(handler));
}
