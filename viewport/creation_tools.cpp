/*
 * Implements the creation tools' click-and-drag steps. OnClick compares each click count with the
 * tool's ClickSteps table to create, guard, shape or finish the object, while each OnDrag override
 * resizes it for the current click count. The base keeps only the pointer Created and looks it up
 * by identity in the scene each time it is used, so an object removed elsewhere is dropped rather
 * than touched. Sizes come in double from ground points and mouse positions and reach the object
 * through StoreFloat.
 */
#include "viewport/creation_tools.h"

#include <cfloat>
#include <cmath>

#include "scene/plane_light.h"
#include "scene/prim_cone.h"
#include "scene/prim_flat.h"
#include "scene/prim_round.h"
#include "scene/scene3d.h"

namespace {

// Sizes are worked out in double and stored as float. A value that is not finite (a view
// that could not be inverted) is not stored at all; a finite one beyond float's range is
// clamped first, since converting it would be undefined.
template <class Setter> void StoreFloat(double value, Setter&& set) {
  if (!std::isfinite(value)) return;
  if (value > FLT_MAX) value = FLT_MAX;
  if (value < -FLT_MAX) value = -FLT_MAX;
  set(static_cast<float>(value));
}

}  // namespace

// ---- T_Tool_Create_Base ----

int T_Tool_Create_Base::FindObject() const {
  const T_Scene3D* scene = GetScene();
  if (Created == nullptr || scene == nullptr) return -1;
  // The match is by pointer identity, so another object now sitting at the old index is never
  // taken for ours.
  for (int i = scene->GetObjectCount() - 1; i >= 0; --i) {
    if (scene->GetObject(i) == Created) return i;
  }
  return -1;
}

T_Object3D* T_Tool_Create_Base::Object() {
  // Once the object has left the scene the pointer is cleared, so later calls return null at once
  // without searching again.
  if (Created != nullptr && FindObject() < 0) Created = nullptr;
  return Created;
}

bool T_Tool_Create_Base::IsIdle() const { return FindObject() < 0; }

void T_Tool_Create_Base::AttachObject(T_Object3D* object) {
  Created = object;
  T_Scene3D* scene = GetScene();
  if (object == nullptr || scene == nullptr) return;
  // Each created object gets a fresh material of its own; the index returned by AddObject is what
  // gets selected.
  const int material = scene->AddMaterial();
  scene->SetSelected(scene->AddObject(object, material));
}

void T_Tool_Create_Base::DeleteObject() {
  T_Scene3D* scene = GetScene();
  const int index = FindObject();
  Created = nullptr;
  if (index < 0) return;
  // The scene deletes only its selected object: select ours, delete it, and give the
  // selection back to whatever else was selected (one lower when it came after ours).
  const int selected = scene->GetSelected();
  scene->SetSelected(index);
  scene->DeleteSelected();
  // With no earlier selection (-1), or when ours was the selected one, nothing is reselected. For
  // example, with ours at 2 and 5 selected, 4 is selected afterwards.
  if (selected >= 0 && selected != index) scene->SetSelected(selected > index ? selected - 1 : selected);
}

int T_Tool_Create_Base::OnCancel() {
  DeleteObject();
  return GetClickCount();
}

int T_Tool_Create_Base::OnClick(int clickCount) {
  const ClickSteps steps = GetClickSteps();
  // The order of tests matters: create and finish win first. Guard runs for any count in the guard
  // range, and the shape step runs only when the guard found the object. For the pyramid
  // {1,2,4,4,5}: 1 creates, 2 and 3 only guard, 4 guards then shapes, 5 finishes. Guard fields of
  // 0 give the range 0..0, which no click reaches because counts start at 1.
  if (clickCount == steps.create) {
    Create();
  } else if (clickCount == steps.finish) {
    Finish();
  } else if (clickCount >= steps.firstGuard && clickCount <= steps.lastGuard && !Guard() &&
             clickCount == steps.shape) {
    OnShapeStep(Object());
  }
  return GetClickCount();
}

