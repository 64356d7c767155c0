#pragma once
// The camera a render shoots its primary rays from: a snapshot of a viewport view taken when
// the render is prepared. It keeps its own matrices and never looks at the view again, so
// navigating the viewport during a render does not move the render's camera. Ray generation
// is const and allocation-free: every render worker calls it for every sample at once.

#include "core/matrix.h"
#include "core/vector.h"
#include "scene/view3d.h"

// The abstract camera of the tracer.
class _I_CAMERA {
 public:
  virtual ~_I_CAMERA() = default;
  virtual T_Ray3f* GenerateRayF(T_Ray3f* out, float x, float y, float width, float height) const = 0;
  virtual T_Ray3d* GenerateRay(T_Ray3d* out, double x, double y, double width, double height) const = 0;
};

class T_Viewport3DRenderCamera final : public _I_CAMERA {
 public:
  // Takes the view's camera with the render rectangle fitted to the view's image size; null
  // stands for a fresh default perspective view. The view itself is only read.
  explicit T_Viewport3DRenderCamera(const T_Viewport3DView* view);

  // The ray through image position (x, y) of a width x height image, x to the right and y
  // down from the top-left corner, in pixels (fractions address sub-pixel samples): origin
  // on the near plane (perspective) or at depth +far (orthographic), unit world direction.
  T_Ray3d* GenerateRay(T_Ray3d* out, double x, double y, double width, double height) const override;
  // The same in single precision on the narrowed matrix.
  T_Ray3f* GenerateRayF(T_Ray3f* out, float x, float y, float width, float height) const override;

 private:
  T_Matrix4x4d Unprojection;   // device to world: inverse projection · camera
  T_Matrix4x4f UnprojectionF;  // the same narrowed to float
};
