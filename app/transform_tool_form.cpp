/*
 * A tool window whose 18 spinners are built from the row table, so that index row × 3 + axis names
 * each one. Refresh copies the selected object's transform into the absolute spinners and Shown.
 * Each spinner change reaches OnSpinnerChange, which runs Combine on all nine axes and writes the
 * object back. Updating is set around both paths so that values the window sets itself are not
 * written into the object.
 */
#include "app/transform_tool_form.h"

#include <QGroupBox>
#include <QLabel>

#include "app/app_state.h"
#include "app/main_form.h"
#include "scene/object3d.h"
#include "scene/scene3d.h"

// Set by the constructor and cleared by the destructor.
TForm_TransformTool* Form_TransformTool = nullptr;

namespace {

// One row of three axis spinners, each running from -range to range, starting at value and moving
// by step.
struct SpinnerRow {
  const char* name;
  int left;  // of the label column; the spinner stands 30 pixels right of it
  int top;   // of the X spinner; Y and Z follow 32 pixels apart
  double range;
  double value;
  double step;
};

// In the order of TForm_TransformTool::Spinners.
constexpr SpinnerRow kRows[] = {
    {"Position", 20, 35, 10000000, 0, 0.1},  {"Move", 210, 35, 10000000, 0, 0.1},
    {"Rotation", 20, 176, 36000000, 0, 0.1}, {"Rotate", 210, 176, 36000000, 0, 0.1},
    {"Scale", 20, 317, 1000000, 1, 0.01},    {"ScaleFactor", 210, 317, 1000000, 1, 0.01},
};
constexpr const char* kAxes[] = {"X", "Y", "Z"};
constexpr int kSpinnerWidth = 120;

T_Object3D* SelectedObject() {
  return MainScene != nullptr ? MainScene->GetObject(MainScene->GetSelected()) : nullptr;
}

}  // namespace

TForm_TransformTool::TForm_TransformTool(QWidget* parent) : QWidget(parent, Qt::Tool) {
  Form_TransformTool = this;
  setObjectName("Form_TransformTool");
  setWindowTitle("Transform Tool");
  QFont tahoma("Tahoma");
  tahoma.setPixelSize(16);
  setFont(tahoma);
  setFixedSize(379, 423);

  // The group boxes first, so that the spinners, children of the window too, stand above them.
  struct Box {
    QGroupBox** field;
    const char* name;
    const char* caption;
    int left, top;
  };
  const Box boxes[] = {
      {&GroupBox_PosAbs, "GroupBox_PosAbs", "Position", 10, 10},
      {&GroupBox_RotAbs, "GroupBox_RotAbs", "Rotation", 10, 151},
      {&GroupBox_SclAbs, "GroupBox_SclAbs", "Scale", 10, 292},
      {&GroupBox_PosOff, "GroupBox_PosOff", "Move", 200, 10},
      {&GroupBox_RotOff, "GroupBox_RotOff", "Rotate", 200, 151},
      {&GroupBox_SclOff, "GroupBox_SclOff", "Scale", 200, 292},
  };
  for (const Box& b : boxes) {
    *b.field = new QGroupBox(b.caption, this);
    (*b.field)->setObjectName(b.name);
  }

  const auto onChange = [this](TUISpinnerVCL* s) { OnSpinnerChange(s); };
  // A spinner's index is row × 3 + axis: Rotation Y is row 2, axis 1, so index 7, which is
  // kRotation + 1. Each axis sits 32 pixels below the one before, so the Position tops are 35, 67
  // and 99.
  for (int row = 0; row < 6; ++row) {
    const SpinnerRow& r = kRows[row];
    for (int axis = 0; axis < 3; ++axis) {
      TUISpinnerVCL* s = AddAxisSpinner(QString(kAxes[axis]) + ": ", r.left, r.top + 32 * axis, kSpinnerWidth,
                                        -r.range, r.value, r.range, r.step, false, this, onChange);
      s->setObjectName(QString("Spinner_%1%2").arg(r.name, kAxes[axis]));
      Spinners[row * 3 + axis] = s;
    }
  }

  // Each box is 175 by 130, so Position spans x 10 to 185 and holds spinners reaching from x 50 to
  // 170.
  for (const Box& b : boxes) (*b.field)->setGeometry(b.left, b.top, 175, 130);
  // Runs last because it walks Spinners, whose entries stay null until the loop above fills them.
  FormCreate();
}