void T_Tool_Create_Base::Create() {
  if (GetScene() == nullptr) return;  // nowhere to put it: nothing is made
  T_Object3D* object = MakeObject();
  object->SetName(GetObjectName());
  const T_Vector3d g = GetGroundPoint();
  // The object starts on the ground plane (z = 0) under the press point; later drag steps move and
  // resize it from there.
  object->SetPosition({static_cast<float>(g.x), static_cast<float>(g.y), 0.0f});
  AttachObject(object);
}

void T_Tool_Create_Base::Finish() {
  // Created is cleared before Reset, so the object stays in the scene and IsIdle turns true.
  Created = nullptr;
  Reset();
}

bool T_Tool_Create_Base::Guard() {
  // True makes OnClick skip the shape step, because Reset has already run for a missing object.
  if (Object() != nullptr) return false;
  Reset();
  return true;
}

T_Tool_Create_Base::BaseRect T_Tool_Create_Base::GetBaseRect() const {
  const T_Vector3d g = GetGroundPoint();
  const T_Vector3d d = GetDownGroundPoint();
  // The two ground points span the rectangle whichever way the drag went: a last click at (1,2)
  // and a cursor at (4,0) give width 3, length 2 and centre (2.5,1).
  return {std::fabs(g.x - d.x), std::fabs(g.y - d.y), (g.x + d.x) * 0.5, (g.y + d.y) * 0.5};
}

double T_Tool_Create_Base::GetWorldPerPixel() const {
  // The view height GetViewHeightAt gives at the last click's distance, divided by the viewport's
  // pixel height. A height of 10 over 500 pixels gives 0.02 world units per pixel.
  return GetViewHeightAt(GetDownDistance()) / GetViewportSize().y;
}

double T_Tool_Create_Base::GetDragHeight() const {
  // Moving the mouse up makes screen y smaller, so the height is positive. Moving 50 pixels up at
  // 0.02 units per pixel gives a height of 1.0.
  return GetViewHeightAt(GetDownDistance()) * (GetDownMousePos().y - GetMousePos().y) / GetViewportSize().y;
}

double T_Tool_Create_Base::GetGroundRadius() const {
  const T_Vector3d g = GetGroundPoint();
  const T_Vector3d d = GetDownGroundPoint();
  // The straight distance from the last click's ground point to the cursor's ground point.
  return Vector3d_Distance(&g, &d);
}

void T_Tool_Create_Base::PlaceAt(T_Object3D* object, const BaseRect& rect) {
  // Ground points are clamped to ±1e10, so the centre is finite and within float's range.
  object->SetPosition({static_cast<float>(rect.x), static_cast<float>(rect.y), 0.0f});
}

// ---- Plane and plane light: a rectangle from the last click to the cursor ----

namespace {

template <class Flat> void SizeFlat(Flat* flat, double width, double length) {
  StoreFloat(width, [&](float v) { flat->SetWidth(v); });
  StoreFloat(length, [&](float v) { flat->SetLength(v); });
}

}  // namespace

T_Object3D* T_Tool_CreatePlane::MakeObject() const { return new T_GeomPlane(0.0f, 0.0f); }

int T_Tool_CreatePlane::OnDrag(int clickCount) {
  auto* plane = static_cast<T_GeomPlane*>(Object());
  if (plane == nullptr) return GetClickCount();
  // Only moves after the first release resize the plane; the click counted 3 finishes it through
  // OnClick.
  if (clickCount == 2) {
    const BaseRect rect = GetBaseRect();
    SizeFlat(plane, rect.width, rect.length);
    PlaceAt(plane, rect);
  }
  return GetClickCount();
}

// ---- Box and pyramid ----

