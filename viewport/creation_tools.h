#pragma once
// The nine creation tools: mouse tools that build a plane, box, pyramid, circle, cylinder,
// cone, sphere, torus or plane light from clicks and drags on the ground plane. One click
// places the object (it is added to the scene at once, with a material of its own, and
// selected, so the property windows follow it while it grows), the following moves size it
// and a last click lets it go.
//
// Click counts (see T_MouseTool): 1 the first press, 2 its release, 3, 4, 5 the following
// releases. A tool only ever deletes the object it made, found by identity in the scene,
// and drops an object that has left the scene some other way without touching it.

#include <cstdint>

#include "scene/object3d.h"
#include "viewport/mouse_tool.h"

class T_Tool_Create_Base : public T_MouseTool {
 public:
  explicit T_Tool_Create_Base(T_Scene3D* scene) : T_MouseTool(scene) {}

  // Deletes the object being made, if any, and forgets it; returns the click count.
  int OnCancel() override;
  // TYPECAT_GEOMETRY or TYPECAT_LIGHT: the category of the objects the tool makes.
  virtual uint32_t GetToolKind() const = 0;

  // Makes `object` the one being created; a non-null object gets a new default material,
  // is added to the scene with it and selected. Null forgets the current object and leaves
  // it in the scene.
  void AttachObject(T_Object3D* object);
  // True when no object is being created (or it has left the scene).
  bool IsIdle() const;
  // Removes the object being made from the scene and forgets it; the click count stays, so
  // the next guard or finish step brings the tool back to idle. Another selected object
  // stays selected.
  void DeleteObject();

 protected:
  // The object being created, or null, also when it is no longer in the scene (it is then
  // forgotten).
  T_Object3D* Object();
  // Construct-time steps: name, placed at the ground point, attached.
  void Create(T_Object3D* object, const char16_t* name);
  // Lets the object go (it stays in the scene, selected) and resets the tool.
  void Finish();
  // Resets the tool when its object was dropped; true when it did.
  bool Guard();

  // Drag arithmetic over the current and the last click's records.
  struct BaseRect {
    double width, length, x, y;
  };
  BaseRect GetBaseRect() const;
  double GetDragHeight() const;      // H × (dm.y − m.y) / vh
  double GetWorldPerPixel() const;   // H / vh
  double GetGroundRadius() const;    // |g − d|
  // Places `object` at the base rectangle's centre on the ground.
  static void PlaceAt(T_Object3D* object, const BaseRect& rect);

 private:
  // The scene index of `Created`, or -1 when it is no longer there.
  int FindObject() const;

  T_Object3D* Created = nullptr;
};

class T_Tool_Create_Geometry_Base : public T_Tool_Create_Base {
 public:
  using T_Tool_Create_Base::T_Tool_Create_Base;
  uint32_t GetToolKind() const override { return TYPECAT_GEOMETRY; }
};

class T_Tool_Create_Light_Base : public T_Tool_Create_Base {
 public:
  using T_Tool_Create_Base::T_Tool_Create_Base;
  uint32_t GetToolKind() const override { return TYPECAT_LIGHT; }
};

class T_Tool_CreatePlane : public T_Tool_Create_Geometry_Base {
 public:
  using T_Tool_Create_Geometry_Base::T_Tool_Create_Geometry_Base;
  int OnClick(int clickCount) override;
  int OnDrag(int clickCount) override;
};

class T_Tool_CreateBox : public T_Tool_Create_Geometry_Base {
 public:
  using T_Tool_Create_Geometry_Base::T_Tool_Create_Geometry_Base;
  int OnClick(int clickCount) override;
  int OnDrag(int clickCount) override;
};

class T_Tool_CreatePyramid : public T_Tool_Create_Geometry_Base {
 public:
  using T_Tool_Create_Geometry_Base::T_Tool_Create_Geometry_Base;
  int OnClick(int clickCount) override;
  int OnDrag(int clickCount) override;
};

class T_Tool_CreateCircle : public T_Tool_Create_Geometry_Base {
 public:
  using T_Tool_Create_Geometry_Base::T_Tool_Create_Geometry_Base;
  int OnClick(int clickCount) override;
  int OnDrag(int clickCount) override;
};

class T_Tool_CreateCylinder : public T_Tool_Create_Geometry_Base {
 public:
  using T_Tool_Create_Geometry_Base::T_Tool_Create_Geometry_Base;
  int OnClick(int clickCount) override;
  int OnDrag(int clickCount) override;
};

class T_Tool_CreateCone : public T_Tool_Create_Geometry_Base {
 public:
  using T_Tool_Create_Geometry_Base::T_Tool_Create_Geometry_Base;
  int OnClick(int clickCount) override;
  int OnDrag(int clickCount) override;
};

class T_Tool_CreateSphere : public T_Tool_Create_Geometry_Base {
 public:
  using T_Tool_Create_Geometry_Base::T_Tool_Create_Geometry_Base;
  int OnClick(int clickCount) override;
  int OnDrag(int clickCount) override;
};

class T_Tool_CreateTorus : public T_Tool_Create_Geometry_Base {
 public:
  using T_Tool_Create_Geometry_Base::T_Tool_Create_Geometry_Base;
  int OnClick(int clickCount) override;
  int OnDrag(int clickCount) override;
};

class T_Tool_CreateLightPlane : public T_Tool_Create_Light_Base {
 public:
  using T_Tool_Create_Light_Base::T_Tool_Create_Light_Base;
  int OnClick(int clickCount) override;
  int OnDrag(int clickCount) override;
};
