/*
 * Refresh tears down the controls for the previous selection and, keyed on the selected object's
 * class name, runs one builder. Each builder hands BuildRollout a table of SpinnerSpec rows, one
 * spinner and label per row. Each spinner's kind handler forwards to OnSpinnerChange, which finds
 * its row by spinner pointer and writes through the row's setter. ControlsReady is 0 during
 * building and teardown and set to 1 only at the end of a builder, so writes happen only on
 * finished controls. EditableObject also requires that the selection still has the class the
 * controls were built for, and it stops the render before returning it.
 */
#include "app/geometry_form.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <algorithm>
#include <cmath>

#include "app/app_state.h"
#include "app/main_form.h"
#include "scene/plane_light.h"
#include "scene/prim_cone.h"
#include "scene/prim_flat.h"
#include "scene/prim_round.h"
#include "scene/scene3d.h"
#include "ui/color_browser.h"
#include "ui/rollout.h"
#include "ui/spinner.h"

// Set by the constructor and cleared by the destructor only while it still points to that
// instance.
TForm_Object3D_Properties* Form_Object3D_Properties = nullptr;

namespace {

// Outer bound of the spinner ranges: sizes run from 0 to kBig; heights, the torus rotation and the
// light multiplier run from -kBig to kBig.
constexpr double kBig = 1000000.0;
// The spinner column; the light's colour field is placed from the same left and width, so it lines
// up with the spinners.
constexpr int kSpinnerLeft = 175;
constexpr int kSpinnerWidth = 150;
// Step of every non-count spinner; count spinners step by 1.
constexpr double kStep = 0.1;

// Counts truncate toward zero; the spinners keep them far inside the 32-bit range, the clamp
// only guards the conversion.
int32_t TruncCount(double v) { return int32_t(std::trunc(std::clamp(v, -2147483648.0, 2147483647.0))); }

// Bold 12-point font for labels and check boxes, which then differ from the window's 11-pixel
// font.
QFont LabelFont() {
  QFont font("Courier New");
  font.setPointSize(12);
  font.setBold(true);
  return font;
}

// Accessors of one kind's parameter, as the table rows below write them.
template <class T> std::function<double(T_Object3D*)> Get(double (*read)(T*)) {
  // The static_cast is unchecked, so a row built for kind T must only meet objects of that kind;
  // the class-name dispatch in Refresh and the check in EditableObject keep it so. T is written
  // out at each use because a captureless lambda converts to the function pointer only when T is
  // already known.
  return [read](T_Object3D* o) { return read(static_cast<T*>(o)); };
}
// Same as Get, for writing; the value passed is already rounded by Held.
template <class T> std::function<void(T_Object3D*, double)> Set(void (*write)(T*, double)) {
  return [write](T_Object3D* o, double v) { write(static_cast<T*>(o), v); };
}

}  // namespace

TForm_Object3D_Properties::TForm_Object3D_Properties(QWidget* parent) : QWidget(parent, Qt::Tool) {
  setObjectName("Form_Object3D_Properties");
  setWindowTitle("Geometry Properties");
  resize(372, 394);
  QFont font("Courier New");
  font.setPixelSize(11);
  setFont(font);
  // Form creation: nothing shown until the first refresh with a selection.
  Floater = nullptr;
  // With no controls built, every handler returns before writing.
  ControlsReady = 0;
  Form_Object3D_Properties = this;
}

TForm_Object3D_Properties::~TForm_Object3D_Properties() {
  // A later instance that registered itself stays registered when an earlier one is destroyed.
  if (Form_Object3D_Properties == this) Form_Object3D_Properties = nullptr;
}

void TForm_Object3D_Properties::RedrawViewport() {
  // With no main form, nothing is redrawn.
  if (FormMain) FormMain->RedrawViewport();
}

