#include "scene/view3d.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// Navigation may take the field of view anywhere inside these limits.
constexpr double kFovMin = 0.0;
constexpr double kFovMax = 1.0;

const T_Vector3d kLightPointCamera = {5000.0, 5000.0, 10000.0};

// Tilt and turn that the fixed views (left .. top) impose at every update.
struct FixedAngles {
  double tilt, turn;
};
constexpr FixedAngles kFixedViewAngles[] = {
    {0.5, -0.5},  // VIEW_LEFT: camera on -X
    {0.5, 0.0},   // VIEW_FRONT: camera on -Y
    {1.0, 0.0},   // VIEW_BOTTOM: camera on -Z looking up
    {0.5, 0.5},   // VIEW_RIGHT: camera on +X
    {0.5, 1.0},   // VIEW_BACK: camera on +Y
    {0.0, 0.0},   // VIEW_TOP: camera on +Z looking down
};

bool IsFixedView(int32_t viewType) { return viewType >= VIEW_LEFT && viewType <= VIEW_TOP; }

// Never 0 (a degenerate projection) and never beyond the panel (left and top are unsigned).
uint32_t FitSize(uint64_t size, uint32_t panel) {
  return static_cast<uint32_t>(std::clamp<uint64_t>(size, 1, panel));
}

}  // namespace

const char* ViewType_Label(int32_t viewType) {
  static const char* const kLabels[] = {"Perspective", "Orthographic", "Left", "Front", "Bottom",
                                        "Right",       "Back",         "Top",  "Camera"};
  return viewType >= 1 && viewType <= VIEW_CAMERA ? kLabels[viewType] : kLabels[0];
}

const char* ShadeStyle_Label(int32_t shadeStyle) {
  static const char* const kLabels[] = {"Flat_Color", "Flat", "Gouraud", "Cartoon"};
  return shadeStyle >= SHADE_FLAT_COLOR && shadeStyle <= SHADE_CARTOON ? kLabels[shadeStyle] : "";
}

void T_Viewport3DView::Init() {
  Left = Top = 0;
  RectWidth = ImageWidth = PanelWidth = 1024;
  RectHeight = ImageHeight = PanelHeight = 512;
  State = {};
  NavCam_Set(&State.Camera, 0.0, 0.0, 150.0, 0.0, 0.35, 0.25, 0.0, 0.0, 0.0, 0.5);
  State.ViewType = VIEW_PERSPECTIVE;
  State.KeepAspect = 1;
  State.Near = 1.0;
  State.Far = 100000.0;
  State.DisplayFlags = VIEWFLAG_SHADED | VIEWFLAG_GRID;
  State.ShadeStyle = SHADE_GOURAUD;
  State.UseHeight = 0;
  ZoneWidth[0] = 120;
  ZoneWidth[1] = 340;
  ZoneWidth[2] = 100;
  HotZone = -1;
  Update();
}

void T_Viewport3DView::SetSizes(uint32_t imageWidth, uint32_t imageHeight, uint32_t panelWidth,
                                uint32_t panelHeight) {
  if (imageWidth != 0) ImageWidth = imageWidth;
  if (imageHeight != 0) ImageHeight = imageHeight;
  if (panelWidth != 0) PanelWidth = panelWidth;
  if (panelHeight != 0) PanelHeight = panelHeight;
  Update();
}

void T_Viewport3DView::FitRenderRect() {
  uint64_t width = PanelWidth, height = PanelHeight;
  if (State.KeepAspect != 0) {
    // 64-bit products: image sizes come from files and may be large.
    const double imageAspect = static_cast<double>(ImageWidth) / static_cast<double>(ImageHeight);
    const double panelAspect = static_cast<double>(PanelWidth) / static_cast<double>(PanelHeight);
    if (imageAspect > panelAspect) height = uint64_t{PanelWidth} * ImageHeight / ImageWidth;
    else width = uint64_t{PanelHeight} * ImageWidth / ImageHeight;
  }
  RectWidth = FitSize(width, PanelWidth);
  RectHeight = FitSize(height, PanelHeight);
  Left = (PanelWidth - RectWidth) / 2;
  Top = (PanelHeight - RectHeight) / 2;
}

