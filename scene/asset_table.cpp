/*
 * Keeps a table of texture entries, each either holding a record (the path as given, its absolute
 * normal form, the requested gamma and the loaded picture) or standing as an alias for another
 * entry's record. Entry 0 is made empty by the constructor, so any index that resolves to 0 means
 * no texture. Paths come in as UTF-16 and go through UTF-8 to be made absolute and normal, and
 * those full paths decide when two entries name one file: adding or repointing to a file already
 * held reuses or aliases the holder instead of loading it again. Every read goes through Resolve,
 * which follows aliases to the entry holding the record.
 */
#include "scene/asset_table.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace {

constexpr bool IsSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// UTF-16 to UTF-8; false on an unpaired surrogate.
bool ToUtf8(std::u16string_view text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (IsSurrogate(c)) {
      if (c > 0xDBFF || i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      // Example: 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
    }
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
    } else {
      // Lead byte, then six bits per continuation byte from the top down.
      const int extra = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
      const uint32_t lead = extra == 1 ? 0xC0 : extra == 2 ? 0xE0 : 0xF0;
      // Example: U+00E9 has extra 1, so the lead is 0xC0 | (0xE9 >> 6) = 0xC3 and the continuation
      // is 0x80 | 0x29 = 0xA9.
      out->push_back(static_cast<char>(lead | (c >> (6 * extra))));
      for (int k = extra - 1; k >= 0; --k) out->push_back(static_cast<char>(0x80 | ((c >> (6 * k)) & 0x3F)));
    }
  }
  return true;
}

// UTF-8 to UTF-16; false on anything malformed (the file system hands us bytes).
bool ToUtf16(std::string_view text, std::u16string* out) {
  out->clear();
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    const size_t extra = lead < 0x80             ? 0
                         : (lead & 0xE0) == 0xC0 ? 1
                         : (lead & 0xF0) == 0xE0 ? 2
                         : (lead & 0xF8) == 0xF0 ? 3
                                                 : 4;
    // Four means a lead byte no sequence starts with; the size test rejects a sequence that runs
    // past the end of the text.
    if (extra == 4 || text.size() - i <= extra) return false;
    // The mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    uint32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = c << 6 | (next & 0x3F);
    }
    constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    // The smallest-value test rejects overlong forms, such as C0 80 decoding to 0.
    if (c < kSmallest[extra] || c > 0x10FFFF || IsSurrogate(c)) return false;
    if (c >= 0x10000) {
      out->push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(c));
    }
    i += extra + 1;
  }
  return true;
}

// Absolute and lexically normal against the current folder, no case folding; "" when it
// cannot be formed.
std::u16string FullPathOf(std::u16string_view path) {
  std::string bytes;
  if (path.empty() || !ToUtf8(path, &bytes)) return {};
  std::error_code error;
  // The error_code form reports failure instead of throwing; lexically_normal then folds "." and
  // ".." by text alone, without asking the file system.
  const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(bytes), error);
  std::u16string full;
  if (error || !ToUtf16(absolute.lexically_normal().native(), &full)) return {};
  return full;
}

// A full path that could not be formed matches nothing, itself included.
bool FullPathsMatch(const std::u16string& a, const std::u16string& b) { return !a.empty() && a == b; }

// Nothing for a null or over-long path.
std::optional<std::u16string_view> PathArgument(const char16_t* path) {
  if (path == nullptr) return std::nullopt;
  const std::u16string_view view(path);
  if (view.size() > kAssetMaxPathLength) return std::nullopt;
  return view;
}

// A path written on Windows names the same file with '/' here.
T_ImageBuffer* LoadPicture(const std::u16string& path, int32_t gamma) {
  // The gamma is stored times 10000, so 22000 asks for an exponent of 2.2.
  const auto exponent = static_cast<float>(gamma / 10000.0);
  T_ImageBuffer* image = Image_LoadFile(path.c_str(), exponent);
  if (image == nullptr && path.find(u'\\') != std::u16string::npos) {
    std::u16string slashed = path;
    std::replace(slashed.begin(), slashed.end(), u'\\', u'/');
    image = Image_LoadFile(slashed.c_str(), exponent);
  }
  return image;
}

}  // namespace

T_AssetTable::T_AssetTable() {
  // A null or over-long name would leave both names empty; this one always fits.
  SetFileName(u"Untitled.lndrs");
  // Entry 0, the empty entry that every unresolved index falls back to.
  Entries.emplace_back();
}

