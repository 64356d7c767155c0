#pragma once
// The scene's references to files outside it: the scene's own file name and the table of
// texture pictures that materials name by index. Indices are stable for the life of the
// table: entry 0 always means "no texture", entries are only appended, and two entries that
// name the same file share one loaded picture through an alias instead of being merged.
//
// Full paths are absolute and lexically normal, compared exactly (file names are
// case-sensitive); a path whose full path cannot be formed (empty, not valid UTF-16, or the
// current folder not valid UTF-8) matches no path. Paths written on Windows keep their
// backslashes and are tried with '/' when the picture is loaded.
//
// Only SampleTexture runs on the render workers; every other operation belongs to the
// interface thread, and the table must not change while a render runs.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/image_buffer.h"
#include "core/vector.h"

// Longest path or file name in code units, without the terminator.
inline constexpr size_t kAssetMaxPathLength = 32767;
// Gamma x 10000 reported where there is no picture.
inline constexpr int32_t kAssetDefaultGamma = 22000;

struct T_ImageDestroyer {
  void operator()(T_ImageBuffer* image) const { Image_Destroy(image); }
};

// One texture file and its picture.
struct T_TextureAsset {
  std::u16string Path;      // as given
  std::u16string FullPath;  // "" when it cannot be formed; only for comparisons
  std::unique_ptr<T_ImageBuffer, T_ImageDestroyer> Image;  // null when the file was not loaded
  int32_t Gamma = 0;                                       // gamma x 10000 the picture was asked for
};

struct T_AssetEntry {
  std::unique_ptr<T_TextureAsset> Record;  // the texture this entry holds, or null
  uint32_t Alias = 0;                      // without a record: the entry it stands for; 0 none
};

class T_AssetTable {
 public:
  // File name "Untitled.lndrs" and one empty entry.
  T_AssetTable();
  T_AssetTable(const T_AssetTable&) = delete;
  T_AssetTable& operator=(const T_AssetTable&) = delete;

  // 1, or 0 with nothing changed for a null or over-long name.
  int SetFileName(const char16_t* name);
  const std::u16string& GetFileName() const { return FileName; }
  const std::u16string& GetFullFileName() const { return FullFileName; }

  // Number of entries, entry 0 included.
  int GetTextureCount() const;
  // The first entry that resolves to a record of the same file, else a new entry holding
  // the file (loaded now; without a picture when it cannot be). 0 for a null or over-long
  // path.
  int AddTexture(const char16_t* path, int32_t gamma);
  // A new empty entry (for readers that must rebuild stored indices one by one); its index.
  int AppendEntry();
  // Points an existing entry at another file: an alias when another entry already holds
  // it, else the entry's own record (reloaded unless the path is unchanged and its picture
  // had loaded). -1 for index 0, an index out of range, a null or an over-long path; else 0.
  int SetTexturePath(int index, const char16_t* path, int32_t gamma);
  // Makes `index` stand for whatever `target` resolves to, releasing its own record;
  // target 0 empties the entry. Returns the entry now stood for, 0 when nothing changed
  // for lack of one.
  int MakeAlias(int index, int target);
  // Points every alias whose chain ends at a record straight at that record's entry.
  void RelinkAliases();
  // The entry that holds the record `index` stands for, or 0.
  int ResolveIndex(int index) const;

  // Of the resolved record: "" when there is none.
  std::u16string GetTexturePath(int index) const;
  std::u16string GetTextureFullPath(int index) const;
  // Gamma x 10000 tagged on the resolved record's picture; 22000 without a picture.
  int GetTextureGamma(int index) const;
  // Gamma x 10000 the resolved record was asked for (what a scene file stores); 22000
  // without a record.
  int GetTextureRequestedGamma(int index) const;

  // Linear RGBA of the resolved picture at (u, v), nearest texel, repeating on both axes;
  // (0, 0, 0, 1) without a picture. Read-only: safe on any number of threads.
  void SampleTexture(int index, T_Vector4f* out, float u, float v) const;
  // A width x height preview for thumbnails, colour raised to 1 / the record's gamma, row i
  // at v = (i + 0.5) / height. 1, or 0 with the pixels zeroed when there is no picture.
  int BakeTexture(int index, int width, int height, T_Vector4f* out) const;

  // 1 when both paths have the same full path, else 0.
  static int SamePath(const char16_t* a, const char16_t* b);

 private:
  const T_TextureAsset* ResolvedRecord(int index) const;
  uint32_t Resolve(uint32_t index) const;
  // The first entry from 1 up that resolves to a record of this full path, or 0.
  uint32_t FindFullPath(const std::u16string& fullPath) const;

  std::u16string FileName;
  std::u16string FullFileName;
  std::vector<T_AssetEntry> Entries;
};
