/*
 * Adds forty objects in index order: the index modulo nine picks the kind, and the index modulo
 * eight and over eight pick the grid cell.
 */
#pragma once
// The viewport benchmarks' scene (a): 40 primitives of every kind on a grid, each geometry
// object with a material of its own.

#include "scene/plane_light.h"
#include "scene/prim_cone.h"
#include "scene/prim_flat.h"
#include "scene/prim_round.h"
#include "scene/scene3d.h"

inline void AddPrimitives(T_Scene3D* scene) {
  for (int i = 0; i < 40; ++i) {
    T_Object3D* object = nullptr;
    // 0..39 holds residues 0..3 five times and 4..8 four times, so there are five each of the
    // first four kinds and four each of the rest.
    switch (i % 9) {
      case 0: object = new T_GeomPlane(12.0f, 12.0f); break;
      case 1: object = new T_GeomBox(8.0f, 8.0f, 8.0f, 8.0f, 8.0f); break;
      case 2: object = new T_GeomPyramid(8.0f, 8.0f, 2.0f, 2.0f, 8.0f); break;
      case 3: object = new T_GeomCircle(6.0f, 32); break;
      case 4: object = new T_GeomSphere(5.0f, 32); break;
      case 5: object = new T_GeomTorus(5.0f, 1.5f, 0.0f, 32, 16); break;
      case 6: object = new T_GeomCone(5.0f, 0.0f, 10.0f, 32); break;
      case 7: object = new T_GeomCylinder(4.0f, 4.0f, 10.0f, 32); break;
      default: object = new T_LightPlane(10.0f, 10.0f); break;
    }
    // Eight columns at x = -49..49 and five rows at y = -28..28, 14 apart; i = 12 sits at (7,
    // -14).
    object->SetPosition(
        {static_cast<float>(i % 8) * 14.0f - 49.0f, static_cast<float>(i / 8) * 14.0f - 28.0f, 0.0f});
    scene->AddObject(object, object->GetTypeId() & TYPECAT_LIGHT ? 0 : scene->AddMaterial());
  }
}
