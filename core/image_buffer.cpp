/*
 * Keeps each image in one allocated block: an object header, then, at fixed offsets from the
 * returned handle, the magic, a copy of the descriptor, the bytes per pixel and two relative
 * pointers, then the per-channel gamma tables and the pixels. Image_Create lays the block out and
 * fills the tables. Every other image entry point first checks the handle with Obj_IsInvalid, then
 * reads the fields back through ViewOf. A sample goes from its coordinate through TexelCoordinate
 * or BilinearAxis to Fetch, which applies the wrap modes, and on to DecodePixel, which turns
 * stored channels into float RGBA. Capture and file loading build 8-bit RGBA images and fill them
 * through Image_WritePixels.
 */
#include "core/image_buffer.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "core/channel.h"
#include "core/color.h"
#include "core/system_memory.h"
#include "platform/keys.h"
#include "platform/picture.h"

namespace {

// Field offsets from the handle (the magic at 0), little-endian, read and written with memcpy.
constexpr size_t kDescOffset = 4;
constexpr size_t kBppOffset = 48;
constexpr size_t kTablesOffset = 52;
constexpr size_t kPixelsOffset = 60;
// Ties the layout to kImageFixedSize: the pixel pointer field must end exactly where the fixed
// part ends, because Image_Create places the tables right after it.
static_assert(kPixelsOffset + sizeof(T_RelPtr) + kObjHeaderSize == kImageFixedSize);

constexpr T_PixelFormat kValidFormats[] = {kPixelGrey8, kPixelGrey16, kPixelGreyF32,
                                           kPixelRgb8,  kPixelRgb16,  kPixelRgbF32,
                                           kPixelRgba8, kPixelRgba16, kPixelRgbaF32};

// Fields follow the header's code layout: kPixelRgba16 (0x04100000) gives 4 channels of 16 bits.
uint32_t ChannelCount(T_PixelFormat format) { return format >> 24; }
uint32_t ChannelBits(T_PixelFormat format) { return format >> 16 & 0xFF; }
// A float code also carries 32 in its bit field, so decoding tests this flag first; no table
// exists for float channels.
bool IsFloatFormat(T_PixelFormat format) { return (format & 0xFFFF) == 0x0101; }

bool IsValidFormat(T_PixelFormat format) {
  // Exact match only: a code whose fields look plausible but which is not one of the nine is
  // refused.
  for (T_PixelFormat valid : kValidFormats) {
    if (format == valid) return true;
  }
  return false;
}

// One table of 2^bits floats per channel for 8- and 16-bit formats; none for float.
uint64_t TableBytes(T_PixelFormat format) {
  // Rgba8 needs 4 << 8 << 2 = 4096 bytes and Rgba16 4 << 16 << 2 = 1 MiB, at 4 bytes per float
  // entry.
  if (IsFloatFormat(format)) return 0;
  return uint64_t(ChannelCount(format)) << ChannelBits(format) << 2;
}

uint8_t* Bytes(T_ImageBuffer* image) { return reinterpret_cast<uint8_t*>(image); }
const uint8_t* Bytes(const T_ImageBuffer* image) { return reinterpret_cast<const uint8_t*>(image); }

T_RelPtr* RelField(uint8_t* handle, size_t offset) { return reinterpret_cast<T_RelPtr*>(handle + offset); }
const T_RelPtr* RelField(const uint8_t* handle, size_t offset) {
  return reinterpret_cast<const T_RelPtr*>(handle + offset);
}

// Everything a fetch needs, read from the block once per sample.
struct ImageView {
  T_ImageDesc desc;
  uint32_t bytesPerPixel;
  // For float formats no table was built, and this holds the first pixel's address instead; it is
  // never read then.
  const float* tables;
  const uint8_t* pixels;
};

// Reads the block once per call; the samplers then pass the view down instead of going back to the
// handle for each texel.
ImageView ViewOf(const T_ImageBuffer* image) {
  const uint8_t* handle = Bytes(image);
  ImageView view;
  std::memcpy(&view.desc, handle + kDescOffset, sizeof view.desc);
  std::memcpy(&view.bytesPerPixel, handle + kBppOffset, sizeof view.bytesPerPixel);
  view.tables = static_cast<const float*>(RelPtr_Get(RelField(handle, kTablesOffset)));
  view.pixels = static_cast<const uint8_t*>(RelPtr_Get(RelField(handle, kPixelsOffset)));
  return view;
}

// Any nonzero answer counts as a bad handle; each public image call tests this before reading the
// block.
bool IsBad(const T_ImageBuffer* image) { return Obj_IsInvalid(image, kImageMagic) != 0; }

// table[c][i] = pow(i * k, gamma[c] * 0.0001) in double, stored as float, with k and the
// factor 0.0001 the single-precision constants; the last 8-bit entry lands slightly above 1
// for exponents above 1, as the stored images expect.
void BuildGammaTables(float* tables, const T_ImageDesc& desc) {
  // Channel c's table starts at c × size. A tag of 22000 gives an exponent near 2.2; a tag of 0
  // makes every entry 1, since pow(x, 0) is 1 even for x = 0.
  const uint32_t size = 1u << ChannelBits(desc.format);
  const double k = double(ChannelBits(desc.format) == 8 ? 1.0f / 255.0f : 1.0f / 65535.0f);
  // Only the first ChannelCount tags are read, so grey uses gamma[0] alone.
  for (uint32_t c = 0; c < ChannelCount(desc.format); ++c) {
    const double exponent = double(desc.gamma[c]) * double(0.0001f);
    for (uint32_t i = 0; i < size; ++i) {
      tables[size_t(c) * size + i] = float(std::pow(double(i) * k, exponent));
    }
  }
}

T_Vector4f DecodePixel(const ImageView& view, uint64_t index) {
  // index counts pixels, not bytes. c starts as (0, 0, 0, 1) so formats without alpha decode with
  // alpha 1.
  const uint8_t* p = view.pixels + index * view.bytesPerPixel;
  const uint32_t channels = ChannelCount(view.desc.format);
  float c[4] = {0, 0, 0, 1};
  if (IsFloatFormat(view.desc.format)) {
    // Float channels are copied as stored, with no table and no gamma.
    std::memcpy(c, p, channels * sizeof(float));
  } else if (ChannelBits(view.desc.format) == 8) {
    // Channel k's table begins at k × 256: in an Rgba8 pixel, red 200 reads tables[200] and green
    // 200 reads tables[456].
    for (uint32_t k = 0; k < channels; ++k) c[k] = view.tables[(k << 8) + p[k]];
  } else {
    for (uint32_t k = 0; k < channels; ++k) {
      uint16_t v;
      // memcpy reads the value whatever the address's alignment; an Rgb16 pixel is 6 bytes, so
      // pixel addresses need not be even multiples of 4.
      std::memcpy(&v, p + 2 * k, sizeof v);
      c[k] = view.tables[(k << 16) + v];
    }
  }
  // Grey is spread to red, green and blue, with alpha 1.
  if (channels == 1) return {c[0], c[0], c[0], 1.0f};
  return {c[0], c[1], c[2], c[3]};
}

// A texel coordinate from a floored float: a non-finite one addresses texel 0, and huge
// ones are held where 64-bit wrap arithmetic cannot overflow (floats that large are whole
// numbers far outside any image anyway).
int64_t TexelCoordinate(float floored) {
  // 2^62 is exact in float. Keeping coordinates within ±2^62 keeps the later x0 + 1, -c - 1 and c
  // % (2·n) inside int64.
  constexpr float kLimit = 4611686018427387904.0f;  // 2^62
  if (!std::isfinite(floored)) return 0;
  if (floored >= kLimit) return int64_t(1) << 62;
  if (floored <= -kLimit) return -(int64_t(1) << 62);
  return int64_t(floored);
}

// Maps a coordinate outside 0..n-1 back into it.
int64_t WrapOutside(int64_t c, int64_t n, T_ImageWrapMode mode) {
  switch (mode) {
    // Repeat, n = 4: 5 maps to 1 and -1 to 3. Working on -c - 1 keeps both operands of %
    // non-negative, where a negative c would give a negative remainder.
    case kWrapRepeat: return c >= n ? c % n : n - 1 - (-c - 1) % n;
    case kWrapMirror: {
      // The edge texel repeats at each fold: n = 4 maps 4 to 3, -1 to 0, -5 to 3.
      const int64_t r = c >= n ? c % (2 * n) : (-c - 1) % (2 * n);
      return r < n ? r : 2 * n - 1 - r;
    }
    // Clamp, also taken for any unknown mode: past the end goes to n - 1, before 0 to texel 0.
    default: return c >= n ? n - 1 : 0;
  }
}

T_Vector4f Fetch(const ImageView& view, int64_t x, int64_t y, T_ImageWrapMode wrapU, T_ImageWrapMode wrapV) {
  const int64_t w = view.desc.width;
  const int64_t h = view.desc.height;
  const bool xInside = x >= 0 && x < w;
  const bool yInside = y >= 0 && y < h;
  // Border wins on either axis: outside along a border axis returns the border colour even if the
  // other axis would wrap. The colour is returned as stored, without the gamma tables.
  if ((wrapU == kWrapBorder && !xInside) || (wrapV == kWrapBorder && !yInside)) {
    const float* b = view.desc.border;
    return {b[0], b[1], b[2], b[3]};
  }
  if (!xInside) x = WrapOutside(x, w, wrapU);
  if (!yInside) y = WrapOutside(y, h, wrapV);
  // Both coordinates are inside by now, so the index addresses a stored pixel.
  return DecodePixel(view, uint64_t(y) * uint64_t(w) + uint64_t(x));
}

// Lower texel and fraction of a bilinear gather on one axis; texel centres sit at
// half-integer positions.
void BilinearAxis(float coordinate, uint32_t size, int64_t* texel, float* fraction) {
  // Texel centres sit at half-integers: size 4, u = 0.5 gives x = 2, lower = floor(1.5) = 1,
  // fraction 0.5, blending texels 1 and 2 equally. u = 0 gives lower -1, which the wrap mode then
  // resolves.
  const float x = coordinate * float(size);
  if (!std::isfinite(x)) {
    *texel = 0;
    *fraction = 0.0f;
    return;
  }
  const float lower = std::floor(x - 0.5f);
  *texel = TexelCoordinate(lower);
  *fraction = x - lower - 0.5f;
}

void Gather(const ImageView& view, T_ImageTexelQuad* out, float u, float v, T_ImageWrapMode wrapU,
            T_ImageWrapMode wrapV) {
  int64_t x0, y0;
  // The fractions go straight into out; texel[1] is one step along x and texel[2] one step along
  // y.
  BilinearAxis(u, view.desc.width, &x0, &out->fx);
  BilinearAxis(v, view.desc.height, &y0, &out->fy);
  out->texel[0] = Fetch(view, x0, y0, wrapU, wrapV);
  out->texel[1] = Fetch(view, x0 + 1, y0, wrapU, wrapV);
  out->texel[2] = Fetch(view, x0, y0 + 1, wrapU, wrapV);
  out->texel[3] = Fetch(view, x0 + 1, y0 + 1, wrapU, wrapV);
}

void SampleNearest(const ImageView& view, T_Vector4f* out, float u, float v, T_ImageWrapMode wrapU,
                   T_ImageWrapMode wrapV) {
  // Picks the texel whose cell holds the coordinate: width 4, u = 0.6 gives floor(2.4) = 2.
  const int64_t x = TexelCoordinate(std::floor(u * float(view.desc.width)));
  const int64_t y = TexelCoordinate(std::floor(v * float(view.desc.height)));
  *out = Fetch(view, x, y, wrapU, wrapV);
}

void SampleBilinear(const ImageView& view, T_Vector4f* out, float u, float v, T_ImageWrapMode wrapU,
                    T_ImageWrapMode wrapV) {
  T_ImageTexelQuad q;
  Gather(view, &q, u, v, wrapU, wrapV);
  // Blends the same quad Image_GatherBilinear returns for these arguments, using its two
  // fractions.
  Color_Bilerp4f(out, &q.texel[0], &q.texel[1], &q.texel[2], &q.texel[3], q.fx, q.fy);
}

// Checks a pixel range without wrap-around; count 0 means up to the last pixel. Returns
// the byte offset and length through the outputs.
T_EngineStatus PixelRange(const ImageView& view, uint32_t first, uint32_t count, size_t* offset,
                          size_t* length) {
  // Width 4, height 2 (total 8): first 6 with count 0 gives 2 pixels, while count 3 is refused
  // since only 2 remain. Comparing n with total - first avoids computing first + n, which could
  // overflow.
  const uint64_t total = uint64_t(view.desc.width) * view.desc.height;
  if (first >= total) return kImageStatusRange;
  const uint64_t n = count == 0 ? total - first : count;
  if (n > total - first) return kImageStatusRange;
  *offset = size_t(first) * view.bytesPerPixel;
  *length = size_t(n) * view.bytesPerPixel;
  return kStatusOk;
}

// gamma x 10000 truncated: exact in double, since a float times 10000 needs at most 38
// significant bits. Negative and NaN gammas tag 0, huge ones the largest tag.
uint32_t GammaTag(float gamma) {
  const double scaled = double(gamma) * 10000.0;
  // The negated test also catches NaN, for which every comparison is false. 2.2f scales to about
  // 22000.0005 and tags 22000; 0.45f is stored just below 0.45 and tags 4499.
  if (!(scaled > 0.0)) return 0;
  if (scaled >= 4294967295.0) return UINT32_MAX;
  return uint32_t(scaled);
}

// An 8-bit RGBA image for a picture, pixels left to the caller.
T_ImageBuffer* CreatePictureImage(uint32_t width, uint32_t height, float gamma) {
  const uint32_t tag = GammaTag(gamma);
  // Alpha gets the same tag as the colours, so alpha too decodes through a gamma table.
  const T_ImageDesc desc{width, height, kPixelRgba8, {tag, tag, tag, tag}, {0.0f, 0.0f, 0.0f, 1.0f}};
  T_ImageBuffer* image = nullptr;
  // Every Image_Create failure, an oversize picture included, becomes null with no status.
  return Image_Create(&image, &desc) == kStatusOk ? image : nullptr;
}

}  // namespace