void T_Viewport3DView::Update() {
  FitRenderRect();
  const double rectWidth = RectWidth, rectHeight = RectHeight;

  // Device x -1..1 spans the rectangle around the panel's centre, device y 1..-1 top to bottom.
  T_Matrix4x4d screen;
  Matrix4x4d_Set(&screen, rectWidth * 0.5, 0.0, 0.0, 0.0, 0.0, -rectHeight * 0.5, 0.0, 0.0, 0.0, 0.0, 1.0,
                 0.0, PanelWidth * 0.5, PanelHeight * 0.5, 0.0, 1.0);

  if (State.ViewType == VIEW_PERSPECTIVE) {
    const double t = std::tan(State.Camera.Fov * kPi * 0.5);
    Matrix4x4d_PerspectiveRH(&ProjectionMatrix, 2.0 * t, 2.0 * t * rectHeight / rectWidth, State.Near,
                             State.Far);
  } else {
    // Half-width d, and depths from +far to -far, so objects behind the camera plane show too.
    const double d = State.Camera.Origin.z;
    T_Matrix4x4d volume;
    Matrix4x4d_Set(&volume, d, 0.0, 0.0, 0.0, 0.0, d * rectHeight / rectWidth, 0.0, 0.0, 0.0, 0.0,
                   -2.0 * State.Far, 0.0, 0.0, 0.0, State.Far, 1.0);
    Matrix4x4d_Inverse(&ProjectionMatrix, nullptr, &volume);
  }
  T_Matrix4x4d projectionScreen;
  Matrix4x4d_Multiply(&projectionScreen, &ProjectionMatrix, &screen);

  if (IsFixedView(State.ViewType)) {
    const FixedAngles& fixed = kFixedViewAngles[State.ViewType - VIEW_LEFT];
    State.Camera.Angle[0] = 0.0;
    State.Camera.Angle[1] = fixed.tilt;
    State.Camera.Angle[2] = fixed.turn;
  }

  NavCam_BuildMatrix(&CameraMatrix, &State.Camera);
  Matrix4x4d_Inverse(&ViewMatrix, nullptr, &CameraMatrix);
  Matrix4x4d_Multiply(&WorldToScreenMatrix, &ViewMatrix, &projectionScreen);

  T_Matrix4x4d inverseScreen;
  Matrix4x4d_Inverse(&inverseScreen, nullptr, &screen);
  Matrix4x4d_Inverse(&InverseProjection, nullptr, &ProjectionMatrix);
  Matrix4x4d_Multiply(&ScreenToWorldMatrix, &inverseScreen, &InverseProjection);
  Matrix4x4d_Multiply(&ScreenToWorldMatrix, &ScreenToWorldMatrix, &CameraMatrix);

  Vector3d_TransformCoord(&LightPoint, &kLightPointCamera, &CameraMatrix);
}

int T_Viewport3DView::GetCameraState(T_CameraState* out) const {
  *out = State;
  return 1;
}

int T_Viewport3DView::SetCameraState(const T_CameraState* state) {
  State = *state;
  return 1;
}

int32_t T_Viewport3DView::SetViewType(int32_t viewType) {
  State.ViewType = viewType;
  Update();
  return viewType;
}

int32_t T_Viewport3DView::SetKeepAspect(int32_t value) {
  State.KeepAspect = value;
  Update();
  return value;
}

void T_Viewport3DView::UpdateOrUndo(const T_NavCam& before) {
  Update();
  // The displayers draw through the single-precision copies, so those must be finite too.
  constexpr double kMax = std::numeric_limits<float>::max();
  const bool usable = AllDoublesWithin(CameraMatrix, kMax) && AllDoublesWithin(ViewMatrix, kMax) &&
                      AllDoublesWithin(ProjectionMatrix, kMax) && AllDoublesWithin(InverseProjection, kMax) &&
                      AllDoublesWithin(WorldToScreenMatrix, kMax) &&
                      AllDoublesWithin(ScreenToWorldMatrix, kMax) && AllDoublesWithin(LightPoint, kMax);
  if (!usable) {
    State.Camera = before;
    Update();
  }
}

void T_Viewport3DView::Navigate(int mode, double dx, double dy) {
  const T_NavCam before = State.Camera;
  NavCam_Navigate(&State.Camera, mode, dx, dy, RectWidth, RectHeight, State.UseHeight, kFovMin, kFovMax,
                  IsPerspective());
  UpdateOrUndo(before);
}