void TForm_Object3D_Properties::Refresh() {
  // With no scene, no selection, or a class name that is empty, the window keeps its current
  // controls.
  T_Object3D* object = MainScene ? MainScene->GetObject(MainScene->GetSelected()) : nullptr;
  const QString name = object ? QString::fromStdU16String(object->GetClassName()) : QString();
  if (name.isEmpty()) return;
  // ClearControls deletes the floater, so a new one is made after it.
  ClearControls();
  Floater = new TUIRolloutFloaterVCL(this);
  Floater->setObjectName("Floater");
  Floater->setGeometry(rect());
  Floater->show();
  // Set before the builder so EditableObject compares against it. An unlisted class name gets an
  // empty floater and leaves ControlsReady at 0, so nothing is written.
  ShownClass = name;
  if (name == "TGeomPlane") BuildPlaneRollout(static_cast<T_GeomPlane*>(object));
  else if (name == "TGeomCircle") BuildCircleRollout(static_cast<T_GeomCircle*>(object));
  else if (name == "TGeomSphere") BuildSphereRollout(static_cast<T_GeomSphere*>(object));
  else if (name == "TGeomCone") BuildConeRollout(static_cast<T_GeomCone*>(object));
  else if (name == "TGeomCylinder") BuildCylinderRollout(static_cast<T_GeomCylinder*>(object));
  else if (name == "TGeomTorus") BuildTorusRollout(static_cast<T_GeomTorus*>(object));
  else if (name == "TGeomBox") BuildBoxRollout(static_cast<T_GeomBox*>(object));
  else if (name == "TGeomPyramid") BuildPyramidRollout(static_cast<T_GeomPyramid*>(object));
  else if (name == "TLightPlane") BuildPlaneLightRollout(static_cast<T_LightPlane*>(object));
}

void TForm_Object3D_Properties::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Keeps the floater covering the whole client area.
  if (Floater) Floater->setGeometry(rect());
}

void TForm_Object3D_Properties::ClearControls() {
  // Building and tearing down never writes into an object.
  ControlsReady = 0;
  // Check boxes, labels and spinners go before the rollouts: labels and check boxes are children
  // of a rollout's content panel, and deleting a rollout first would delete them and leave these
  // pointers to be deleted again.
  for (QCheckBox* box : CheckBoxes) delete box;
  CheckBoxes.clear();
  for (QLabel* label : Labels) delete label;
  Labels.clear();
  for (TUISpinnerVCL* spinner : Spinners) delete spinner;
  Spinners.clear();
  for (TUIRolloutVCL* rollout : Rollouts) delete rollout;  // the colour field goes with it
  Rollouts.clear();
  // The field was deleted with its rollout, so the pointer must not outlive it.
  LightColorPanel = nullptr;
  // Deleted after the rollouts, which were created with the floater.
  delete Floater;
  Floater = nullptr;
  // Stale rows must not match spinners in OnSpinnerChange.
  specs_.clear();
  ShownClass.clear();
}

TUIRolloutVCL* TForm_Object3D_Properties::BuildRollout(T_Object3D* object, const char* caption,
                                                       int expandedHeight,
                                                       const std::vector<SpinnerSpec>& specs,
                                                       Handler handler) {
  // Any change callback while the spinners are created writes nothing.
  ControlsReady = 0;
  auto* rollout = new TUIRolloutVCL(this, caption, expandedHeight, 0, false, Floater);
  Rollouts.push_back(rollout);
  // Spinners[i] pairs with specs_[i] only because ClearControls emptied both and each is filled in
  // the same order. A builder that called BuildRollout twice would replace specs_ and break the
  // pairing.
  specs_ = specs;
  for (const SpinnerSpec& spec : specs_) {
    // Initial value comes from the object through the row's getter; count rows step by 1, others
    // by kStep.
    TUISpinnerVCL* spinner =
        CreateUISpinner(kSpinnerLeft, spec.top, kSpinnerWidth, spec.min, spec.get(object), spec.max,
                        spec.holds == kCount ? 1.0 : kStep, false, rollout,
                        [this, handler](TUISpinnerVCL* s) { (this->*handler)(s); });
    // "W_Samples: " gives "Spinner_W_Samples"; a trailing space and the colon are dropped.
    spinner->setObjectName(QString("Spinner_") + QString(spec.label).trimmed().remove(':'));
    if (spec.holds == kCount) spinner->SetResolution(1);
    Spinners.push_back(spinner);
  }
  // Labels go 15 pixels above each spinner, at left 30, after all spinners exist.
  for (size_t i = 0; i < specs_.size(); ++i) AddLabel(rollout, 30, Spinners[i]->y() - 15, specs_[i].label);
  return rollout;
}