T_EngineStatus Image_Create(T_ImageBuffer** out, const T_ImageDesc* desc) {
  if (out == nullptr || desc == nullptr) return kStatusInvalid;
  if (desc->width == 0 || desc->height == 0) return kImageStatusBadSize;
  if (!IsValidFormat(desc->format)) return kImageStatusBadFormat;

  // The header records the size in 32 bits: refuse, in 64-bit arithmetic, what exceeds it.
  const uint32_t bytesPerPixel = uint32_t(PixelFormat_BytesPerPixel(desc->format));
  const uint64_t tableBytes = TableBytes(desc->format);
  const uint64_t pixelCount = uint64_t(desc->width) * desc->height;
  // For Rgba8, (4294967295 - 84 - 4096) / 4 = 1073740778 pixels, so 32768 × 32768 = 1073741824 is
  // refused with -4. Each valid format has at least 1 byte per pixel, so the division is defined,
  // and tableBytes never exceeds 1 MiB, so the subtraction cannot wrap.
  if (pixelCount > (UINT32_MAX - kImageFixedSize - tableBytes) / bytesPerPixel) return kImageStatusNoMemory;
  const auto size = uint32_t(pixelCount * bytesPerPixel + tableBytes + kImageFixedSize);

  auto* block = static_cast<uint8_t*>(Mem_Alloc(size));
  if (block == nullptr) return kImageStatusNoMemory;
  // The handle handed out starts kObjHeaderSize bytes into the block, at the magic.
  Obj_InitHeader(block, size, 0, kImageMagic, kImageStamp);
  uint8_t* handle = block + kObjHeaderSize;
  std::memcpy(handle + kDescOffset, desc, sizeof *desc);
  std::memcpy(handle + kBppOffset, &bytesPerPixel, sizeof bytesPerPixel);
  uint8_t* tables = block + kImageFixedSize;
  // Tables follow the fixed part and pixels follow the tables; for float formats both fields hold
  // the same address.
  RelPtr_Set(RelField(handle, kTablesOffset), tables);
  RelPtr_Set(RelField(handle, kPixelsOffset), tables + tableBytes);
  // Only the tables are filled; the pixels keep whatever the allocation held.
  if (tableBytes != 0) BuildGammaTables(reinterpret_cast<float*>(tables), *desc);
  *out = reinterpret_cast<T_ImageBuffer*>(handle);
  return kStatusOk;
}

