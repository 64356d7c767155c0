#pragma once
// The transform tool: the selected object's position, rotation (degrees) and scale as nine
// absolute spinners, and beside them nine offset spinners (Move, Rotate, Scale factor).
// Dragging or clicking an offset moves, turns or scales the object live relative to where it
// was; when the press ends the offset is folded into the absolute value and returns to its
// neutral value (0, or 1 for scale). Every change is written into the object at once.

#include <array>

#include <QWidget>

#include "ui/spinner.h"

class QGroupBox;
class QLabel;

class TForm_TransformTool final : public QWidget {
 public:
  // A tool window; the program makes the main window its parent, so it stays above it.
  explicit TForm_TransformTool(QWidget* parent = nullptr);
  ~TForm_TransformTool() override;
  TForm_TransformTool(const TForm_TransformTool&) = delete;
  TForm_TransformTool& operator=(const TForm_TransformTool&) = delete;

  // A letter label at (left + 10, top + 5) and a spinner at (left + 30, top), both on parent.
  TUISpinnerVCL* AddAxisSpinner(const QString& caption, int left, int top, int width, double min,
                                double value, double max, double step, bool wrap, QWidget* parent,
                                TUISpinnerChangeEvent onChange);

  void FormCreate();
  // Shows the selected object's transform, or the neutral values when nothing is selected;
  // writes nothing.
  void Refresh();
  // The handler of all 18 spinners: writes position, rotation and scale into the selected
  // object, folding each offset whose spinner is not held.
  void OnSpinnerChange(TUISpinnerVCL* spinner);

  // ---- Controls of the form description ----
  QGroupBox* GroupBox_PosAbs;
  QGroupBox* GroupBox_RotAbs;
  QGroupBox* GroupBox_SclAbs;
  QGroupBox* GroupBox_PosOff;
  QGroupBox* GroupBox_RotOff;
  QGroupBox* GroupBox_SclOff;

  // Position X, Y, Z; move X, Y, Z; rotation X, Y, Z; rotate X, Y, Z; scale X, Y, Z; scale
  // factor X, Y, Z.
  enum : int { kPosition = 0, kMove = 3, kRotation = 6, kRotate = 9, kScale = 12, kScaleFactor = 15 };
  std::array<TUISpinnerVCL*, 18> Spinners{};
  int Updating = 0;

 private:
  // The object's value each absolute spinner stands for (position X, Y, Z, rotation, scale),
  // as the window last showed or wrote it: the spinner may show it only rounded to its ticks
  // or clamped to its range.
  std::array<float, 9> Shown{};
  // The sum (or product) of an absolute value and its offset in single precision; the offset
  // is folded into the absolute spinner unless it is being dragged. The absolute value is the
  // spinner's when the user gave it, else the one it stands for, so an offset moves the object
  // from where it is. An axis whose two spinners the user has not touched keeps the object's
  // value `current`.
  float Combine(int absolute, int offset, bool multiply, float neutral, float current);
};

extern TForm_TransformTool* Form_TransformTool;