QLabel* TForm_Object3D_Properties::AddLabel(TUIRolloutVCL* rollout, int left, int top, const QString& text) {
  auto* label = new QLabel(text, rollout->ContentPanel);
  label->setFont(LabelFont());
  label->setAlignment(Qt::AlignRight | Qt::AlignTop);
  // As tall as the text in its own bold font, descenders and underscores included.
  label->setGeometry(left, top, 125, label->sizeHint().height());
  label->show();
  Labels.push_back(label);
  return label;
}

QCheckBox* TForm_Object3D_Properties::AddCheckBox(TUIRolloutVCL* rollout, bool checked,
                                                  void (TForm_Object3D_Properties::*onClick)(), int left,
                                                  int top, const QString& caption) {
  auto* box = new QCheckBox(caption, rollout->ContentPanel);
  // "Force Cylinder: " gives "CheckBox_ForceCylinder".
  box->setObjectName("CheckBox_" + QString(caption).trimmed().remove(':').remove(' '));
  box->move(left, top);
  box->setFont(LabelFont());
  box->setChecked(checked);
  // After setFont, so the size fits the caption in the bold font.
  box->adjustSize();
  // A click (by the user) notifies; setting the state in code does not.
  connect(box, &QCheckBox::clicked, this, [this, onClick] { (this->*onClick)(); });
  box->show();
  CheckBoxes.push_back(box);
  return box;
}

void TForm_Object3D_Properties::BuildPlaneRollout(T_GeomPlane* object) {
  using P = T_GeomPlane;
  // Row fields: label, top, min, max, how the value is held, getter, setter. Rows sit 40 pixels
  // apart.
  BuildRollout(object, "Plane Properties", 200,
               {{"Width: ", 30, 0, kBig, kFloat, Get<P>([](P* o) { return double(o->GetWidth()); }),
                 Set<P>([](P* o, double v) { o->SetWidth(float(v)); })},
                {"Length: ", 70, 0, kBig, kFloat, Get<P>([](P* o) { return double(o->GetLength()); }),
                 Set<P>([](P* o, double v) { o->SetLength(float(v)); })}},
               &TForm_Object3D_Properties::OnPlaneChange);
  // Set only after every control exists.
  ControlsReady = 1;
}

void TForm_Object3D_Properties::BuildCircleRollout(T_GeomCircle* object) {
  using P = T_GeomCircle;
  BuildRollout(object, "Circle Properties", 200,
               {{"Radius: ", 30, 0, kBig, kFloat, Get<P>([](P* o) { return double(o->GetRadius()); }),
                 Set<P>([](P* o, double v) { o->SetRadius(float(v)); })},
                {"Sides: ", 70, 3, 100, kCount, Get<P>([](P* o) { return double(o->GetSides()); }),
                 Set<P>([](P* o, double v) { o->SetSides(TruncCount(v)); })}},
               &TForm_Object3D_Properties::OnCircleChange);
  ControlsReady = 1;
}

void TForm_Object3D_Properties::BuildSphereRollout(T_GeomSphere* object) {
  using P = T_GeomSphere;
  BuildRollout(object, "Sphere Properties", 200,
               {{"Radius: ", 30, 0, kBig, kFloat, Get<P>([](P* o) { return double(o->GetRadius()); }),
                 Set<P>([](P* o, double v) { o->SetRadius(float(v)); })},
                {"Segments: ", 70, 4, 100, kCount, Get<P>([](P* o) { return double(o->GetSegments()); }),
                 Set<P>([](P* o, double v) { o->SetSegments(TruncCount(v)); })}},
               &TForm_Object3D_Properties::OnSphereChange);
  ControlsReady = 1;
}