T_EngineStatus Image_Destroy(T_ImageBuffer* image) {
  if (IsBad(image)) return kStatusInvalid;
  // Width, height and format are the descriptor's first three words.
  std::memset(Bytes(image) + kDescOffset, 0, 3 * sizeof(uint32_t));
  // Obj_Block maps the handle back to the start of the allocation.
  Mem_Free(Obj_Block(image));
  return kStatusOk;
}

T_EngineStatus Image_GetDesc(const T_ImageBuffer* image, T_ImageDesc* out) {
  if (IsBad(image) || out == nullptr) return kStatusInvalid;
  // The descriptor comes back as given at creation, gamma tags and border included.
  std::memcpy(out, Bytes(image) + kDescOffset, sizeof *out);
  return kStatusOk;
}

T_EngineStatus Image_WritePixels(T_ImageBuffer* image, const void* source, uint32_t first, uint32_t count) {
  if (IsBad(image) || source == nullptr) return kStatusInvalid;
  const ImageView view = ViewOf(image);
  size_t offset, length;
  const T_EngineStatus status = PixelRange(view, first, count, &offset, &length);
  if (status != kStatusOk) return status;
  // The view carries const pointers; writing is allowed because the handle passed in is not const.
  std::memcpy(const_cast<uint8_t*>(view.pixels) + offset, source, length);
  return kStatusOk;
}

