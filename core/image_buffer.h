#pragma once
// Image buffers: one engine-object block holding a descriptor, per-channel gamma tables and
// the pixels, so an image clones with one copy. Sampling decodes a texel to linear float
// RGBA: 8- and 16-bit channels through the gamma table built at creation, float channels as
// they are. Also the loader of picture files, the capture of a device context, and the
// key-state queries the windows poll.

#include <cstdint>

#include "core/engine_object.h"
#include "core/vector.h"
#include "platform/gdi.h"

// Channel count << 24 | bits per channel << 16 | 0x0101 for 32-bit float channels.
using T_PixelFormat = uint32_t;

inline constexpr T_PixelFormat kPixelGrey8 = 0x01080000;
inline constexpr T_PixelFormat kPixelGrey16 = 0x01100000;
inline constexpr T_PixelFormat kPixelGreyF32 = 0x01200101;
inline constexpr T_PixelFormat kPixelRgb8 = 0x03080000;
inline constexpr T_PixelFormat kPixelRgb16 = 0x03100000;
inline constexpr T_PixelFormat kPixelRgbF32 = 0x03200101;
inline constexpr T_PixelFormat kPixelRgba8 = 0x04080000;
inline constexpr T_PixelFormat kPixelRgba16 = 0x04100000;
inline constexpr T_PixelFormat kPixelRgbaF32 = 0x04200101;

inline constexpr uint32_t kImageMagic = 0x3A65984C;
inline constexpr uint32_t kImageStamp = 14020309;

// Status codes of the image operations (0 success, -1 null or wrong handle or argument).
inline constexpr T_EngineStatus kImageStatusBadSize = -2;    // width or height 0
inline constexpr T_EngineStatus kImageStatusBadFormat = -3;  // not one of the nine codes
inline constexpr T_EngineStatus kImageStatusNoMemory = -4;   // block too large or not allocated
inline constexpr T_EngineStatus kImageStatusRange = -6;      // pixel range outside the image

// What the caller fills to create an image and gets back from Image_GetDesc.
struct T_ImageDesc {
  uint32_t width;
  uint32_t height;
  T_PixelFormat format;
  uint32_t gamma[4];  // exponent x 10000 per channel R, G, B, A (grey uses the first)
  float border[4];    // R, G, B, A returned by the border wrap mode
};
static_assert(sizeof(T_ImageDesc) == 44);

// Addressing per axis.
using T_ImageWrapMode = int;
inline constexpr T_ImageWrapMode kWrapRepeat = 0;
inline constexpr T_ImageWrapMode kWrapMirror = 1;
inline constexpr T_ImageWrapMode kWrapClamp = 2;  // also what any other value does
inline constexpr T_ImageWrapMode kWrapBorder = 3;

using T_ImageFilterMode = int;
inline constexpr T_ImageFilterMode kFilterNearest = 0;
inline constexpr T_ImageFilterMode kFilterBilinear = 1;

// The bilinear gather: texels (x0, y0), (x0 + 1, y0), (x0, y0 + 1), (x0 + 1, y0 + 1), then
// the fractions between them.
struct T_ImageTexelQuad {
  T_Vector4f texel[4];
  float fx;
  float fy;
};

// Opaque: a handle is the address of the image magic (block + 16).
struct T_ImageBuffer;

// Size of the fixed part of the block: header, magic, descriptor, bytes per pixel and the
// two relative pointers. The gamma tables follow it, then the pixels.
inline constexpr uint32_t kImageFixedSize = 84;

// ---- Creation and pixels ----
// -1 for a null pointer, -2 for a zero side, -3 for a bad format, -4 when the block would
// not fit the header's 32-bit size or cannot be allocated. The pixels are uninitialised.
T_EngineStatus Image_Create(T_ImageBuffer** out, const T_ImageDesc* desc);
T_EngineStatus Image_Destroy(T_ImageBuffer* image);
T_EngineStatus Image_GetDesc(const T_ImageBuffer* image, T_ImageDesc* out);
// Copies `count` pixels (0: from `first` to the end) from source into the image at pixel
// index first = y x width + x. -6 when the range leaves the image.
T_EngineStatus Image_WritePixels(T_ImageBuffer* image, const void* source, uint32_t first, uint32_t count);
T_EngineStatus Image_ReadPixels(const T_ImageBuffer* image, void* destination, uint32_t first,
                                uint32_t count);

// ---- Sampling (read-only: any number of threads at once) ----
// Coordinates are texture coordinates: u x width, v x height in texels. A coordinate that
// is not finite addresses texel 0 on its axis.
// -1 for a bad handle or a null output.
T_EngineStatus Image_GatherBilinear(const T_ImageBuffer* image, T_ImageTexelQuad* out, float u, float v,
                                    T_ImageWrapMode wrapU, T_ImageWrapMode wrapV);
// The output, or null for a bad handle or a null output.
T_Vector4f* Image_SampleBilinear(const T_ImageBuffer* image, T_Vector4f* out, float u, float v,
                                 T_ImageWrapMode wrapU, T_ImageWrapMode wrapV);
// 0, or -1 for a bad handle or a null output (nothing written then).
int Image_SampleNearest(const T_ImageBuffer* image, T_Vector4f* out, float u, float v, T_ImageWrapMode wrapU,
                        T_ImageWrapMode wrapV);
// Nearest (0) or bilinear (1): the output, or null for a bad handle, a null output or any
// other filter (the output is then not written).
T_Vector4f* Image_Sample(const T_ImageBuffer* image, T_Vector4f* out, float u, float v, T_ImageWrapMode wrapU,
                         T_ImageWrapMode wrapV, T_ImageFilterMode filter);

// ---- Pixel formats ----
int PixelFormat_BytesPerPixel(T_PixelFormat format);
uint64_t PixelFormat_RowBytes(T_PixelFormat format, uint32_t width);
// 0 for the nine valid codes, 1 otherwise.
int PixelFormat_IsInvalid(T_PixelFormat format);

// ---- Pictures ----
// Both make 8-bit RGBA images (format 0x04080000) stored bottom-up: the picture's top row
// is image row height - 1, so v = 0 addresses the bottom. Every channel is tagged with
// gamma x 10000 truncated (a negative or NaN gamma tags 0); the border colour is (0, 0, 0, 1).

// Copies (0, 0, width, height) of the context; alpha is the fourth byte of each copied
// pixel. Null for a null context, a side that is not positive, or no memory.
T_ImageBuffer* Image_CaptureDC(gdi::HDC dc, int32_t width, int32_t height, float gamma);
// Decodes a picture file (path zero-terminated). Null when the file is missing, is not a
// regular file, is larger than 32768 pixels on a side or cannot be decoded.
T_ImageBuffer* Image_LoadFile(const char16_t* path, float gamma);

// ---- Keys ----
// 1 while the key or mouse button with this Windows virtual-key code is down, else 0.
int Key_IsDown(int virtualKey);
// 1 while it is up.
int Key_IsUp(int virtualKey);