namespace {
using ConeBase = T_GeomCone_Base;
// Shared by the cone and cylinder rollouts, so the cylinder's Radius spinner reads and writes
// Radius1.
const auto kConeRadius1 = Get<ConeBase>([](ConeBase* o) { return double(o->GetRadius1()); });
const auto kConeSetRadius1 = Set<ConeBase>([](ConeBase* o, double v) { o->SetRadius1(float(v)); });
const auto kConeHeight = Get<ConeBase>([](ConeBase* o) { return double(o->GetHeight()); });
const auto kConeSetHeight = Set<ConeBase>([](ConeBase* o, double v) { o->SetHeight(float(v)); });
const auto kConeSides = Get<ConeBase>([](ConeBase* o) { return double(o->GetSides()); });
const auto kConeSetSides = Set<ConeBase>([](ConeBase* o, double v) { o->SetSides(TruncCount(v)); });
}  // namespace

void TForm_Object3D_Properties::BuildConeRollout(T_GeomCone* object) {
  TUIRolloutVCL* rollout = BuildRollout(
      object, "Cone Properties", 250,
      {{"Radius1: ", 30, 0, kBig, kFloat, kConeRadius1, kConeSetRadius1},
       {"Radius2: ", 70, 0, kBig, kFloat, Get<ConeBase>([](ConeBase* o) { return double(o->GetRadius2()); }),
        Set<ConeBase>([](ConeBase* o, double v) { o->SetRadius2(float(v)); })},
       {"Height: ", 110, -kBig, kBig, kFloat, kConeHeight, kConeSetHeight},
       {"Sides: ", 150, 3, 100, kCount, kConeSides, kConeSetSides}},
      &TForm_Object3D_Properties::OnConeChange);
  // The only check box of this rollout, so the handler finds it as CheckBoxes[0].
  AddCheckBox(rollout, object->GetForceCylinder() != 0, &TForm_Object3D_Properties::OnConeForceCylinderClick,
              200, 180, "Force Cylinder: ");
  ControlsReady = 1;
}

void TForm_Object3D_Properties::BuildCylinderRollout(T_GeomCylinder* object) {
  BuildRollout(object, "Cylinder Properties", 200,
               {{"Radius: ", 30, 0, kBig, kFloat, kConeRadius1, kConeSetRadius1},
                {"Height: ", 70, -kBig, kBig, kFloat, kConeHeight, kConeSetHeight},
                {"Sides: ", 110, 3, 100, kCount, kConeSides, kConeSetSides}},
               &TForm_Object3D_Properties::OnCylinderChange);
  ControlsReady = 1;
}

void TForm_Object3D_Properties::BuildTorusRollout(T_GeomTorus* object) {
  using P = T_GeomTorus;
  BuildRollout(
      object, "Torus Properties", 250,
      {{"Radius1: ", 30, 0, kBig, kFloat, Get<P>([](P* o) { return double(o->GetRadius1()); }),
        Set<P>([](P* o, double v) { o->SetRadius1(float(v)); })},
       {"Radius2: ", 70, 0, kBig, kFloat, Get<P>([](P* o) { return double(o->GetRadius2()); }),
        Set<P>([](P* o, double v) { o->SetRadius2(float(v)); })},
       {"Rotation: ", 110, -kBig, kBig, kFloat, Get<P>([](P* o) { return double(o->GetRotation()); }),
        Set<P>([](P* o, double v) { o->SetRotation(float(v)); })},
       {"Segments: ", 150, 3, 100, kCount, Get<P>([](P* o) { return double(o->GetSegments()); }),
        Set<P>([](P* o, double v) { o->SetSegments(TruncCount(v)); })},
       {"Sides: ", 190, 3, 100, kCount, Get<P>([](P* o) { return double(o->GetSides()); }),
        Set<P>([](P* o, double v) { o->SetSides(TruncCount(v)); })}},
      &TForm_Object3D_Properties::OnTorusChange);
  ControlsReady = 1;
}