T_EngineStatus Image_ReadPixels(const T_ImageBuffer* image, void* destination, uint32_t first,
                                uint32_t count) {
  if (IsBad(image) || destination == nullptr) return kStatusInvalid;
  const ImageView view = ViewOf(image);
  size_t offset, length;
  const T_EngineStatus status = PixelRange(view, first, count, &offset, &length);
  if (status != kStatusOk) return status;
  std::memcpy(destination, view.pixels + offset, length);
  return kStatusOk;
}

T_EngineStatus Image_GatherBilinear(const T_ImageBuffer* image, T_ImageTexelQuad* out, float u, float v,
                                    T_ImageWrapMode wrapU, T_ImageWrapMode wrapV) {
  if (IsBad(image) || out == nullptr) return kStatusInvalid;
  Gather(ViewOf(image), out, u, v, wrapU, wrapV);
  return kStatusOk;
}

T_Vector4f* Image_SampleBilinear(const T_ImageBuffer* image, T_Vector4f* out, float u, float v,
                                 T_ImageWrapMode wrapU, T_ImageWrapMode wrapV) {
  return Image_Sample(image, out, u, v, wrapU, wrapV, kFilterBilinear);
}

int Image_SampleNearest(const T_ImageBuffer* image, T_Vector4f* out, float u, float v, T_ImageWrapMode wrapU,
                        T_ImageWrapMode wrapV) {
  // Turns Image_Sample's pointer result into 0 or -1.
  return Image_Sample(image, out, u, v, wrapU, wrapV, kFilterNearest) != nullptr ? kStatusOk : kStatusInvalid;
}

