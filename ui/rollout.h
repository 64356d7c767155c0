#pragma once
// Collapsible titled sections (rollouts) stacked in a scrollable container (the floater), from
// which the render-settings, material and geometry windows are built. A rollout is a dark
// panel with a title bar that collapses or expands it when pressed and a content panel into
// which a window puts its controls. The floater stacks its rollouts top to bottom in the order
// they were added, sizes its content panel to their total height and scrolls it with a narrow
// scroll bar and the mouse wheel (6 pixels a notch).
//
// Hosting: create the floater with the window as parent and let it fill the window (a layout
// without margins); create each rollout with the floater, then parent the section's controls
// to its ContentPanel.

#include <QFrame>
#include <QPointer>
#include <QString>

#include <vector>

class QScrollBar;
class TUIRolloutVCL;

// A plain panel as the windows use them: a solid colour, an optional centred caption in its
// own font colour, and optionally a soft one-pixel edge. The visual style never paints it.
class TUIPanel : public QFrame {
 public:
  explicit TUIPanel(QWidget* parent);

  void SetColor(const QColor& color);
  QColor Color() const { return color_; }
  void SetCaption(const QString& caption);
  QString Caption() const { return caption_; }
  void SetFontColor(const QColor& color);
  void SetSoftEdge(bool soft);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
  QColor fontColor_;
  QString caption_;
  bool softEdge_ = false;
};

// The container's operations.
class TUIRolloutFloaterVCL_Custom : public QWidget {
 public:
  explicit TUIRolloutFloaterVCL_Custom(QWidget* owner) : QWidget(owner) {}
  // False, and nothing changes, when the rollout is there already.
  virtual bool AddRollout(TUIRolloutVCL* rollout) = 0;
  virtual void Relayout() = 0;
  virtual void ScrollBy(int delta) = 0;
};

class TUIRolloutFloaterVCL : public TUIRolloutFloaterVCL_Custom {
 public:
  // A child of owner (a stay-on-top window of its own when owner is null), shown at once.
  explicit TUIRolloutFloaterVCL(QWidget* owner);

  bool AddRollout(TUIRolloutVCL* rollout) override;
  void Relayout() override;
  void ScrollBy(int delta) override;
  // Sizes the content panel to the rollouts and the scroll bar to content and view.
  void LayoutRollouts(int width);

  // The rollouts in the order added, without duplicates; not owned (a rollout destroyed by
  // its window drops out).
  std::vector<QPointer<TUIRolloutVCL>> Rollouts;
  QWidget* ViewPanel;
  QWidget* ContentPanel;
  QScrollBar* ScrollBar;
  int ScrollPosition = 0;
  int ScrollUnits = 1;

  // The scroll bar's range as the windows think of it: Max and PageSize, the position running
  // from 0 to Max - PageSize.
  int ScrollMax() const;
  int ScrollPageSize() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void OnScrollBarChange(int position);
  void OnViewResize(int width);
  void OnFormMouseWheel(QWheelEvent* event);
  void SetScrollRange(int max, int pageSize);
};

class TUIRolloutVCL : public TUIPanel {
 public:
  // Expanded or collapsed as asked; registers with floater when one is given and it accepts.
  TUIRolloutVCL(QWidget* owner, const QString& caption, int expandedHeight, int collapsedHeight,
                bool collapsed, TUIRolloutFloaterVCL* floater);

  void Collapse();
  void Expand();

  TUIRolloutFloaterVCL* Floater = nullptr;
  int CollapsedHeight;
  int ExpandedHeight;
  bool Collapsed;
  TUIPanel* TitleBar;
  TUIPanel* Indicator;
  TUIPanel* ContentPanel;

  static constexpr int kBorderWidth = 2;
  static constexpr int kTitleHeight = 16;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void OnTitleMouseDown();
  void SetContentHeight(int height);
};
