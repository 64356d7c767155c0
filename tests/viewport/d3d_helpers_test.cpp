/*
 * Checks that D3D_ProjectLine keeps a segment whole when it lies in front of the camera, cuts it
 * at camera-space z = -0.001 when one end is behind, and reports false when both ends are behind.
 * It also checks that the cut endpoints come back in world space.
 */
#include "viewport/d3d_helpers.h"

#include <gtest/gtest.h>

namespace {

// One segment per case; when drawn is false the endpoints are expected back unchanged.
struct ProjectCase {
  const char* name;
  T_Vector3f a, b;
  bool drawn;
  T_Vector3f expectedA, expectedB;
};

TEST(D3DProjectLine, CutsAtThePlaneJustInFrontOfTheCamera) {
  // The camera at the origin looking down -z: view and inverse are the identity.
  T_Matrix4x4f identity;
  Matrix4x4f_Identity(&identity);
  const ProjectCase cases[] = {
      {"in front", {1, 2, -5}, {3, 4, -10}, true, {1, 2, -5}, {3, 4, -10}},
      // t = (-1 + 0.001) / (-1 - 1) = 0.4995: x = 2 + (0 - 2) t.
      {"a behind", {0, 0, 1}, {2, 0, -1}, true, {2.0f - 2.0f * 0.4995f, 0, -0.001f}, {2, 0, -1}},
      {"b behind", {2, 0, -1}, {0, 0, 1}, true, {2, 0, -1}, {2.0f - 2.0f * 0.4995f, 0, -0.001f}},
      {"both behind", {1, 1, 1}, {2, 2, 5}, false, {1, 1, 1}, {2, 2, 5}},
  };
  // The endpoints are copied because the call rewrites both of them in place.
  for (const ProjectCase& c : cases) {
    T_Vector3f a = c.a, b = c.b;
    EXPECT_EQ(D3D_ProjectLine(&a, &b, &identity, &identity), c.drawn) << c.name;
    EXPECT_NEAR(a.x, c.expectedA.x, 1e-6f) << c.name;
    EXPECT_NEAR(a.y, c.expectedA.y, 1e-6f) << c.name;
    EXPECT_NEAR(a.z, c.expectedA.z, 1e-6f) << c.name;
    EXPECT_NEAR(b.x, c.expectedB.x, 1e-6f) << c.name;
    EXPECT_NEAR(b.y, c.expectedB.y, 1e-6f) << c.name;
    EXPECT_NEAR(b.z, c.expectedB.z, 1e-6f) << c.name;
  }
}

TEST(D3DProjectLine, ReturnsTheCutSegmentInWorldSpace) {
  // The camera at z = 10 looking down: world to camera subtracts 10 from z.
  T_Matrix4x4f view, inverse;
  Matrix4x4f_Translation(&view, 0.0f, 0.0f, -10.0f);
  Matrix4x4f_Inverse(&inverse, nullptr, &view);
  T_Vector3f a{0, 0, 20}, b{4, 0, 0};
  ASSERT_TRUE(D3D_ProjectLine(&a, &b, &inverse, &view));
  // In camera space a sits at z = 10 and b at z = -10, so the cut lies 10.001 / 20 of the way from
  // a to b. That gives world z = 9.999 and x = 2.0002, and b stays as it was.
  EXPECT_NEAR(a.z, 9.999f, 1e-5f);
  EXPECT_NEAR(a.x, 4.0f - 4.0f * (9.999f / 20.0f), 1e-4f);
  EXPECT_EQ(b.x, 4.0f);
  EXPECT_EQ(b.z, 0.0f);
}

}  // namespace