T_Vector4f* Image_Sample(const T_ImageBuffer* image, T_Vector4f* out, float u, float v, T_ImageWrapMode wrapU,
                         T_ImageWrapMode wrapV, T_ImageFilterMode filter) {
  if (IsBad(image) || out == nullptr) return nullptr;
  switch (filter) {
    // Each case builds its view only after the handle check has passed.
    case kFilterNearest: SampleNearest(ViewOf(image), out, u, v, wrapU, wrapV); return out;
    case kFilterBilinear: SampleBilinear(ViewOf(image), out, u, v, wrapU, wrapV); return out;
    default: return nullptr;
  }
}

int PixelFormat_BytesPerPixel(T_PixelFormat format) {
  // Bits >> 3 gives bytes per channel: Rgba8 gives 1 × 4 = 4 and RgbF32 (0x03200101) 4 × 3 = 12.
  // No validity check is made; an invalid code yields whatever its fields give.
  return int((format >> 19 & 0x1F) * ChannelCount(format));
}

uint64_t PixelFormat_RowBytes(T_PixelFormat format, uint32_t width) {
  // In 64 bits, width × 16 bytes cannot wrap, as it could in 32.
  return uint64_t(width) * uint64_t(PixelFormat_BytesPerPixel(format));
}

int PixelFormat_IsInvalid(T_PixelFormat format) { return IsValidFormat(format) ? 0 : 1; }