int T_AssetTable::SetFileName(const char16_t* name) {
  const std::optional<std::u16string_view> view = PathArgument(name);
  // Returns 0 and keeps the previous names for a null or over-long name.
  if (!view) return 0;
  FileName.assign(*view);
  FullFileName = FullPathOf(*view);
  return 1;
}

int T_AssetTable::GetTextureCount() const { return static_cast<int>(Entries.size()); }

int T_AssetTable::AddTexture(const char16_t* path, int32_t gamma) {
  const std::optional<std::u16string_view> view = PathArgument(path);
  if (!view) return 0;
  std::u16string fullPath = FullPathOf(*view);
  // A file already in the table returns the first entry that resolves to it, possibly an alias; a
  // path whose full form cannot be made never matches and always adds an entry.
  if (const uint32_t holder = FindFullPath(fullPath)) return static_cast<int>(holder);
  auto record = std::make_unique<T_TextureAsset>();
  record->Path.assign(*view);
  record->FullPath = std::move(fullPath);
  record->Gamma = gamma;
  // The entry is added even when the picture fails to load; its Image then stays null.
  record->Image.reset(LoadPicture(record->Path, gamma));
  Entries.push_back({std::move(record), 0});
  return static_cast<int>(Entries.size() - 1);
}

int T_AssetTable::AppendEntry() {
  Entries.emplace_back();
  return static_cast<int>(Entries.size() - 1);
}

int T_AssetTable::SetTexturePath(int index, const char16_t* path, int32_t gamma) {
  const auto i = static_cast<uint32_t>(index);
  const std::optional<std::u16string_view> view = PathArgument(path);
  // The unsigned cast turns a negative index into one past the end, so it is rejected with the
  // others; entry 0 cannot be repointed.
  if (i == 0 || i >= Entries.size() || !view) return -1;
  std::u16string fullPath = FullPathOf(*view);
  const uint32_t holder = FindFullPath(fullPath);
  if (holder != 0 && holder != i) {
    MakeAlias(index, static_cast<int>(holder));
    return 0;
  }
  T_AssetEntry& entry = Entries[i];
  // An alias that already stands for this file keeps sharing its picture.
  if (holder == i && !entry.Record) return 0;
  if (!entry.Record) {
    entry.Record = std::make_unique<T_TextureAsset>();
    entry.Alias = 0;
  }
  T_TextureAsset& record = *entry.Record;
  // A different file drops the old picture so that it is loaded again below.
  if (!FullPathsMatch(record.FullPath, fullPath)) {
    record.Image.reset();
    record.Path.assign(*view);
    record.FullPath = std::move(fullPath);
  }
  // The same file, already loaded: keep its picture (and the gamma it was loaded with).
  if (record.Image) return 0;
  record.Gamma = gamma;
  // Also reached for the same file whose earlier load failed, retrying with the new gamma.
  record.Image.reset(LoadPicture(record.Path, gamma));
  return 0;
}

int T_AssetTable::MakeAlias(int index, int target) {
  const auto i = static_cast<uint32_t>(index);
  const auto t = static_cast<uint32_t>(target);
  // Negative indices fail here through the unsigned cast; entry 0 is never made an alias.
  if (t >= Entries.size() || i == 0 || i >= Entries.size()) return 0;
  const uint32_t stoodFor = Resolve(t);
  // Already standing for it (or both stand for nothing).
  if (Resolve(i) == stoodFor) return static_cast<int>(stoodFor);
  // A target other than 0 that stands for nothing is refused; target 0 instead detaches the entry,
  // dropping its record so it stands for nothing.
  if (t != 0 && stoodFor == 0) return 0;
  Entries[i].Record.reset();
  // The alias points straight at the holder, not at the target, so a chain made here is one step
  // long.
  Entries[i].Alias = stoodFor;
  return static_cast<int>(stoodFor);
}

void T_AssetTable::RelinkAliases() {
  for (uint32_t i = 1; i < Entries.size(); ++i) {
    if (Entries[i].Record) continue;
    // Shortens every alias to its holder; an entry that resolves to nothing keeps its old Alias.
    if (const uint32_t holder = Resolve(i)) Entries[i].Alias = holder;
  }
}

int T_AssetTable::ResolveIndex(int index) const {
  return static_cast<int>(Resolve(static_cast<uint32_t>(index)));
}

uint32_t T_AssetTable::Resolve(uint32_t index) const {
  const size_t count = Entries.size();
  if (index >= count) return 0;
  uint32_t current = index;
  // Aliases only ever point at entries that held a record, so chains end; the bound keeps
  // a render from hanging should one not.
  for (size_t step = 0; step < count; ++step) {
    const T_AssetEntry& entry = Entries[current];
    if (entry.Record) return current;
    // Meeting the starting index again means a loop back to the start, which stands for nothing.
    if (entry.Alias == 0 || entry.Alias >= count || entry.Alias == index) return 0;
    current = entry.Alias;
  }
  return 0;
}

