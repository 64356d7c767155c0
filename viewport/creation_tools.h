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

  // The click steps of the tool's table (ClickSteps); returns the click count.
  int OnClick(int clickCount) override;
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
  // The object being created while it is in the scene, else null.
  T_Object3D* GetCreatedObject() const { return IsIdle() ? nullptr : Created; }
  // Removes the object being made from the scene and forgets it; the click count stays, so
  // the next guard or finish step brings the tool back to idle. Another selected object
  // stays selected.
  void DeleteObject();

 protected:
  // Which click makes the object, which clicks only check that it is still there (guard
  // steps: without it the tool resets), which one turns the shape it was made as into its
  // own (the pyramid's and the cone's top), and which one lets it go. 0: no such click.
  struct ClickSteps {
    int create;
    int firstGuard, lastGuard;
    int shape;
    int finish;
  };
  virtual ClickSteps GetClickSteps() const = 0;
  // A new object of the tool's kind with its starting sizes, and its name.
  virtual T_Object3D* MakeObject() const = 0;
  virtual const char16_t* GetObjectName() const = 0;
  // The shape step, after its guard found the object there.
  virtual void OnShapeStep(T_Object3D*) {}

  // The object being created, or null, also when it is no longer in the scene (it is then
  // forgotten).
  T_Object3D* Object();

  // Drag arithmetic over the current and the last click's records.
  struct BaseRect {
    double width, length, x, y;
  };
  BaseRect GetBaseRect() const;
  double GetDragHeight() const;     // H × (dm.y − m.y) / vh
  double GetWorldPerPixel() const;  // H / vh
  double GetGroundRadius() const;   // |g − d|
  // Places `object` at the base rectangle's centre on the ground.
  static void PlaceAt(T_Object3D* object, const BaseRect& rect);

 private:
  // The scene index of `Created`, or -1 when it is no longer there.
  int FindObject() const;
  // Construct-time steps: named, placed at the ground point, attached.
  void Create();
  // Lets the object go (it stays in the scene, selected) and resets the tool.
  void Finish();
  // Resets the tool when its object was dropped; true when it did.
  bool Guard();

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

// Click steps: {create, first guard, last guard, shape, finish}.
class T_Tool_CreatePlane : public T_Tool_Create_Geometry_Base {
 public:
  using T_Tool_Create_Geometry_Base::T_Tool_Create_Geometry_Base;
  int OnDrag(int clickCount) override;

 protected:
  ClickSteps GetClickSteps() const override { return {1, 0, 0, 0, 3}; }
  T_Object3D* MakeObject() const override;
  const char16_t* GetObjectName() const override { return u"Plane"; }
};

class T_Tool_CreateBox : public T_Tool_Create_Geometry_Base {
 public:
  using T_Tool_Create_Geometry_Base::T_Tool_Create_Geometry_Base;
  int OnDrag(int clickCount) override;

 protected:
  ClickSteps GetClickSteps() const override { return {1, 2, 3, 0, 4}; }
  T_Object3D* MakeObject() const override;
  const char16_t* GetObjectName() const override { return u"Box"; }
};

class T_Tool_CreatePyramid : public T_Tool_Create_Geometry_Base {
 public:
  using T_Tool_Create_Geometry_Base::T_Tool_Create_Geometry_Base;
  int OnDrag(int clickCount) override;

 protected:
  ClickSteps GetClickSteps() const override { return {1, 2, 4, 4, 5}; }
  T_Object3D* MakeObject() const override;
  const char16_t* GetObjectName() const override { return u"Pyramid"; }
  void OnShapeStep(T_Object3D* object) override;
};

class T_Tool_CreateCircle : public T_Tool_Create_Geometry_Base {
 public:
  using T_Tool_Create_Geometry_Base::T_Tool_Create_Geometry_Base;
  int OnDrag(int clickCount) override;

 protected:
  ClickSteps GetClickSteps() const override { return {2, 0, 0, 0, 3}; }
  T_Object3D* MakeObject() const override;
  const char16_t* GetObjectName() const override { return u"Circle"; }
};

class T_Tool_CreateCylinder : public T_Tool_Create_Geometry_Base {
 public:
  using T_Tool_Create_Geometry_Base::T_Tool_Create_Geometry_Base;
  int OnDrag(int clickCount) override;

 protected:
  ClickSteps GetClickSteps() const override { return {1, 2, 3, 0, 4}; }
  T_Object3D* MakeObject() const override;
  const char16_t* GetObjectName() const override { return u"Cylinder"; }
};

class T_Tool_CreateCone : public T_Tool_Create_Geometry_Base {
 public:
  using T_Tool_Create_Geometry_Base::T_Tool_Create_Geometry_Base;
  int OnDrag(int clickCount) override;

 protected:
  ClickSteps GetClickSteps() const override { return {1, 2, 4, 4, 5}; }
  T_Object3D* MakeObject() const override;
  const char16_t* GetObjectName() const override { return u"Cone"; }
  void OnShapeStep(T_Object3D* object) override;
};

class T_Tool_CreateSphere : public T_Tool_Create_Geometry_Base {
 public:
  using T_Tool_Create_Geometry_Base::T_Tool_Create_Geometry_Base;
  int OnDrag(int clickCount) override;

 protected:
  ClickSteps GetClickSteps() const override { return {2, 0, 0, 0, 3}; }
  T_Object3D* MakeObject() const override;
  const char16_t* GetObjectName() const override { return u"Sphere"; }
};

class T_Tool_CreateTorus : public T_Tool_Create_Geometry_Base {
 public:
  using T_Tool_Create_Geometry_Base::T_Tool_Create_Geometry_Base;
  int OnDrag(int clickCount) override;

 protected:
  ClickSteps GetClickSteps() const override { return {1, 2, 3, 0, 4}; }
  T_Object3D* MakeObject() const override;
  const char16_t* GetObjectName() const override { return u"Torus"; }
};

class T_Tool_CreateLightPlane : public T_Tool_Create_Light_Base {
 public:
  using T_Tool_Create_Light_Base::T_Tool_Create_Light_Base;
  int OnDrag(int clickCount) override;

 protected:
  ClickSteps GetClickSteps() const override { return {1, 0, 0, 0, 3}; }
  T_Object3D* MakeObject() const override;
  const char16_t* GetObjectName() const override { return u"PlaneLight"; }
};