T_ImageBuffer* Image_CaptureDC(gdi::HDC dc, int32_t width, int32_t height, float gamma) {
  if (dc == nullptr || width <= 0 || height <= 0) return nullptr;
  uint32_t* bits = nullptr;
  // bits receives the bitmap's own pixel memory, read and rewritten in place below.
  gdi::HBITMAP bitmap = gdi::CreateDIBSection(width, height, &bits);
  if (bitmap == nullptr) return nullptr;
  gdi::HDC copy = gdi::CreateCompatibleDC(nullptr);
  gdi::SelectObject(copy, bitmap);
  // Copies the context's area at (0, 0) of the requested size into the bitmap, where bits can read
  // it.
  gdi::BitBlt(copy, 0, 0, width, height, dc, 0, 0, gdi::SRCCOPY);

  T_ImageBuffer* image = CreatePictureImage(uint32_t(width), uint32_t(height), gamma);
  // With no image the loop body never runs and control goes straight to releasing the platform
  // objects.
  for (int32_t r = 0; image != nullptr && r < height; ++r) {
    // Bitmap rows are blue, green, red, alpha from the top; the image wants red, green,
    // blue, alpha from the bottom.
    uint32_t* row = bits + size_t(r) * uint32_t(width);
    for (int32_t x = 0; x < width; ++x) {
      row[x] = Color_SwizzlePacked(row[x], kChannelSource + 2, kChannelSource + 1, kChannelSource + 0,
                                   kChannelSource + 3);
    }
    // Source row r lands on image row height - 1 - r: with height 3, row 0 goes to pixel index 2 ×
    // width.
    Image_WritePixels(image, row, uint32_t(height - 1 - r) * uint32_t(width), uint32_t(width));
  }
  // The context goes first, while the bitmap is still selected into it, then the bitmap.
  gdi::DeleteDC(copy);
  gdi::DeleteObject(bitmap);
  return image;
}

T_ImageBuffer* Image_LoadFile(const char16_t* path, float gamma) {
  if (path == nullptr) return nullptr;
  // Decoding is budgeted against the memory available now, before a pixel is decoded.
  const std::unique_ptr<picture::RgbaPicture> decoded =
      picture::DecodeFile(std::u16string_view(path), Memory_Budget());
  if (decoded == nullptr) return nullptr;
  T_ImageBuffer* image = CreatePictureImage(decoded->width, decoded->height, gamma);
  // Count 0 writes from pixel 0 to the end, so width × height pixels are read from the decoded
  // buffer.
  if (image != nullptr) Image_WritePixels(image, decoded->rgba.data(), 0, 0);
  return image;
}

// A negative state, its high bit set, means the key is down at the moment of the call.
int Key_IsDown(int virtualKey) { return keys::GetAsyncKeyState(virtualKey) < 0 ? 1 : 0; }

int Key_IsUp(int virtualKey) { return 1 - Key_IsDown(virtualKey); }
