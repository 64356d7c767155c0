#pragma once
// The viewport driver interface and what both drivers draw alike: the header labels, the
// axis tripod's geometry and the per-object cache protocol keyed by revision stamps.

#include <cstdint>
#include <vector>

#include "core/vector.h"
#include "platform/gdi.h"
#include "scene/object3d.h"
#include "scene/scene3d.h"
#include "scene/view3d.h"

class T_Displayer3D {
 public:
  virtual ~T_Displayer3D() = default;
  // Draws the scene through the view into the window. The cursor (panel coordinates) is
  // passed along by the main window; neither driver reads it.
  virtual void Draw(T_Scene3D* scene, T_Viewport3DView* view, gdi::HWND window, gdi::POINT cursor) = 0;
};

// The material an object is shaded with, as a render shades it: its own, or the scene's
// default material 0 when it is on that material or its index is out of range (the scene's
// GetObjectMaterial gives null for both). Null only for a missing object.
const T_Material* Displayer_ObjectMaterial(const T_Scene3D* scene, int objectIndex);

// Longest header label: the longest style name with all three suffixes.
inline constexpr int kHeaderLabelCapacity = 64;

// Zone 0's text into out (kHeaderLabelCapacity units): the view type's label.
char16_t* Displayer_ViewLabel(const T_Viewport3DView* view, char16_t* out);
// Zone 1's text into out (kHeaderLabelCapacity units): the shade style's label followed by
// " | Normal", " | Shaded" and " | Wireframe" for the display flags that are set.
char16_t* Displayer_StyleLabel(const T_Viewport3DView* view, char16_t* out);

// The three header labels: zone 0 the view label, zone 1 the style label, zone 2 the
// driver's name; each with its zone's rectangle and colour (as a COLORREF).
struct T_HeaderLabel {
  char16_t Text[kHeaderLabelCapacity];
  gdi::RECT Rect;
  gdi::COLORREF Color;
};
void Displayer_HeaderLabels(const T_Viewport3DView* view, const char16_t* driverName, T_HeaderLabel out[3]);

// The frame: four bands 4 pixels wide along the inside of r's edges (left, right, top,
// bottom), each spanning r's full length.
void Displayer_FrameBands(const gdi::RECT& r, gdi::RECT out[4]);

// The axis tripod in the panel's bottom-left corner: one segment per world axis (x, y, z)
// from (50, H - 50) to (50 + 50 a.x, H - 50 - 50 a.y), a = the axis in camera space scaled
// by 0.8; coordinates truncated toward zero (as the drivers draw them).
struct T_TripodSegment {
  gdi::POINT From;
  gdi::POINT To;
};
void Displayer_Tripod(const T_Viewport3DView* view, T_TripodSegment out[3]);

// One object's cached drawing data, built from the object's revision stamp.
struct T_CacheSlot {
  bool Built = false;  // built for `Stamp` (possibly empty: an object that gives no mesh)
  uint64_t Stamp = 0;
};

// Brings a cache of per-object entries in line with the scene, the protocol both drivers
// share: entries beyond the object count are released and dropped, a shorter list grows
// with empty entries, an entry whose stamp matches its object is kept, and any other is
// released and rebuilt. Entry derives from T_CacheSlot; release(entry) empties it and
// build(entry, object) fills it. Returns the number of entries built.
template <class Entry, class Release, class Build>
int Displayer_SyncCache(std::vector<Entry>& cache, const T_Scene3D* scene, Release release, Build build) {
  const size_t n = scene != nullptr ? static_cast<size_t>(scene->GetObjectCount()) : 0;
  for (size_t i = n; i < cache.size(); ++i) release(cache[i]);
  cache.resize(n);
  int built = 0;
  for (size_t i = 0; i < n; ++i) {
    Entry& entry = cache[i];
    const T_Object3D* object = scene->GetObject(static_cast<int>(i));
    if (object == nullptr) {
      release(entry);
      continue;
    }
    if (entry.Built && entry.Stamp == object->Revision) continue;
    release(entry);
    build(entry, *object);
    entry.Built = true;
    entry.Stamp = object->Revision;
    ++built;
  }
  return built;
}