namespace {

// The base-rectangle step of the box and the pyramid; the pyramid's top follows the bottom
// until its own step shapes it.
void DragPyramidBase(T_GeomPyramid_Base* shape, double width, double length, bool topFollows) {
  // Each dimension goes through its own StoreFloat, so a non-finite width leaves the width
  // unchanged while the length can still update.
  StoreFloat(width, [&](float v) {
    shape->SetWidth1(v);
    if (topFollows) shape->SetWidth2(v);
  });
  StoreFloat(length, [&](float v) {
    shape->SetLength1(v);
    if (topFollows) shape->SetLength2(v);
  });
}

}  // namespace

T_Object3D* T_Tool_CreateBox::MakeObject() const {
  auto* box = new T_GeomBox(0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  box->SetForceBox(1);
  return box;
}

int T_Tool_CreateBox::OnDrag(int clickCount) {
  auto* box = static_cast<T_GeomBox*>(Object());
  if (box == nullptr) return GetClickCount();
  if (clickCount == 2) {
    const BaseRect rect = GetBaseRect();
    // The box's top sizes are not touched by this step.
    DragPyramidBase(box, rect.width, rect.length, false);
    PlaceAt(box, rect);
  } else if (clickCount == 3) {
    StoreFloat(GetDragHeight(), [&](float v) { box->SetHeight(v); });
  }
  return GetClickCount();
}

T_Object3D* T_Tool_CreatePyramid::MakeObject() const {
  auto* pyramid = new T_GeomPyramid(0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  pyramid->SetForceBox(1);  // a box until its top is shaped
  return pyramid;
}

void T_Tool_CreatePyramid::OnShapeStep(T_Object3D* object) {
  static_cast<T_GeomPyramid*>(object)->SetForceBox(0);
}

int T_Tool_CreatePyramid::OnDrag(int clickCount) {
  auto* pyramid = static_cast<T_GeomPyramid*>(Object());
  if (pyramid == nullptr) return GetClickCount();
  if (clickCount == 2) {
    const BaseRect rect = GetBaseRect();
    // The top copies the base, so the pyramid still looks like a box until the shape step at click
    // 4.
    DragPyramidBase(pyramid, rect.width, rect.length, true);
    PlaceAt(pyramid, rect);
  } else if (clickCount == 3) {
    StoreFloat(GetDragHeight(), [&](float v) { pyramid->SetHeight(v); });
  } else if (clickCount == 4) {
    const double k = GetWorldPerPixel();
    const T_Vector2d m = GetMousePos();
    const T_Vector2d dm = GetDownMousePos();
    // Moving left narrows the top and moving up lengthens it. With a bottom width of 4 and a move
    // 100 pixels left at 0.02 units per pixel, the top width is 4 − 2 = 2.
    StoreFloat(pyramid->GetWidth1() - (dm.x - m.x) * k, [&](float v) { pyramid->SetWidth2(v); });
    StoreFloat(pyramid->GetLength1() + (dm.y - m.y) * k, [&](float v) { pyramid->SetLength2(v); });
  }
  return GetClickCount();
}

// ---- Circle and sphere: made where the first click is released ----

T_Object3D* T_Tool_CreateCircle::MakeObject() const { return new T_GeomCircle(0.0f, 32); }

int T_Tool_CreateCircle::OnDrag(int clickCount) {
  auto* circle = static_cast<T_GeomCircle*>(Object());
  // The circle only exists from click 2, so the radius follows the cursor's ground distance from
  // that click until click 3.
  if (circle != nullptr && clickCount == 2)
    StoreFloat(GetGroundRadius(), [&](float v) { circle->SetRadius(v); });
  return GetClickCount();
}

T_Object3D* T_Tool_CreateSphere::MakeObject() const { return new T_GeomSphere(0.0f, 32); }

int T_Tool_CreateSphere::OnDrag(int clickCount) {
  auto* sphere = static_cast<T_GeomSphere*>(Object());
  if (sphere != nullptr && clickCount == 2)
    StoreFloat(GetGroundRadius(), [&](float v) { sphere->SetRadius(v); });
  return GetClickCount();
}

// ---- Cylinder and cone ----

T_Object3D* T_Tool_CreateCylinder::MakeObject() const {
  auto* cylinder = new T_GeomCylinder(0.0f, 0.0f, 0.0f, 32);
  cylinder->SetForceCylinder(1);
  return cylinder;
}

int T_Tool_CreateCylinder::OnDrag(int clickCount) {
  auto* cylinder = static_cast<T_GeomCylinder*>(Object());
  if (cylinder == nullptr) return GetClickCount();
  // Click counts are exclusive, so the two separate tests act like an else-if.
  if (clickCount == 2) StoreFloat(GetGroundRadius(), [&](float v) { cylinder->SetRadius1(v); });
  if (clickCount == 3) StoreFloat(GetDragHeight(), [&](float v) { cylinder->SetHeight(v); });
  return GetClickCount();
}

T_Object3D* T_Tool_CreateCone::MakeObject() const {
  auto* cone = new T_GeomCone(0.0f, 0.0f, 0.0f, 32);
  cone->SetForceCylinder(1);  // a cylinder until its top radius is shaped
  return cone;
}

void T_Tool_CreateCone::OnShapeStep(T_Object3D* object) {
  static_cast<T_GeomCone*>(object)->SetForceCylinder(0);
}

int T_Tool_CreateCone::OnDrag(int clickCount) {
  auto* cone = static_cast<T_GeomCone*>(Object());
  if (cone == nullptr) return GetClickCount();
  if (clickCount == 2) {
    // Both radii take the same value, so the cone is drawn as an even cylinder until its top step.
    StoreFloat(GetGroundRadius(), [&](float v) {
      cone->SetRadius1(v);
      cone->SetRadius2(v);
    });
  } else if (clickCount == 3) {
    StoreFloat(GetDragHeight(), [&](float v) { cone->SetHeight(v); });
  } else if (clickCount == 4) {
    const double dy = GetDownMousePos().y - GetMousePos().y;
    // The top radius grows as the cursor rises. A bottom radius of 2 and a move 50 pixels up at
    // 0.02 units per pixel give 3.
    StoreFloat(cone->GetRadius1() + dy * GetWorldPerPixel(), [&](float v) { cone->SetRadius2(v); });
  }
  return GetClickCount();
}

// ---- Torus ----

T_Object3D* T_Tool_CreateTorus::MakeObject() const { return new T_GeomTorus(0.0f, 5.0f, 0.0f, 48, 24); }

int T_Tool_CreateTorus::OnDrag(int clickCount) {
  auto* torus = static_cast<T_GeomTorus*>(Object());
  if (torus == nullptr) return GetClickCount();
  if (clickCount == 2) {
    StoreFloat(GetGroundRadius(), [&](float v) { torus->SetRadius1(v); });
  } else if (clickCount == 3) {
    // The tube radius: how far the cursor is from the ring through the last click.
    T_Vector3f p;
    torus->GetPosition(&p);
    const T_Vector3d position{p.x, p.y, p.z};
    const T_Vector3d g = GetGroundPoint();
    const T_Vector3d d = GetDownGroundPoint();
    // Because of fabs, the cursor inside or outside the ring gives the same tube. With the centre
    // at the origin and the last click 5 away, a cursor 6.5 away or 3.5 away both give 1.5.
    const double tube = std::fabs(Vector3d_Distance(&position, &d) - Vector3d_Distance(&position, &g));
    StoreFloat(tube, [&](float v) { torus->SetRadius2(v); });
  }
  return GetClickCount();
}

T_Object3D* T_Tool_CreateLightPlane::MakeObject() const { return new T_LightPlane(0.0f, 0.0f); }

int T_Tool_CreateLightPlane::OnDrag(int clickCount) {
  auto* light = static_cast<T_LightPlane*>(Object());
  if (light == nullptr) return GetClickCount();
  // Sized and centred exactly like the plane tool, from the rectangle between the last click and
  // the cursor.
  if (clickCount == 2) {
    const BaseRect rect = GetBaseRect();
    SizeFlat(light, rect.width, rect.length);
    PlaceAt(light, rect);
  }
  return GetClickCount();
}