TForm_TransformTool::~TForm_TransformTool() {
  // Clears the global only while it still points here, so a window created later is not forgotten.
  if (Form_TransformTool == this) Form_TransformTool = nullptr;
}

TUISpinnerVCL* TForm_TransformTool::AddAxisSpinner(const QString& caption, int left, int top, int width,
                                                   double min, double value, double max, double step,
                                                   bool wrap, QWidget* parent,
                                                   TUISpinnerChangeEvent onChange) {
  auto* label = new QLabel(caption, parent);
  QFont font = label->font();
  font.setPointSize(10);
  label->setFont(font);
  label->move(left + 10, top + 5);
  label->adjustSize();
  return CreateUISpinner(left + 30, top, width, min, value, max, step, wrap, parent, std::move(onChange));
}

void TForm_TransformTool::FormCreate() {
  Updating = 0;
  for (TUISpinnerVCL* s : Spinners) s->setLayoutDirection(Qt::LeftToRight);
}

void TForm_TransformTool::Refresh() {
  if (MainScene == nullptr) return;
  // Held while the spinners are set here, so any change notice they raise returns at once in
  // OnSpinnerChange.
  Updating = 1;
  const T_Object3D* object = SelectedObject();
  T_Vector3f position{0, 0, 0}, rotation{0, 0, 0}, scale{1, 1, 1};
  if (object != nullptr) {
    object->GetPosition(&position);
    object->GetRotation(&rotation);
    object->GetScale(&scale);
  }
  // After a refresh the offsets show neutral: 0 for move and rotate, 1 for scale factor.
  const double values[18] = {position.x, position.y, position.z, 0, 0, 0,
                             rotation.x, rotation.y, rotation.z, 0, 0, 0,
                             scale.x,    scale.y,    scale.z,    1, 1, 1};
  for (int i = 0; i < 18; ++i) Spinners[i]->SetValue(values[i]);
  Shown = {position.x, position.y, position.z, rotation.x, rotation.y, rotation.z, scale.x, scale.y, scale.z};
  Updating = 0;
}

float TForm_TransformTool::Combine(int absolute, int offset, bool multiply, float neutral, float current) {
  TUISpinnerVCL* a = Spinners[absolute];
  TUISpinnerVCL* o = Spinners[offset];
  if (!a->IsUserValue() && !o->IsUserValue()) return current;
  // Maps an absolute spinner to its Shown slot: rotation Y, index 7, gives 7 / 6 × 3 + 7 % 3 = 4.
  float& shown = Shown[size_t(absolute / 6 * 3 + absolute % 3)];
  const double base = a->IsUserValue() ? a->GetValue() : double(shown);
  // For example, Shown 2.5 with Move 0.5 gives 3.0, and for scale, Shown 2 with factor 1.5 gives
  // 3.0.
  const float value = static_cast<float>(multiply ? base * o->GetValue() : base + o->GetValue());
  // While the offset is dragged, neither the absolute spinner nor Shown changes, so each step of
  // the drag starts from the same base instead of adding the offset again and again.
  if (!o->IsDragging()) {
    a->SetValue(value);
    o->SetValue(neutral);
    shown = value;
  }
  return value;
}

void TForm_TransformTool::OnSpinnerChange(TUISpinnerVCL*) {
  if (Updating != 0) return;
  Updating = 1;
  T_Object3D* object = SelectedObject();
  if (object == nullptr) {
    // Cleared before leaving, or every later change would be ignored.
    Updating = 0;
    return;
  }
  // All three vectors are read first, so axes that Combine leaves alone keep the object's values
  // when everything is written back.
  T_Vector3f v[3];
  object->GetPosition(&v[0]);
  object->GetRotation(&v[1]);
  object->GetScale(&v[2]);
  for (int group = 0; group < 3; ++group) {
    const bool scale = group == 2;
    // A group's absolute spinners start at group × 6 and its offsets 3 later, so rotation uses 6
    // to 8 with 9 to 11.
    const int first = group * 6;
    float* out[] = {&v[group].x, &v[group].y, &v[group].z};
    for (int axis = 0; axis < 3; ++axis) {
      *out[axis] = Combine(first + axis, first + 3 + axis, scale, scale ? 1.0f : 0.0f, *out[axis]);
    }
  }
  object->SetPosition(v[0]);
  object->SetRotation(v[1]);
  object->SetScale(v[2]);
  if (FormMain != nullptr) FormMain->RedrawViewport();
  Updating = 0;
}