void T_Viewport3DView::Orbit(double dx, double dy) { Navigate(NAV_ORBIT, dx, dy); }
void T_Viewport3DView::Pan(double dx, double dy) { Navigate(NAV_PAN, dx, dy); }
void T_Viewport3DView::Dolly(double amount) { Navigate(NAV_DOLLY, 0.0, amount); }
void T_Viewport3DView::ChangeFov(double amount) { Navigate(NAV_FOV, 0.0, amount); }
void T_Viewport3DView::ChangeFovKeepFraming(double amount) { Navigate(NAV_FOV | NAV_DOLLY, 0.0, amount); }

void T_Viewport3DView::Roll(double x, double y, double dx, double dy) {
  const T_NavCam before = State.Camera;
  T_Vector3d pivot;
  Vector3d_TransformCoord(&pivot, &State.Camera.Pivot, &WorldToScreenMatrix);
  T_Vector2d u = {x - pivot.x, y - pivot.y};
  T_Vector2d v = {u.x + dx, u.y + dy};
  // With the cursor on the pivot there is no angle to sweep (a zero vector would read as a
  // quarter turn).
  if (Vector2d_LengthSq(&u) != 0.0 && Vector2d_LengthSq(&v) != 0.0) {
    const double cross = Vector2d_Cross(&u, &v);
    Vector2d_Normalize(&u, &u);
    Vector2d_Normalize(&v, &v);
    const double angle = std::acos(std::clamp(Vector2d_Dot(&u, &v), -1.0, 1.0)) / kPi;
    State.Camera.Angle[0] += cross >= 0.0 ? angle : -angle;
  }
  UpdateOrUndo(before);
}

void T_Viewport3DView::ZoomAt(double amount, double x, double y) {
  if (!IsPerspective()) {
    // Bring the point to the centre, zoom there, and put it back under the cursor.
    const double fx = x - PanelWidth * 0.5;
    const double fy = y - PanelHeight * 0.5;
    Pan(-fx, -fy);
    Dolly(amount);
    Pan(fx, fy);
    return;
  }
  const double distance = State.Camera.Origin.z;
  T_Vector3d nearPoint = {x, y, 0.0}, farPoint = {x, y, 1.0}, direction;
  Vector3d_TransformCoord(&nearPoint, &nearPoint, &ScreenToWorldMatrix);
  Vector3d_TransformCoord(&farPoint, &farPoint, &ScreenToWorldMatrix);
  Vector3d_Direction(&direction, &nearPoint, &farPoint);
  Vector3d_TransformNormal(&direction, &direction, &ViewMatrix);
  Dolly(amount);
  // Slide along the ray through the cursor by as much depth as the dolly moved.
  const T_NavCam before = State.Camera;
  const double f = (State.Camera.Origin.z - distance) / direction.z;
  State.Camera.Origin.x += f * direction.x;
  State.Camera.Origin.y += f * direction.y;
  UpdateOrUndo(before);
}

void T_Viewport3DView::FocusOn(double centerX, double centerY, double centerZ, double radius) {
  const T_NavCam before = State.Camera;
  const T_Vector4d sphere = {centerX, centerY, centerZ, radius};
  NavCam_FrameSphere(&State.Camera, &sphere);
  UpdateOrUndo(before);
}

void T_Viewport3DView::SetTarget(const T_Vector3d* point) {
  // An orthographic view's distance is its zoom, which re-pivoting must not change.
  const T_NavCam before = State.Camera;
  NavCam_SetPivot(&State.Camera, point);
  if (!IsPerspective()) State.Camera.Origin.z = before.Origin.z;
  UpdateOrUndo(before);
}

int T_Viewport3DView::HitTestHeader(int32_t x, int32_t y) {
  int zone = -1;
  if (y >= 0 && y < kHeaderHeight) {
    int32_t left = 0;
    for (int i = 0; i < kHeaderZoneCount && zone < 0; ++i) {
      if (x >= left && x < left + ZoneWidth[i]) zone = i;
      left += ZoneWidth[i];
    }
  }
  HotZone = zone;
  return zone;
}

T_Rect* T_Viewport3DView::GetHeaderZoneRect(T_Rect* out, int zone) const {
  out->top = 0;
  out->bottom = kHeaderHeight;
  if (zone >= 0 && zone < kHeaderZoneCount) {
    int32_t left = 0;
    for (int i = 0; i < zone; ++i) left += ZoneWidth[i];
    out->left = left;
    out->right = left + ZoneWidth[zone];
  }
  return out;
}

T_ColorPacked* T_Viewport3DView::GetHeaderZoneColor(T_ColorPacked* out, int zone) const {
  *out = zone == HotZone ? kHeaderColorHot : kHeaderColorIdle;
  return out;
}
