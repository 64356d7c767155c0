/*
 * These tests cover T_Viewport3DRenderCamera, which turns an image position into a world-space ray
 * for the view it is built from. ViewRay serves as the reference: it unprojects through the
 * inverse of the view's world-to-screen matrix, and the camera's rays must agree with it across
 * projection types, panel shapes and aspect flags. Further tests pin down orthographic rays
 * starting far behind the camera and the meaning of a null view. The camera ignores later changes
 * to the view, its float rays track its double rays, and concurrent calls through the const
 * _I_CAMERA interface return exactly the serial results.
 */
#include "scene/render_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// The comparison is bitwise, which is stricter than ==: +0 and -0 differ, so two rays must come
// from the same arithmetic.
bool SameBits(const T_Ray3d& a, const T_Ray3d& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The label is attached to each component's failure so the message says which vector (origin or
// direction) drifted.
void ExpectVectorNear(const T_Vector3d& a, const T_Vector3d& b, double tolerance, const char* what) {
  EXPECT_NEAR(a.x, b.x, tolerance) << what;
  EXPECT_NEAR(a.y, b.y, tolerance) << what;
  EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// The ray the view itself sees through image position (x, y): the image spans the render
// rectangle fitted with the image's aspect, centred on the panel; unprojected at device
// depths 0 and 1 through the inverse of the view's world-to-screen matrix.
T_Ray3d ViewRay(T_Viewport3DView view, double x, double y, double width, double height) {
  // The view arrives by value, so forcing the keep-aspect flag changes only this copy and never
  // the caller's view.
  view.SetKeepAspect(1);
  // This maps the image position into panel pixels around the panel's centre. Example: with a
  // panel 1200 wide, the image centre x = width / 2 gives px = 600 whatever GetWidth returns, and
  // x = 0 gives 600 - GetWidth() / 2.
  const double px = view.GetPanelWidth() * 0.5 + (x / width - 0.5) * view.GetWidth();
  const double py = view.GetPanelHeight() * 0.5 + (y / height - 0.5) * view.GetHeight();
  T_Matrix4x4d w2s, s2w;
  view.GetWorldToScreenMatrix(&w2s);
  Matrix4x4d_Inverse(&s2w, nullptr, &w2s);
  // Device depths 0 and 1 are unprojected, so the near point becomes the ray's origin and the far
  // point fixes its direction.
  T_Vector3d nearPoint = {px, py, 0.0}, farPoint = {px, py, 1.0};
  Vector3d_TransformCoord(&nearPoint, &nearPoint, &s2w);
  Vector3d_TransformCoord(&farPoint, &farPoint, &s2w);
  T_Ray3d ray;
  ray.origin = nearPoint;
  Vector3d_Direction(&ray.direction, &nearPoint, &farPoint);
  return ray;
}

TEST(RenderCameraTest, CentreRayOfTheDefaultViewStartsOneUnitTowardThePivot) {
  T_Viewport3DView view;
  const T_Viewport3DRenderCamera camera(&view);
  T_Ray3d ray;
  // The sample point is the exact centre of a 1024×512 image.
  camera.GenerateRay(&ray, 512.0, 256.0, 1024.0, 512.0);

  T_Matrix4x4d m;
  view.GetCameraMatrix(&m);
  // Row 3 of the camera matrix holds the camera's position, and the pivot of the default view is
  // taken to be the world origin.
  const T_Vector3d position = {m.m30, m.m31, m.m32};
  const T_Vector3d pivot = {0.0, 0.0, 0.0};
  T_Vector3d forward, expectedOrigin;
  Vector3d_Direction(&forward, &position, &pivot);
  // The expected origin is the position plus one unit of the unit forward vector, so the ray
  // starts one unit along the line toward the pivot.
  Vector3d_AddScaled(&expectedOrigin, &position, &forward, 1.0);
  ExpectVectorNear(ray.origin, expectedOrigin, 1e-9, "origin");
  ExpectVectorNear(ray.direction, forward, 1e-12, "direction");
  EXPECT_NEAR(Vector3d_Length(&ray.direction), 1.0, 1e-15);
}

// The image's centre and corners, and a sample inside, agree with the view's own mapping
// for every kind of projection, whatever the panel's shape and safe-frame setting.
TEST(RenderCameraTest, RaysAgreeWithTheViewsScreenToWorldMapping) {
  struct Case {
    int32_t type, keepAspect;
    uint32_t imageW, imageH, panelW, panelH;
  };
  // The cases pair perspective with both aspect flags, and include panels wider and taller than
  // the image, one square image, and the orthographic, front and top views.
  const Case cases[] = {
      {VIEW_PERSPECTIVE, 1, 1024, 512, 1024, 512}, {VIEW_PERSPECTIVE, 1, 640, 480, 1200, 500},
      {VIEW_PERSPECTIVE, 0, 640, 480, 1200, 500},  {VIEW_ORTHOGRAPHIC, 1, 800, 800, 1000, 600},
      {VIEW_FRONT, 0, 320, 240, 400, 900},         {VIEW_TOP, 1, 1920, 1080, 700, 700},
  };
  // Positions are fractions of the image size. The corners test the edges of the fitted rectangle,
  // while (0.25, 0.75) tests a point that is on no axis of symmetry.
  const double positions[][2] = {{0.5, 0.5}, {0, 0}, {1, 0}, {0, 1}, {1, 1}, {0.25, 0.75}};
  for (const Case& k : cases) {
    T_Viewport3DView view;
    view.SetViewType(k.type);
    view.SetKeepAspect(k.keepAspect);
    view.SetSizes(k.imageW, k.imageH, k.panelW, k.panelH);
    // Orbiting and panning move the camera off its default placement, so a result that is right
    // only for the starting pose would not pass.
    view.Orbit(31.0, -14.0);
    view.Pan(12.0, 7.0);
    const T_Viewport3DRenderCamera camera(&view);
    const double w = k.imageW, h = k.imageH;
    for (const auto& p : positions) {
      T_Ray3d ray;
      camera.GenerateRay(&ray, p[0] * w, p[1] * h, w, h);
      const T_Ray3d expected = ViewRay(view, p[0] * w, p[1] * h, w, h);
      SCOPED_TRACE(testing::Message() << "type " << k.type << " at " << p[0] << "," << p[1]);
      // For the non-perspective types, origins lie about 1e5 units out, so the absolute tolerance
      // is scaled to keep roughly the same relative precision as the perspective case.
      const double scale = k.type == VIEW_PERSPECTIVE ? 1.0 : 100000.0;  // orthographic rays start at +far
      ExpectVectorNear(ray.origin, expected.origin, 1e-9 * scale, "origin");
      ExpectVectorNear(ray.direction, expected.direction, 1e-9, "direction");
    }
  }
}

TEST(RenderCameraTest, OrthographicRaysRunAlongTheViewingAxisFromBehindTheCamera) {
  T_Viewport3DView view;
  view.SetViewType(VIEW_ORTHOGRAPHIC);
  const T_Viewport3DRenderCamera camera(&view);
  T_Matrix4x4d m, viewMatrix;
  view.GetCameraMatrix(&m);
  view.GetViewMatrix(&viewMatrix);
  // The negated third row of the camera matrix is the shared direction, so every orthographic ray,
  // whatever its x, runs along the same axis.
  const T_Vector3d back = {-m.m20, -m.m21, -m.m22};
  for (double x : {0.0, 100.5, 1023.0}) {
    T_Ray3d ray;
    camera.GenerateRay(&ray, x, 77.0, 1024.0, 512.0);
    ExpectVectorNear(ray.direction, back, 1e-12, "direction");
    T_Vector3d origin;
    // In view space every origin has z = 100000, so all rays start on one plane behind the camera.
    Vector3d_TransformCoord(&origin, &ray.origin, &viewMatrix);
    EXPECT_NEAR(origin.z, 100000.0, 1e-6);
  }
}

TEST(RenderCameraTest, NullViewMeansAFreshDefaultPerspectiveView) {
  T_Viewport3DView fresh;
  fresh.SetViewType(VIEW_PERSPECTIVE);
  // A camera built from nullptr must give bit-identical rays to one built from a fresh view set
  // explicitly to perspective.
  const T_Viewport3DRenderCamera fromNull(nullptr), fromFresh(&fresh);
  for (double x : {0.0, 333.25, 1024.0})
    for (double y : {0.0, 100.75, 512.0}) {
      T_Ray3d a, b;
      fromNull.GenerateRay(&a, x, y, 1024.0, 512.0);
      fromFresh.GenerateRay(&b, x, y, 1024.0, 512.0);
      EXPECT_TRUE(SameBits(a, b)) << x << "," << y;
    }
}

// Built from a copy: the view keeps its flag and its matrices, and later navigation of the
// view does not move the render's camera.
TEST(RenderCameraTest, IsASnapshotThatLeavesTheViewAlone) {
  T_Viewport3DView view;
  view.SetSizes(1024, 512, 1300, 400);
  // The copy is taken while the view still has its default keep-aspect flag, before that flag is
  // switched off below.
  T_Viewport3DView withSafeFrame = view;
  view.SetKeepAspect(0);
  T_Matrix4x4d before, after;
  view.GetWorldToScreenMatrix(&before);

  // Building the camera must not write to the view: the flag stays 0 and the world-to-screen
  // matrix keeps every byte.
  const T_Viewport3DRenderCamera camera(&view), reference(&withSafeFrame);
  EXPECT_EQ(view.GetKeepAspect(), 0);
  view.GetWorldToScreenMatrix(&after);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);

  T_Ray3d a, b, c;
  camera.GenerateRay(&a, 100.0, 50.0, 1024.0, 512.0);
  reference.GenerateRay(&b, 100.0, 50.0, 1024.0, 512.0);
  // The view with the flag off and the copy with its default flag give the same rays, so the flag
  // stored in the view does not change the render's rays.
  EXPECT_TRUE(SameBits(a, b));
  // Orbiting and dollying after construction leave the camera's rays bit-identical, because the
  // camera works from its own copy.
  view.Orbit(50.0, 50.0);
  view.Dolly(30.0);
  camera.GenerateRay(&c, 100.0, 50.0, 1024.0, 512.0);
  EXPECT_TRUE(SameBits(a, c));
}

TEST(RenderCameraTest, FloatRaysFollowTheDoubleRays) {
  T_Viewport3DView view;
  view.Orbit(-20.0, 11.0);
  const T_Viewport3DRenderCamera camera(&view);
  for (double x : {0.0, 511.5, 1024.0})
    for (double y : {0.0, 255.5, 512.0}) {
      T_Ray3d d;
      T_Ray3f f;
      camera.GenerateRay(&d, x, y, 1024.0, 512.0);
      camera.GenerateRayF(&f, static_cast<float>(x), static_cast<float>(y), 1024.0f, 512.0f);
      // The float path gets 1e-3 on origins and 1e-5 on unit directions, since origins carry
      // larger magnitudes than the unit-length directions.
      EXPECT_NEAR(f.origin.x, d.origin.x, 1e-3);
      EXPECT_NEAR(f.origin.y, d.origin.y, 1e-3);
      EXPECT_NEAR(f.origin.z, d.origin.z, 1e-3);
      EXPECT_NEAR(f.direction.x, d.direction.x, 1e-5);
      EXPECT_NEAR(f.direction.y, d.direction.y, 1e-5);
      EXPECT_NEAR(f.direction.z, d.direction.z, 1e-5);
    }
}

// Every worker generates rays at once through the one camera; each gets exactly the rays a
// lone caller gets.
TEST(RenderCameraTest, ConcurrentRayGenerationMatchesSerial) {
  T_Viewport3DView view;
  view.Orbit(7.0, 3.0);
  const T_Viewport3DRenderCamera camera(&view);
  constexpr int kSide = 64;
  std::vector<T_Ray3d> serial(kSide * kSide);
  // The serial reference samples every pixel centre of a 64×64 image.
  for (int i = 0; i < kSide * kSide; ++i)
    camera.GenerateRay(&serial[i], i % kSide + 0.5, i / kSide + 0.5, kSide, kSide);

  // Eight workers each fill their own 64×64 buffer from the one camera object.
  std::vector<std::vector<T_Ray3d>> results(8, std::vector<T_Ray3d>(kSide * kSide));
  std::vector<std::thread> workers;
  for (auto& out : results)
    workers.emplace_back([&camera, &out] {
      // Calls go through a const reference to the _I_CAMERA interface, the way a renderer's
      // threads would reach the camera.
      const _I_CAMERA& shared = camera;
      for (int i = 0; i < kSide * kSide; ++i)
        shared.GenerateRay(&out[i], i % kSide + 0.5, i / kSide + 0.5, kSide, kSide);
    });
  for (std::thread& t : workers) t.join();
  for (const auto& out : results)
    EXPECT_EQ(std::memcmp(out.data(), serial.data(), serial.size() * sizeof(T_Ray3d)), 0);
}

}  // namespace
