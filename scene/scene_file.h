#pragma once
// Scene files (".lndrs"): T_Scene3D::SaveToFile and T_Scene3D::LoadFromFile (scene_file.cpp)
// write and read the chunked image of chunk_file.h. Files are exchanged with the 32-bit
// Windows program, so every field is little-endian at a fixed offset, names and paths are
// UTF-16, counts and sizes 32-bit, and the camera state is stored field by field.
//
// Loading is all or nothing: the file is decoded into a scene of its own and only swapped in
// once every chunk has been read, so a refused file or a lack of memory leaves the scene as
// it was.

#include <cstdint>

// The file's own code of a view type, and back. Any other value, negative ones included,
// gives the perspective view (code 0).
int32_t SceneFile_ViewCode(int32_t viewType);
int32_t SceneFile_ViewType(int32_t viewCode);

// Material and texture indices stored beyond their chunk count plus this are skipped, so a
// hostile index cannot size a list.
inline constexpr int32_t kSceneFileIndexSlack = 4096;