namespace {
using PyrBase = T_GeomPyramid_Base;
// Shared by the box and pyramid rollouts, so the box's Width and Length are Width1 and Length1.
const auto kWidth1 = Get<PyrBase>([](PyrBase* o) { return double(o->GetWidth1()); });
const auto kSetWidth1 = Set<PyrBase>([](PyrBase* o, double v) { o->SetWidth1(float(v)); });
const auto kLength1 = Get<PyrBase>([](PyrBase* o) { return double(o->GetLength1()); });
const auto kSetLength1 = Set<PyrBase>([](PyrBase* o, double v) { o->SetLength1(float(v)); });
const auto kPyrHeight = Get<PyrBase>([](PyrBase* o) { return double(o->GetHeight()); });
const auto kSetPyrHeight = Set<PyrBase>([](PyrBase* o, double v) { o->SetHeight(float(v)); });
}  // namespace

void TForm_Object3D_Properties::BuildBoxRollout(T_GeomBox* object) {
  BuildRollout(object, "Cube Properties", 200,
               {{"Width: ", 30, 0, kBig, kFloat, kWidth1, kSetWidth1},
                {"Length: ", 70, 0, kBig, kFloat, kLength1, kSetLength1},
                {"Height: ", 110, -kBig, kBig, kFloat, kPyrHeight, kSetPyrHeight}},
               &TForm_Object3D_Properties::OnBoxChange);
  ControlsReady = 1;
}

void TForm_Object3D_Properties::BuildPyramidRollout(T_GeomPyramid* object) {
  BuildRollout(
      object, "Pyramid Properties", 250,
      {{"Width1: ", 30, 0, kBig, kFloat, kWidth1, kSetWidth1},
       {"Length1: ", 70, 0, kBig, kFloat, kLength1, kSetLength1},
       {"Width2: ", 110, 0, kBig, kFloat, Get<PyrBase>([](PyrBase* o) { return double(o->GetWidth2()); }),
        Set<PyrBase>([](PyrBase* o, double v) { o->SetWidth2(float(v)); })},
       {"Length2: ", 150, 0, kBig, kFloat, Get<PyrBase>([](PyrBase* o) { return double(o->GetLength2()); }),
        Set<PyrBase>([](PyrBase* o, double v) { o->SetLength2(float(v)); })},
       {"Height: ", 190, -kBig, kBig, kFloat, kPyrHeight, kSetPyrHeight}},
      &TForm_Object3D_Properties::OnPyramidChange);
  ControlsReady = 1;
}

void TForm_Object3D_Properties::BuildPlaneLightRollout(T_LightPlane* object) {
  using P = T_LightPlane;
  // Rows start at 70 to leave room for the Enabled box at 30 and the colour field at 90.
  // Multiplier is held as double, so Held does not round it to single precision.
  TUIRolloutVCL* rollout = BuildRollout(
      object, "PlaneLight Properties", 350,
      {{"Multiplier: ", 70, -kBig, kBig, kDouble, Get<P>([](P* o) { return o->GetMultiplier(); }),
        Set<P>([](P* o, double v) { o->SetMultiplier(v); })},
       {"Width: ", 150, 0, kBig, kFloat, Get<P>([](P* o) { return double(o->GetWidth()); }),
        Set<P>([](P* o, double v) { o->SetWidth(float(v)); })},
       {"Length: ", 190, 0, kBig, kFloat, Get<P>([](P* o) { return double(o->GetLength()); }),
        Set<P>([](P* o, double v) { o->SetLength(float(v)); })},
       {"W_Samples: ", 230, 1, kBig, kCount, Get<P>([](P* o) { return double(o->GetWidthSamples()); }),
        Set<P>([](P* o, double v) { o->SetWidthSamples(TruncCount(v)); })},
       {"L_Samples: ", 270, 1, kBig, kCount, Get<P>([](P* o) { return double(o->GetLengthSamples()); }),
        Set<P>([](P* o, double v) { o->SetLengthSamples(TruncCount(v)); })},
       {"Patterns: ", 310, 1, kBig, kCount, Get<P>([](P* o) { return double(o->GetNumPatterns()); }),
        Set<P>([](P* o, double v) { o->SetNumPatterns(TruncCount(v)); })}},
      &TForm_Object3D_Properties::OnPlaneLightChange);
  AddCheckBox(rollout, object->IsEnabled() != 0, &TForm_Object3D_Properties::OnLightEnabledClick, 150, 30,
              "Enabled: ");
  // The colour field shows the linear light colour with exponent 1/2.2. It stands in the
  // spinners' column, its label level with it on the left, so that the label's text is not
  // under the field.
  double rgb[3];
  object->GetColor(rgb);
  // A linear 0.5 is shown as 0.5^(1/2.2), about 0.73.
  const T_Vector3d shown{std::pow(rgb[0], 1.0 / 2.2), std::pow(rgb[1], 1.0 / 2.2),
                         std::pow(rgb[2], 1.0 / 2.2)};
  LightColorPanel = new TUIPanel(rollout->ContentPanel);
  LightColorPanel->setObjectName("Panel_LightColor");
  LightColorPanel->setGeometry(kSpinnerLeft - TUIRolloutVCL::kBorderWidth, 90, kSpinnerWidth, 30);
  const T_ColorPacked packed = Color_Double3ToPacked(&shown, 0);
  // The packed colour has red in the low byte, then green, then blue; OnLightColorClick packs the
  // field back in the same layout.
  LightColorPanel->SetColor(QColor(packed & 0xFF, packed >> 8 & 0xFF, packed >> 16 & 0xFF));
  // Clicks on the field reach eventFilter.
  LightColorPanel->installEventFilter(this);
  LightColorPanel->show();
  AddLabel(rollout, 30, 90, "Color: ");
  ControlsReady = 1;
}

