#include "scene/nav_camera.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = std::numbers::pi / 2.0;

// Half-turns per pixel of orbit and field-of-view steps; dolly rate; framing margin.
constexpr double kAngleRate = 0.005;
constexpr double kDollyRate = 10.0;
constexpr double kFrameMargin = 1.25;

// The new viewing distance, or the old one when the step would blow it up, zero it or pass
// the camera through the pivot: from there no later dolly could bring it back.
double SteppedDistance(double distance, double next) {
  const bool sameSide = (next > 0.0) == (distance > 0.0);
  return std::isfinite(next) && next != 0.0 && sameSide ? next : distance;
}

// A step that would leave a value or the matrix infinite or NaN is dropped whole.
T_NavCam* Commit(T_NavCam* camera, const T_NavCam& next) {
  if (NavCam_IsFinite(&next)) *camera = next;
  return camera;
}

double ClampFov(double fov, double fovMin, double fovMax) {
  const double lo = fovMin < fovMax ? fovMin : fovMax;
  const double hi = fovMin < fovMax ? fovMax : fovMin;
  fov = fov < lo ? lo : fov > hi ? hi : fov;
  return fov < kNavFovEdge ? kNavFovEdge : fov > 1.0 - kNavFovEdge ? 1.0 - kNavFovEdge : fov;
}

}  // namespace

T_NavCam* NavCam_Set(T_NavCam* camera, double originX, double originY, double originZ, double angle0,
                     double angle1, double angle2, double pivotX, double pivotY, double pivotZ, double fov) {
  *camera = {{originX, originY, originZ}, {angle0, angle1, angle2}, {pivotX, pivotY, pivotZ}, fov};
  return camera;
}

T_Matrix4x4d* NavCam_BuildMatrix(T_Matrix4x4d* out, const T_NavCam* camera) {
  T_Matrix4x4d step;
  Matrix4x4d_Translation(out, camera->Origin.x, camera->Origin.y, camera->Origin.z);
  Matrix4x4d_Multiply(out, out, Matrix4x4d_RotationZ(&step, camera->Angle[0] * kPi));
  Matrix4x4d_Multiply(out, out, Matrix4x4d_RotationX(&step, camera->Angle[1] * kPi));
  Matrix4x4d_Multiply(out, out, Matrix4x4d_RotationZ(&step, camera->Angle[2] * kPi));
  Matrix4x4d_Multiply(out, out,
                      Matrix4x4d_Translation(&step, camera->Pivot.x, camera->Pivot.y, camera->Pivot.z));
  return out;
}

T_NavCam* NavCam_FrameSphere(T_NavCam* camera, const T_Vector4d* sphere) {
  T_NavCam next = *camera;
  next.Origin = {0.0, 0.0, sphere->w * kFrameMargin / std::sin(camera->Fov * kHalfPi)};
  next.Angle[0] = 0.0;
  next.Pivot = {sphere->x, sphere->y, sphere->z};
  return Commit(camera, next);
}

T_NavCam* NavCam_SetPivot(T_NavCam* camera, const T_Vector3d* point) {
  T_Matrix4x4d m;
  NavCam_BuildMatrix(&m, camera);
  T_NavCam next = *camera;
  // The camera's world offset from the new pivot, turned back into the camera's frame.
  T_Vector3d offset = {m.m30 - point->x, m.m31 - point->y, m.m32 - point->z};
  Vector3d_TransformNormal(&offset, &offset, Matrix4x4d_RotationZ(&m, -camera->Angle[2] * kPi));
  Vector3d_TransformNormal(&offset, &offset, Matrix4x4d_RotationX(&m, -camera->Angle[1] * kPi));
  Vector3d_TransformNormal(&offset, &offset, Matrix4x4d_RotationZ(&m, -camera->Angle[0] * kPi));
  next.Origin = offset;
  next.Pivot = *point;
  return Commit(camera, next);
}

T_NavCam* NavCam_Navigate(T_NavCam* camera, int mode, double dx, double dy, double viewWidth,
                          double viewHeight, int useHeight, double fovMin, double fovMax, int perspective) {
  const double size = useHeight != 0 ? viewHeight : viewWidth;
  T_NavCam next = *camera;
  if (mode & NAV_ORBIT) {
    next.Angle[1] -= kAngleRate * dy;
    next.Angle[2] -= kAngleRate * dx;
  }
  if (mode & NAV_PAN) {
    const double distance = next.Origin.z;
    const double k = perspective != 0 ? 2.0 / size * std::fabs(distance * std::tan(next.Fov * kHalfPi))
                                      : 2.0 / size * distance;
    next.Origin.x -= dx * k;
    next.Origin.y += dy * k;
  }
  if (mode & NAV_FOV) {
    const double f0 = next.Fov;
    next.Fov = ClampFov(f0 + kAngleRate * dy * std::sin(f0 * kPi), fovMin, fovMax);
    if (mode & NAV_DOLLY) {
      const double ratio = std::tan(f0 * kHalfPi) / std::tan(next.Fov * kHalfPi);
      next.Origin.z = SteppedDistance(next.Origin.z, next.Origin.z * ratio);
    }
  } else if (mode & NAV_DOLLY) {
    // Positive dy moves closer in both projections.
    const double distance = next.Origin.z;
    const double stepped = perspective != 0 ? distance / (1.0 + kDollyRate * dy / size)
                                            : distance * (1.0 - kDollyRate * dy / size);
    next.Origin.z = SteppedDistance(distance, stepped);
  }
  return Commit(camera, next);
}

int NavCam_IsFinite(const T_NavCam* camera) {
  // Angles near the largest doubles are finite but their products with π are not, so the
  // matrix is checked too.
  constexpr double kMax = std::numeric_limits<double>::max();
  T_Matrix4x4d m;
  return AllDoublesWithin(*camera, kMax) && AllDoublesWithin(*NavCam_BuildMatrix(&m, camera), kMax) ? 1 : 0;
}
