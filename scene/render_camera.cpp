#include "scene/render_camera.h"

T_Viewport3DRenderCamera::T_Viewport3DRenderCamera(const T_Viewport3DView* view) {
  // A private copy: the render thread must never write the view the interface draws and
  // navigates. The copy starts as a fresh default view.
  T_Viewport3DView snapshot;
  if (view != nullptr) snapshot = *view;
  else snapshot.SetViewType(VIEW_PERSPECTIVE);
  // The render image has the image size's aspect ratio, whatever the viewport shows.
  snapshot.SetKeepAspect(1);
  T_Matrix4x4d inverseProjection, camera;
  snapshot.GetInverseProjectionMatrix(&inverseProjection);
  snapshot.GetCameraMatrix(&camera);
  Matrix4x4d_Multiply(&Unprojection, &inverseProjection, &camera);
  Matrix4x4f_FromMatrix4x4d(&UnprojectionF, &Unprojection);
}

namespace {

// The ray from device depth 0 to device depth 1 at the pixel's device position.
template <class T, class Ray, class Matrix>
Ray* RayThroughPixel(Ray* out, const Matrix* unprojection, T x, T y, T width, T height) {
  const T deviceX = T(2) * x / width - T(1);
  const T deviceY = T(1) - T(2) * y / height;
  decltype(out->origin) nearPoint = {deviceX, deviceY, T(0)}, farPoint = {deviceX, deviceY, T(1)};
  math_detail::transformCoord(&nearPoint, &nearPoint, unprojection);
  math_detail::transformCoord(&farPoint, &farPoint, unprojection);
  out->origin = nearPoint;
  math_detail::direction(&out->direction, &nearPoint, &farPoint);
  return out;
}

}  // namespace

T_Ray3d* T_Viewport3DRenderCamera::GenerateRay(T_Ray3d* out, double x, double y, double width,
                                               double height) const {
  return RayThroughPixel<double>(out, &Unprojection, x, y, width, height);
}

T_Ray3f* T_Viewport3DRenderCamera::GenerateRayF(T_Ray3f* out, float x, float y, float width,
                                                float height) const {
  return RayThroughPixel<float>(out, &UnprojectionF, x, y, width, height);
}
