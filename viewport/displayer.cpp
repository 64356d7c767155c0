/*
 * Builds what both viewport drivers draw the same way: the material an object is shaded with, the
 * three header labels with their rectangles and colours, the four frame bands and the tripod's
 * three segments. Labels are written into fixed buffers of kHeaderLabelCapacity units by chaining
 * Append, and tripod coordinates pass through TruncatePixel so both drivers place the same pixels.
 */
#include "viewport/displayer.h"

#include <algorithm>
#include <string>

#include "core/matrix.h"

namespace {

// Appends ASCII text as UTF-16, keeping room for the terminating zero.
char16_t* Append(char16_t* at, char16_t* end, const char* text) {
  while (*text != '\0' && at + 1 < end) *at++ = static_cast<char16_t>(*text++);
  *at = u'\0';
  // Returns the position of the terminator, so a following Append overwrites it and continues the
  // text there.
  return at;
}

// Truncation toward zero of a tripod coordinate; the clamp keeps a non-finite or huge value
// of a broken camera from an undefined conversion.
int32_t TruncatePixel(float v) {
  // NaN fails this comparison and lands here as well; 2e9 becomes 1000000 below, and -3.7
  // truncates to -3.
  if (!(v > -1.0e6f)) return -1000000;
  return static_cast<int32_t>(std::min(v, 1.0e6f));
}

}  // namespace

const T_Material* Displayer_ObjectMaterial(const T_Scene3D* scene, int objectIndex) {
  if (scene == nullptr || scene->GetObject(objectIndex) == nullptr) return nullptr;
  const T_Material* own = scene->GetObjectMaterial(objectIndex);
  return own != nullptr ? own : scene->GetMaterial(0);
}

char16_t* Displayer_ViewLabel(const T_Viewport3DView* view, char16_t* out) {
  Append(out, out + kHeaderLabelCapacity, ViewType_Label(view->GetViewType()));
  return out;
}

char16_t* Displayer_StyleLabel(const T_Viewport3DView* view, char16_t* out) {
  char16_t* const end = out + kHeaderLabelCapacity;
  char16_t* at = Append(out, end, ShadeStyle_Label(view->GetShadeStyle()));
  // Each suffix starts where the previous text ended; once the buffer is full the rest is cut, and
  // the text stays terminated.
  if (view->HasFlags(VIEWFLAG_NORMAL_MODE)) at = Append(at, end, " | Normal");
  if (view->HasFlags(VIEWFLAG_SHADED)) at = Append(at, end, " | Shaded");
  if (view->HasFlags(VIEWFLAG_WIREFRAME)) Append(at, end, " | Wireframe");
  return out;
}

void Displayer_HeaderLabels(const T_Viewport3DView* view, const char16_t* driverName, T_HeaderLabel out[3]) {
  Displayer_ViewLabel(view, out[0].Text);
  Displayer_StyleLabel(view, out[1].Text);
  // The driver name is cut to 63 units so the terminator written after it stays inside Text.
  const size_t n = std::min(std::char_traits<char16_t>::length(driverName), size_t{kHeaderLabelCapacity - 1});
  std::copy_n(driverName, n, out[2].Text);
  out[2].Text[n] = u'\0';
  for (int zone = 0; zone < 3; ++zone) {
    T_ColorPacked color;
    view->GetHeaderZoneColor(&color, zone);
    view->GetHeaderZoneRect(&out[zone].Rect, zone);
    // Red, green and blue of the packed colour are a COLORREF's bytes.
    out[zone].Color = color & 0xFFFFFF;
  }
}

void Displayer_FrameBands(const gdi::RECT& r, gdi::RECT out[4]) {
  // For r = {10, 20, 110, 220} the left band is {10, 20, 14, 220} and the top band is {10, 20,
  // 110, 24}.
  out[0] = {r.left, r.top, r.left + 4, r.bottom};
  out[1] = {r.right - 4, r.top, r.right, r.bottom};
  out[2] = {r.left, r.top, r.right, r.top + 4};
  out[3] = {r.left, r.bottom - 4, r.right, r.bottom};
}

void Displayer_Tripod(const T_Viewport3DView* view, T_TripodSegment out[3]) {
  T_Matrix4x4f viewMatrix;
  view->GetViewMatrixF(&viewMatrix);
  // The origin sits 50 pixels above the panel's bottom edge; a 400-pixel panel puts it at y = 350.
  const float originY = static_cast<float>(view->GetPanelHeight()) - 50.0f;
  static const T_Vector3f kAxes[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
  for (int k = 0; k < 3; ++k) {
    T_Vector3f a;
    Vector3f_TransformNormal(&a, &kAxes[k], &viewMatrix);
    Vector3f_Scale(&a, &a, 0.8f);
    out[k].From = {50, TruncatePixel(originY)};
    // An axis that maps to a = (1, 0, 0) is scaled to 0.8, so its segment ends 40 pixels right of
    // the origin, at (90, 350) in that panel.
    out[k].To = {TruncatePixel(50.0f + 50.0f * a.x), TruncatePixel(originY - 50.0f * a.y)};
  }
}
