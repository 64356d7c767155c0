#pragma once
// The orbit camera behind every viewport view: a pivot, three angles, the camera's offset
// from the pivot in its own rotated frame and a field of view. A plain value record with free
// functions; it owns and allocates nothing.
//
// Angles and the field of view are in half-turns (1.0 = 180 degrees); the field of view is
// the full horizontal angle. World Z is up; the camera looks along its own -z axis, and with
// all angles 0 it looks down the world -Z axis with camera x = world X.
//
// Navigation keeps the camera usable: a step is refused as a whole when any of the ten values
// or the camera matrix would stop being finite; the viewing distance never flips sign or
// becomes zero or infinite; the field of view stays inside [kNavFovEdge, 1 - kNavFovEdge].

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/matrix.h"
#include "core/vector.h"

struct T_NavCam {
  T_Vector3d Origin;  // camera relative to the pivot, in the camera's frame; z = viewing distance
  double Angle[3];    // 0 roll about the viewing axis, 1 tilt about X, 2 turn about world Z
  T_Vector3d Pivot;   // the world point the camera orbits and looks toward
  double Fov;         // full horizontal field of view
};
static_assert(sizeof(T_NavCam) == 10 * sizeof(double));

// Mode bits of NavCam_Navigate; they combine.
enum T_NavMode : int32_t {
  NAV_ORBIT = 1,
  NAV_PAN = 4,
  NAV_DOLLY = 8,  // with NAV_FOV: rescale the distance so the framing at the pivot stays
  NAV_FOV = 16,
};

// A field of view of exactly 0 would never grow again and 1 makes the perspective
// projection degenerate, so navigation keeps this far from both.
inline constexpr double kNavFovEdge = 0.001;

T_NavCam* NavCam_Set(T_NavCam* camera, double originX, double originY, double originZ, double angle0,
                     double angle1, double angle2, double pivotX, double pivotY, double pivotZ, double fov);

// Camera to world: Translation(origin) · RotationZ(angle 0 π) · RotationX(angle 1 π) ·
// RotationZ(angle 2 π) · Translation(pivot).
T_Matrix4x4d* NavCam_BuildMatrix(T_Matrix4x4d* out, const T_NavCam* camera);

// Looks at the sphere (centre x, y, z, radius w) from a distance that fits it into the field
// of view with a margin; tilt, turn and field of view stay.
T_NavCam* NavCam_FrameSphere(T_NavCam* camera, const T_Vector4d* sphere);

// Moves the pivot to the point without moving or turning the camera.
T_NavCam* NavCam_SetPivot(T_NavCam* camera, const T_Vector3d* point);

// One step of mouse navigation by (dx, dy) pixels in a view of the given size; mode is a set
// of T_NavMode bits, useHeight 0 scales by the width, perspective 0 for an orthographic view.
T_NavCam* NavCam_Navigate(T_NavCam* camera, int mode, double dx, double dy, double viewWidth,
                          double viewHeight, int useHeight, double fovMin, double fovMax, int perspective);

// 1 when the ten values and the camera matrix built from them are all finite.
int NavCam_IsFinite(const T_NavCam* camera);

// True when every double of a record made of doubles (camera, vector, matrix) has a
// magnitude of at most limit; a NaN never has.
template <class Record> bool AllDoublesWithin(const Record& record, double limit) {
  static_assert(sizeof(Record) % sizeof(double) == 0);
  const auto values = std::bit_cast<std::array<double, sizeof(Record) / sizeof(double)>>(record);
  return std::all_of(values.begin(), values.end(), [limit](double v) { return std::fabs(v) <= limit; });
}