const T_TextureAsset* T_AssetTable::ResolvedRecord(int index) const {
  const uint32_t holder = Resolve(static_cast<uint32_t>(index));
  // Index 0 and anything that resolves to nothing give null.
  return holder != 0 ? Entries[holder].Record.get() : nullptr;
}

uint32_t T_AssetTable::FindFullPath(const std::u16string& fullPath) const {
  for (uint32_t i = 1; i < Entries.size(); ++i) {
    const T_TextureAsset* record = ResolvedRecord(static_cast<int>(i));
    if (record != nullptr && FullPathsMatch(record->FullPath, fullPath)) return i;
  }
  return 0;
}

std::u16string T_AssetTable::GetTexturePath(int index) const {
  const T_TextureAsset* record = ResolvedRecord(index);
  return record != nullptr ? record->Path : std::u16string();
}

std::u16string T_AssetTable::GetTextureFullPath(int index) const {
  const T_TextureAsset* record = ResolvedRecord(index);
  return record != nullptr ? record->FullPath : std::u16string();
}

int T_AssetTable::GetTextureGamma(int index) const {
  const T_TextureAsset* record = ResolvedRecord(index);
  T_ImageDesc desc;
  // This is the gamma the loaded picture reports, which can differ from the requested one read by
  // GetTextureRequestedGamma.
  if (record == nullptr || Image_GetDesc(record->Image.get(), &desc) != kStatusOk) return kAssetDefaultGamma;
  return static_cast<int>(desc.gamma[0]);
}

int T_AssetTable::GetTextureRequestedGamma(int index) const {
  const T_TextureAsset* record = ResolvedRecord(index);
  return record != nullptr ? record->Gamma : kAssetDefaultGamma;
}

void T_AssetTable::SampleTexture(int index, T_Vector4f* out, float u, float v) const {
  const T_TextureAsset* record = ResolvedRecord(index);
  if (record == nullptr ||
      Image_Sample(record->Image.get(), out, u, v, kWrapRepeat, kWrapRepeat, kFilterNearest) == nullptr) {
    // A missing texture or failed sample reads as opaque black, unlike BakeTexture, which fills
    // transparent black.
    Vector4f_Set(out, 0.0f, 0.0f, 0.0f, 1.0f);
  }
}

int T_AssetTable::BakeTexture(int index, int width, int height, T_Vector4f* out) const {
  if (out == nullptr) return 0;
  // A non-positive width or height counts as 0, so nothing is written.
  const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  const size_t h = height > 0 ? static_cast<size_t>(height) : 0;
  const T_TextureAsset* record = ResolvedRecord(index);
  if (record == nullptr || record->Image == nullptr) {
    std::fill_n(out, w * h, T_Vector4f{0.0f, 0.0f, 0.0f, 0.0f});
    return 0;
  }
  // Undoes the requested gamma: 20000 gives an exponent of 0.5, so a sampled 0.25 becomes 0.5;
  // alpha is left as sampled.
  const double exponent = 1.0 / (record->Gamma * 0.0001);
  for (size_t i = 0; i < h; ++i) {
    for (size_t j = 0; j < w; ++j) {
      T_Vector4f& texel = out[i * w + j];
      // Samples at texel centres: with width 4, column 0 reads u = 0.125.
      const auto u = static_cast<float>((static_cast<double>(j) + 0.5) / static_cast<double>(w));
      const auto v = static_cast<float>((static_cast<double>(i) + 0.5) / static_cast<double>(h));
      Image_Sample(record->Image.get(), &texel, u, v, kWrapRepeat, kWrapRepeat, kFilterNearest);
      texel.x = static_cast<float>(std::pow(static_cast<double>(texel.x), exponent));
      texel.y = static_cast<float>(std::pow(static_cast<double>(texel.y), exponent));
      texel.z = static_cast<float>(std::pow(static_cast<double>(texel.z), exponent));
    }
  }
  return 1;
}

int T_AssetTable::SamePath(const char16_t* a, const char16_t* b) {
  const std::optional<std::u16string_view> first = PathArgument(a);
  const std::optional<std::u16string_view> second = PathArgument(b);
  if (!first || !second) return 0;
  // Two paths whose full forms cannot both be made never count as the same, even when their text
  // is equal.
  return FullPathsMatch(FullPathOf(*first), FullPathOf(*second)) ? 1 : 0;
}
