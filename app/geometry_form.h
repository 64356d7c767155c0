#pragma once
// The "Geometry Properties" window: one rollout for the selected object's kind, chosen by its
// class name, with a spinner per shape parameter (and for cones and plane lights a check box,
// for lights a colour field). Every change goes straight into the object through its own
// clamping setter and redraws the viewport, so dragging a spinner reshapes the object live.

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "core/color.h"

class QCheckBox;
class QLabel;
class T_Object3D;
class TRUIVCL_ColorBrowser;
class TUIPanel;
class TUIRolloutFloaterVCL;
class TUIRolloutVCL;
class TUISpinnerVCL;
class T_GeomPlane;
class T_GeomCircle;
class T_GeomSphere;
class T_GeomCone;
class T_GeomCylinder;
class T_GeomTorus;
class T_GeomBox;
class T_GeomPyramid;
class T_LightPlane;

class TForm_Object3D_Properties : public QWidget {
 public:
  // A tool window; the program makes the main window its parent, so it stays above it.
  explicit TForm_Object3D_Properties(QWidget* parent = nullptr);
  ~TForm_Object3D_Properties() override;

  // The selection may have changed: rebuild the controls for the selected object's kind.
  // With nothing selected the window keeps what it shows.
  void Refresh();
  void ClearControls();

  void BuildPlaneRollout(T_GeomPlane* object);
  void BuildCircleRollout(T_GeomCircle* object);
  void BuildSphereRollout(T_GeomSphere* object);
  void BuildConeRollout(T_GeomCone* object);
  void BuildCylinderRollout(T_GeomCylinder* object);
  void BuildTorusRollout(T_GeomTorus* object);
  void BuildBoxRollout(T_GeomBox* object);
  void BuildPyramidRollout(T_GeomPyramid* object);
  void BuildPlaneLightRollout(T_LightPlane* object);

  QLabel* AddLabel(TUIRolloutVCL* rollout, int left, int top, const QString& text);
  QCheckBox* AddCheckBox(TUIRolloutVCL* rollout, bool checked, void (TForm_Object3D_Properties::*onClick)(),
                         int left, int top, const QString& caption);
  // The modal colour browser on a colour shown with exponent 1/2.2; the picked colour, shown
  // the same way (after Cancel, the colour given).
  T_ColorPacked PickColor(T_ColorPacked color);

  void OnPlaneChange(TUISpinnerVCL* spinner);
  void OnCircleChange(TUISpinnerVCL* spinner);
  void OnSphereChange(TUISpinnerVCL* spinner);
  void OnConeChange(TUISpinnerVCL* spinner);
  void OnCylinderChange(TUISpinnerVCL* spinner);
  void OnTorusChange(TUISpinnerVCL* spinner);
  void OnBoxChange(TUISpinnerVCL* spinner);
  void OnPyramidChange(TUISpinnerVCL* spinner);
  void OnPlaneLightChange(TUISpinnerVCL* spinner);
  void OnConeForceCylinderClick();
  void OnLightEnabledClick();
  void OnLightColorClick();

  // What the window shows, for the handlers and for tests.
  int ControlsReady = 0;
  TUIRolloutFloaterVCL* Floater = nullptr;
  std::vector<TUIRolloutVCL*> Rollouts;
  std::vector<TUISpinnerVCL*> Spinners;
  std::vector<QLabel*> Labels;
  std::vector<QCheckBox*> CheckBoxes;
  TUIPanel* LightColorPanel = nullptr;
  QString ShownClass;  // the class name the controls were built for

 private:
  // How a parameter holds its value: in single or double precision, or as a count (shown by an
  // integer spinner).
  enum Holds { kFloat, kDouble, kCount };
  // A spinner's value as the parameter holds it: counts truncate toward zero.
  static double Held(Holds holds, double value);
  // One spinner of a kind's table: its label, place, range, and how it reads and writes the
  // object (set is given the value as the parameter holds it).
  struct SpinnerSpec {
    const char* label;
    int top;
    double min, max;
    Holds holds;
    std::function<double(T_Object3D*)> get;
    std::function<void(T_Object3D*, double)> set;
  };
  using Handler = void (TForm_Object3D_Properties::*)(TUISpinnerVCL*);

  TUIRolloutVCL* BuildRollout(T_Object3D* object, const char* caption, int expandedHeight,
                              const std::vector<SpinnerSpec>& specs, Handler handler);
  // The selected object when the handlers may write it: controls built, a scene, a selection,
  // and the selected object still of the kind the window was built for.
  T_Object3D* EditableObject() const;
  void OnSpinnerChange(TUISpinnerVCL* spinner);
  static void RedrawViewport();

  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  std::vector<SpinnerSpec> specs_;
  TRUIVCL_ColorBrowser* colorBrowser_ = nullptr;
};

extern TForm_Object3D_Properties* Form_Object3D_Properties;
