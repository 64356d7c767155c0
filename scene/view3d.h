#pragma once
// Everything one viewport knows about how it looks at the scene: image and panel sizes, the
// render rectangle fitted into the panel, the navigation camera with view type, planes,
// display flags and shading style, the three header zones, and the matrices derived from all
// of these. Every operation that changes what the matrices depend on ends with Update, so
// they are always current, except between SetCameraState and the next updating operation.
//
// Matrices are row-major with row vectors (core/matrix.h): world-to-screen is
// view · projection · screen and maps world points to panel pixels, device depth 0..1.

#include <cstdint>

#include "core/color.h"
#include "core/matrix.h"
#include "core/rect.h"
#include "core/vector.h"
#include "scene/nav_camera.h"

enum T_ViewType : int32_t {
  VIEW_PERSPECTIVE = 0,
  VIEW_ORTHOGRAPHIC = 1,
  VIEW_LEFT = 2,
  VIEW_FRONT = 3,
  VIEW_BOTTOM = 4,
  VIEW_RIGHT = 5,
  VIEW_BACK = 6,
  VIEW_TOP = 7,
  VIEW_CAMERA = 8,
};

enum T_ViewFlag : int32_t {
  VIEWFLAG_WIREFRAME = 1,    // every object's edges
  VIEWFLAG_SHADED = 2,       // filled faces
  VIEWFLAG_NORMAL_MODE = 4,  // faces coloured by their normal
  VIEWFLAG_GRID = 8,         // the ground grid
};

enum T_ShadeStyle : int32_t {
  SHADE_FLAT_COLOR = 0,
  SHADE_FLAT = 1,
  SHADE_GOURAUD = 2,
  SHADE_CARTOON = 3,
};

// What the header shows for a view type ("Perspective" for any unknown value) and for a
// shade style ("" for an unknown value).
const char* ViewType_Label(int32_t viewType);
const char* ShadeStyle_Label(int32_t shadeStyle);

// The saved part of a view, copied as one block.
struct T_CameraState {
  T_NavCam Camera;
  int32_t ViewType;
  int32_t KeepAspect;  // non-zero: the render rectangle has the image's aspect ratio
  double Near;         // perspective only
  double Far;
  int32_t DisplayFlags;  // T_ViewFlag bits
  int32_t ShadeStyle;
  int32_t UseHeight;  // navigation scales mouse steps by the rectangle's height, else its width
};

inline constexpr int kHeaderZoneCount = 3;
inline constexpr int32_t kHeaderHeight = 40;
inline constexpr T_ColorPacked kHeaderColorHot = 0xFF00C0FF;   // orange
inline constexpr T_ColorPacked kHeaderColorIdle = 0xFFAAAAAA;  // grey

class T_Viewport3DView {
 public:
  T_Viewport3DView() { Init(); }

  // Defaults: camera of a new view, perspective, safe frame on, shaded with grid, Gouraud,
  // every size 1024 x 512, zone widths 120, 340, 100, no hot zone.
  void Init();
  // A zero argument keeps its field.
  void SetSizes(uint32_t imageWidth, uint32_t imageHeight, uint32_t panelWidth, uint32_t panelHeight);
  void Update();

  int GetCameraState(T_CameraState* out) const;
  // Does not update: the matrices follow at the next updating operation.
  int SetCameraState(const T_CameraState* state);

  int32_t GetViewType() const { return State.ViewType; }
  int32_t SetViewType(int32_t viewType);
  int IsPerspective() const { return State.ViewType == VIEW_PERSPECTIVE ? 1 : 0; }
  int32_t GetKeepAspect() const { return State.KeepAspect; }
  int32_t SetKeepAspect(int32_t value);
  int32_t GetShadeStyle() const { return State.ShadeStyle; }
  int32_t SetShadeStyle(int32_t style) { return State.ShadeStyle = style; }
  void SetFlags(int32_t bits) { State.DisplayFlags |= bits; }
  void ClearFlags(int32_t bits) { State.DisplayFlags &= ~bits; }
  void ToggleFlags(int32_t bits) { State.DisplayFlags ^= bits; }
  int32_t HasFlags(int32_t mask) const { return State.DisplayFlags & mask; }

  // The render rectangle inside the panel, and the panel.
  uint32_t GetLeft() const { return Left; }
  uint32_t GetTop() const { return Top; }
  uint32_t GetWidth() const { return RectWidth; }
  uint32_t GetHeight() const { return RectHeight; }
  uint32_t GetPanelWidth() const { return PanelWidth; }
  uint32_t GetPanelHeight() const { return PanelHeight; }