bool TForm_Object3D_Properties::eventFilter(QObject* watched, QEvent* event) {
  // A release on the colour field opens the picker and is consumed; every other event passes on.
  if (watched == LightColorPanel && event->type() == QEvent::MouseButtonRelease) {
    OnLightColorClick();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

double TForm_Object3D_Properties::Held(Holds holds, double value) {
  // A count truncates toward zero: 3.9 gives 3 and -2.5 gives -2. A float parameter is rounded to
  // single precision, so the comparison in OnSpinnerChange meets the getter's widened float.
  // Without that rounding, 0.1 as a double never equals 0.1 stored as a float, and every change
  // would be written.
  if (holds == kCount) return TruncCount(value);
  return holds == kFloat ? double(float(value)) : value;
}

T_Object3D* TForm_Object3D_Properties::EditableObject() const {
  if (!ControlsReady || !MainScene) return nullptr;
  T_Object3D* object = MainScene->GetObject(MainScene->GetSelected());
  // The controls were built for one kind; a selection changed without a refresh must not have
  // another kind's fields written through them.
  if (!object || QString::fromStdU16String(object->GetClassName()) != ShownClass) return nullptr;
  // Every non-null return stops the render, even when the caller then writes nothing.
  StopRenderForSceneChange();
  return object;
}

void TForm_Object3D_Properties::OnSpinnerChange(TUISpinnerVCL* spinner) {
  T_Object3D* object = EditableObject();
  if (!object) return;
  // The row is found by spinner pointer; both bounds guard a mismatch in length.
  for (size_t i = 0; i < Spinners.size() && i < specs_.size(); ++i) {
    if (Spinners[i] == spinner) {
      // Only the user's value is written: the spinner may show the parameter rounded to its
      // ticks or clamped, and what the user left alone keeps what is stored. The user's value
      // is written even when it is the one shown, but not again when the parameter holds it
      // already, which would only make the object build its mesh anew.
      const SpinnerSpec& spec = specs_[i];
      if (spinner->IsUserValue()) {
        const double value = Held(spec.holds, spinner->GetValue());
        if (spec.get(object) != value) spec.set(object, value);
      }
      break;
    }
  }
  // Redraws whenever an object is editable, even if no value was written.
  RedrawViewport();
}

// One handler per kind only fills BuildRollout's Handler parameter; all of them share the same
// work.
void TForm_Object3D_Properties::OnPlaneChange(TUISpinnerVCL* spinner) { OnSpinnerChange(spinner); }
void TForm_Object3D_Properties::OnCircleChange(TUISpinnerVCL* spinner) { OnSpinnerChange(spinner); }
void TForm_Object3D_Properties::OnSphereChange(TUISpinnerVCL* spinner) { OnSpinnerChange(spinner); }
void TForm_Object3D_Properties::OnConeChange(TUISpinnerVCL* spinner) { OnSpinnerChange(spinner); }
void TForm_Object3D_Properties::OnCylinderChange(TUISpinnerVCL* spinner) { OnSpinnerChange(spinner); }
void TForm_Object3D_Properties::OnTorusChange(TUISpinnerVCL* spinner) { OnSpinnerChange(spinner); }
void TForm_Object3D_Properties::OnBoxChange(TUISpinnerVCL* spinner) { OnSpinnerChange(spinner); }
void TForm_Object3D_Properties::OnPyramidChange(TUISpinnerVCL* spinner) { OnSpinnerChange(spinner); }
void TForm_Object3D_Properties::OnPlaneLightChange(TUISpinnerVCL* spinner) { OnSpinnerChange(spinner); }

void TForm_Object3D_Properties::OnConeForceCylinderClick() {
  T_Object3D* object = EditableObject();
  if (!object) return;
  // Reached only from the cone rollout's single check box.
  if (!CheckBoxes.empty())
    static_cast<T_GeomCone_Base*>(object)->SetForceCylinder(CheckBoxes[0]->isChecked());
  RedrawViewport();
}

void TForm_Object3D_Properties::OnLightEnabledClick() {
  T_Object3D* object = EditableObject();
  if (!object) return;
  if (!CheckBoxes.empty()) static_cast<T_LightPlane*>(object)->SetEnabled(CheckBoxes[0]->isChecked());
  RedrawViewport();
}

T_ColorPacked TForm_Object3D_Properties::PickColor(T_ColorPacked color) {
  T_Vector4f c;
  // The shown colour goes back to linear (channel^2.2, alpha included) for the browser, which
  // works with gamma 2.2.
  Color_PackedToFloat4(&c, color);
  float rgba[4] = {std::pow(c.x, 2.2f), std::pow(c.y, 2.2f), std::pow(c.z, 2.2f), std::pow(c.w, 2.2f)};
  // Created on first use and reused afterwards.
  if (!colorBrowser_) {
    colorBrowser_ = CreateColorBrowser(this);
    colorBrowser_->SetGamma(2.2f);
  }
  colorBrowser_->SetColor(rgba);
  colorBrowser_->Show(1);
  colorBrowser_->GetColor(rgba);
  // About 1/2.2 in single precision, to return the picked colour in the shown form.
  const float inv = 0.45454544f;
  const T_Vector3f shown{std::pow(rgba[0], inv), std::pow(rgba[1], inv), std::pow(rgba[2], inv)};
  return Color_Float3ToPacked(&shown, 0);
}

void TForm_Object3D_Properties::OnLightColorClick() {
  T_Object3D* object = EditableObject();
  if (!object || !LightColorPanel) return;
  const QColor field = LightColorPanel->Color();
  // Red goes into the low byte, matching the unpacking in BuildPlaneLightRollout.
  const T_ColorPacked shown =
      T_ColorPacked(field.red()) | T_ColorPacked(field.green()) << 8 | T_ColorPacked(field.blue()) << 16;
  const T_ColorPacked picked = PickColor(shown);
  const uint8_t bytes[3] = {uint8_t(picked & 0xFF), uint8_t(picked >> 8 & 0xFF),
                            uint8_t(picked >> 16 & 0xFF)};
  // After a cancel the returned colour is the one given, so the field stays as it was.
  LightColorPanel->SetColor(QColor(bytes[0], bytes[1], bytes[2]));
  // A cancelled pick leaves the light's colour alone, which the field shows only to 8 bits; a
  // colour picked is taken, also the one shown.
  if (colorBrowser_->Picked()) {
    T_Vector3d linear;
    // Back to linear: a field value of about 0.73 gives 0.73^2.2, about 0.5.
    Color_Byte3ToDouble3(&linear, bytes);
    static_cast<T_LightPlane*>(object)->SetColor(std::pow(linear.x, 2.2), std::pow(linear.y, 2.2),
                                                 std::pow(linear.z, 2.2));
  }
  RedrawViewport();
}
