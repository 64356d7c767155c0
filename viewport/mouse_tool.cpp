#include "viewport/mouse_tool.h"

#include <algorithm>
#include <cmath>

#include "core/geometry.h"

namespace {

T_PickDistanceSink PickDistanceSink = nullptr;

// Far enough to be off any screen, near enough to stay finite through every later step.
constexpr double kGroundLimit = 1e10;

bool IsFinite(const T_Matrix4x4d& m) {
  const double values[] = {m.m00, m.m01, m.m02, m.m03, m.m10, m.m11, m.m12, m.m13,
                           m.m20, m.m21, m.m22, m.m23, m.m30, m.m31, m.m32, m.m33};
  return std::all_of(std::begin(values), std::end(values), [](double v) { return std::isfinite(v); });
}

bool IsFinite(const T_Vector3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

T_Vector3d Unproject(double x, double y, double z, const T_Matrix4x4d& inverse) {
  const T_Vector3d screen{x, y, z};
  T_Vector3d world;
  Vector3d_TransformCoord(&world, &screen, &inverse);
  return world;
}

// The eye ray through panel point (x, y): from the near plane toward the far plane.
T_Ray3d PixelRay(double x, double y, const T_Matrix4x4d& inverse) {
  const T_Vector3d nearPoint = Unproject(x, y, 0.0, inverse);
  const T_Vector3d farPoint = Unproject(x, y, 1.0, inverse);
  T_Ray3d ray{nearPoint, {}};
  Vector3d_Direction(&ray.direction, &nearPoint, &farPoint);
  return ray;
}

}  // namespace

void MouseTool_SetPickDistanceSink(T_PickDistanceSink sink) { PickDistanceSink = sink; }

T_MouseTool::T_MouseTool(T_Scene3D* scene) : Scene(scene) { Matrix4x4d_Identity(&InverseMatrix); }

int T_MouseTool::OnClick(int) { return ClickCount; }
int T_MouseTool::OnDrag(int) { return ClickCount; }
int T_MouseTool::OnCancel() { return ClickCount; }

void T_MouseTool::MouseDown(const T_MouseRecord& mouse, const T_Matrix4x4d& worldToScreen) {
  Update(mouse, worldToScreen);
  if (ClickCount != 0) return;
  ClickCount = 1;
  OnClick(ClickCount);
  SaveClick();
}

void T_MouseTool::MouseMove(const T_MouseRecord& mouse, const T_Matrix4x4d& worldToScreen) {
  Update(mouse, worldToScreen);
  OnDrag(ClickCount);
}

void T_MouseTool::MouseUp(const T_MouseRecord& mouse, const T_Matrix4x4d& worldToScreen) {
  Update(mouse, worldToScreen);
  ++ClickCount;
  OnClick(ClickCount);
  SaveClick();
}

void T_MouseTool::Reset() {
  OnCancel();
  ClickCount = 0;
}

void T_MouseTool::SaveClick() {
  DownMouseX = MouseX;
  DownMouseY = MouseY;
  DownGroundPoint = GroundPoint;
  DownDistance = Distance;
}

void T_MouseTool::Update(const T_MouseRecord& mouse, const T_Matrix4x4d& worldToScreen) {
  MouseX = mouse.x;
  MouseY = mouse.y;
  ViewportWidth = mouse.width;
  ViewportHeight = mouse.height;

  // A degenerate view matrix leaves the last good inverse, ground point and distance, so
  // that nothing that is not finite reaches an object being sized.
  T_Matrix4x4d inverse;
  Matrix4x4d_Inverse(&inverse, nullptr, &worldToScreen);
  if (!IsFinite(inverse)) return;
  InverseMatrix = inverse;

  // Where the line through the cursor's near and far points meets z = 0.
  const T_Vector3d a = Unproject(MouseX, MouseY, 0.0, InverseMatrix);
  const T_Vector3d b = Unproject(MouseX, MouseY, -1.0, InverseMatrix);
  T_Vector3d d;
  Vector3d_Subtract(&d, &b, &a);
  if (d.z == 0.0) d.z = 1e-16;  // a ray parallel to the ground meets it far away
  const double t = b.z / d.z;
  const T_Vector3d ground{std::clamp(b.x - t * d.x, -kGroundLimit, kGroundLimit),
                          std::clamp(b.y - t * d.y, -kGroundLimit, kGroundLimit), 0.0};
  const double distance = Vector3d_Distance(&ground, &a);
  if (!IsFinite(ground) || !std::isfinite(distance)) return;
  GroundPoint = ground;
  Distance = distance;
  if (PickDistanceSink != nullptr) PickDistanceSink(Distance);
}

double T_MouseTool::GetViewHeightAt(double distance) const {
  const double cx = 0.5 * ViewportWidth;
  const double cy = 0.5 * ViewportHeight;
  const T_Ray3d centre = PixelRay(cx, cy, InverseMatrix);
  const T_Ray3d top = PixelRay(cx, 0.0, InverseMatrix);
  // The top ray is followed to the plane through the centre point square to the centre ray.
  T_Vector3d p1, p2;
  Ray3d_PointAt(&p1, &centre, distance, 0);
  const double c = Vector3d_Dot(&centre.direction, &top.direction);
  Ray3d_PointAt(&p2, &top, distance / (c + 1e-32), 0);
  return 2.0 * Vector3d_Distance(&p1, &p2);
}