  T_Matrix4x4d* GetCameraMatrix(T_Matrix4x4d* out) const { return Matrix4x4d_Copy(out, &CameraMatrix); }
  T_Matrix4x4d* GetViewMatrix(T_Matrix4x4d* out) const { return Matrix4x4d_Copy(out, &ViewMatrix); }
  T_Matrix4x4d* GetProjectionMatrix(T_Matrix4x4d* out) const {
    return Matrix4x4d_Copy(out, &ProjectionMatrix);
  }
  T_Matrix4x4d* GetInverseProjectionMatrix(T_Matrix4x4d* out) const {
    return Matrix4x4d_Copy(out, &InverseProjection);
  }
  T_Matrix4x4d* GetWorldToScreenMatrix(T_Matrix4x4d* out) const {
    return Matrix4x4d_Copy(out, &WorldToScreenMatrix);
  }
  T_Matrix4x4f* GetCameraMatrixF(T_Matrix4x4f* out) const {
    return Matrix4x4f_FromMatrix4x4d(out, &CameraMatrix);
  }
  T_Matrix4x4f* GetViewMatrixF(T_Matrix4x4f* out) const {
    return Matrix4x4f_FromMatrix4x4d(out, &ViewMatrix);
  }
  T_Matrix4x4f* GetProjectionMatrixF(T_Matrix4x4f* out) const {
    return Matrix4x4f_FromMatrix4x4d(out, &ProjectionMatrix);
  }
  T_Matrix4x4f* GetWorldToScreenMatrixF(T_Matrix4x4f* out) const {
    return Matrix4x4f_FromMatrix4x4d(out, &WorldToScreenMatrix);
  }
  // The camera-space point (5000, 5000, 10000) in world coordinates.
  T_Vector3f* GetLightPoint(T_Vector3f* out) const { return Vector3f_FromVector3d(out, &LightPoint); }

  // Mouse navigation; steps are in pixels and scaled by the render rectangle.
  void Orbit(double dx, double dy);
  void Pan(double dx, double dy);
  void Dolly(double amount);
  void ChangeFov(double amount);
  void ChangeFovKeepFraming(double amount);
  // Rolls about the viewing axis by the angle the step (dx, dy) sweeps around the pivot as
  // seen from the cursor at panel point (x, y).
  void Roll(double x, double y, double dx, double dy);
  // Dollies toward panel point (x, y) so that the scene under it stays under it.
  void ZoomAt(double amount, double x, double y);
  void FocusOn(double centerX, double centerY, double centerZ, double radius);
  // Re-pivots without moving the camera; an orthographic view keeps its zoom.
  void SetTarget(const T_Vector3d* point);

  // Header strip: zone 0 view type, 1 shading and display options, 2 display driver; -1 none.
  int HitTestHeader(int32_t x, int32_t y);
  int GetHotHeaderZone() const { return HotZone; }
  // An unknown zone gets only top and bottom written.
  T_Rect* GetHeaderZoneRect(T_Rect* out, int zone) const;
  // The same into any rectangle record with these four fields (the 2D layer's RECT among
  // them), so that displayers fill the rectangle they draw with.
  template <class Rect> Rect* GetHeaderZoneRect(Rect* out, int zone) const {
    T_Rect r{};
    GetHeaderZoneRect(&r, zone);
    out->top = r.top;
    out->bottom = r.bottom;
    if (zone >= 0 && zone < kHeaderZoneCount) {
      out->left = r.left;
      out->right = r.right;
    }
    return out;
  }
  T_ColorPacked* GetHeaderZoneColor(T_ColorPacked* out, int zone) const;

 private:
  void FitRenderRect();
  void Navigate(int mode, double dx, double dy);
  // Updates after a change of the camera, or takes the change back when a matrix would stop
  // being finite in single precision: a navigation step never leaves the view unusable.
  void UpdateOrUndo(const T_NavCam& before);

  uint32_t Left, Top;
  uint32_t RectWidth, RectHeight;
  uint32_t ImageWidth, ImageHeight;
  uint32_t PanelWidth, PanelHeight;
  T_CameraState State;
  int32_t ZoneWidth[kHeaderZoneCount];
  int32_t HotZone;
  T_Matrix4x4d CameraMatrix;         // camera to world
  T_Matrix4x4d ProjectionMatrix;     // camera to device
  T_Matrix4x4d WorldToScreenMatrix;  // view · projection · screen
  T_Matrix4x4d ViewMatrix;           // world to camera
  T_Matrix4x4d InverseProjection;
  T_Matrix4x4d ScreenToWorldMatrix;  // inverse screen · inverse projection · camera
  T_Vector3d LightPoint;
};
