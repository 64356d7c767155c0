#pragma once
// Scene building and picture saving shared by the programs that render with Lunedra.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/picture.h"
#include "render/render_manager.h"
#include "scene/material.h"
#include "scene/scene3d.h"

// Adds `object` at `position`, turned by `rotation` (degrees), on a material of its own:
// a new material whose parameters `edit` sets.
template <class Edit>
void AddWithMaterial(T_Scene3D* scene, T_Object3D* object, T_Vector3f position, T_Vector3f rotation,
                     Edit edit) {
  object->SetPosition(position);
  object->SetRotation(rotation);
  T_Material* material = nullptr;
  const int index = scene->AddMaterial(&material);
  T_MaterialParams params;
  material->GetParams(&params);
  edit(params);
  material->SetParams(&params);
  scene->AddObject(object, index);
}

// Writes the manager's last image as a PNG of display colours; false when a row is missing or
// the file cannot be written.
inline bool SaveRenderPng(const T_RenderManager& manager, const std::string& path) {
  const int width = manager.GetImageWidth();
  const int height = manager.GetImageHeight();
  std::vector<T_Vector4f> row(static_cast<size_t>(width));
  std::vector<uint32_t> words;
  words.reserve(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y) {
    if (manager.GetImageRow(row.data(), y, 0, 0) == nullptr) return false;
    for (const T_Vector4f& c : row) words.push_back(RenderManager_DisplayWord(c));
  }
  const std::u16string path16(path.begin(), path.end());
  return picture::EncodeFile(path16, picture::Format::Png, uint32_t(width), uint32_t(height), words.data());
}
