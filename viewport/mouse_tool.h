#pragma once
// The base of the viewport's mouse tools. The main window hands a tool the cursor position,
// the render rectangle's size and the view's world-to-screen matrix with every press, move
// and release; the base turns them into the point on the ground plane z = 0 under the
// cursor, counts the clicks and remembers the last one, and calls the concrete tool through
// OnClick, OnDrag and OnCancel. Tools never see window messages.

#include <cstdint>

#include "core/matrix.h"
#include "core/vector.h"

class T_Scene3D;

// What the main window passes with every event: the cursor in viewport-panel pixels and the
// size of the view's render rectangle.
struct T_MouseRecord {
  int32_t x;
  int32_t y;
  uint32_t width;
  uint32_t height;
};

// Receives the pick distance of every event (the main window shows it as the transform tool
// window's caption). Null, the default, shows it nowhere.
using T_PickDistanceSink = void (*)(double distance);
void MouseTool_SetPickDistanceSink(T_PickDistanceSink sink);

class T_MouseTool {
 public:
  explicit T_MouseTool(T_Scene3D* scene);
  virtual ~T_MouseTool() = default;
  T_MouseTool(const T_MouseTool&) = delete;
  T_MouseTool& operator=(const T_MouseTool&) = delete;

  // Each returns the click count; the base versions only return it.
  virtual int OnClick(int clickCount);
  virtual int OnDrag(int clickCount);
  virtual int OnCancel();

  // A press counts only when the tool is idle (count 0 → 1); a release always counts. Both
  // save the click after OnClick, so OnClick still sees the previous click's record.
  void MouseDown(const T_MouseRecord& mouse, const T_Matrix4x4d& worldToScreen);
  void MouseMove(const T_MouseRecord& mouse, const T_Matrix4x4d& worldToScreen);
  void MouseUp(const T_MouseRecord& mouse, const T_Matrix4x4d& worldToScreen);
  // OnCancel, then the count back to 0.
  void Reset();

  T_Scene3D* GetScene() const { return Scene; }
  int GetClickCount() const { return ClickCount; }
  T_Vector2d GetMousePos() const { return {MouseX, MouseY}; }
  T_Vector2d GetViewportSize() const { return {ViewportWidth, ViewportHeight}; }
  T_Vector3d GetGroundPoint() const { return GroundPoint; }
  T_Vector2d GetDownMousePos() const { return {DownMouseX, DownMouseY}; }
  T_Vector3d GetDownGroundPoint() const { return DownGroundPoint; }
  double GetDistance() const { return Distance; }
  double GetDownDistance() const { return DownDistance; }
  // The world height that the render rectangle's full height covers at the given distance
  // from the eye along the view's centre ray.
  double GetViewHeightAt(double distance) const;

 private:
  void Update(const T_MouseRecord& mouse, const T_Matrix4x4d& worldToScreen);
  void SaveClick();

  T_Scene3D* Scene;
  int32_t ClickCount = 0;
  double ViewportWidth = 1.0, ViewportHeight = 1.0;
  double MouseX = 0.0, MouseY = 0.0;
  T_Vector3d GroundPoint{};
  double DownMouseX = 0.0, DownMouseY = 0.0;
  T_Vector3d DownGroundPoint{};
  double Distance = 1.0;
  double DownDistance = 1.0;
  T_Matrix4x4d InverseMatrix;
};
