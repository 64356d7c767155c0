#pragma once
// Pixel filters: a reconstruction kernel sampled once on an N x N grid over [-1, 1]^2, so that
// weighting a sample costs one table lookup. The kernel's shape and tension travel together as
// one integer filter code in the render settings.

#include <cstdint>

#include "core/engine_object.h"

// Filter code: shape << 16 | tension code. The tension code is t for the power t in
// {1, 2, 4, 8, 16}, or kPixelFilterReciprocal | t for the reciprocal tension 1/t.
using T_PixelFilterType = int32_t;

// Called with x and y in [-1, 1].
using T_PixelFilterKernel = float (*)(float x, float y);

enum T_PixelFilterShape : int32_t {
  PixelFilterShape_Box = 1,
  PixelFilterShape_Cylinder = 2,
  PixelFilterShape_Pyramid = 3,
  PixelFilterShape_Cone = 4,
  PixelFilterShape_Tent = 5,
  PixelFilterShape_Cosinus = 6,
  PixelFilterShape_Cosinus2x = 7,
};

inline constexpr int32_t kPixelFilterReciprocal = 0x8000;

inline constexpr uint32_t kPixelFilterMagic = 0xD441DD06;
inline constexpr uint32_t kPixelFilterStamp = 14020308;

// Table size used when the caller asks for 0.
inline constexpr int32_t kPixelFilterDefaultSize = 16;
// What PixelFilter_GetType reports for a bad handle.
inline constexpr T_PixelFilterType kPixelFilterNoType = 0x800000;

inline constexpr T_EngineStatus kPixelFilterStatusNoKernel = -2;  // null kernel function
inline constexpr T_EngineStatus kPixelFilterStatusNoMemory = -3;
inline constexpr T_EngineStatus kPixelFilterStatusBadType = -4;  // the code has no kernel

// The handle points at `magic`, 16 bytes into the block. The rows are separate allocations,
// so the block records size 0 and is never cloned or stored.
struct T_PixelFilterTable {
  uint32_t magic;
  float** rows;  // size rows of size floats; row i holds y = -1 + i * step
  int32_t size;  // N
  float scale;   // (N - 1) / 2, 0 when N = 1
  T_PixelFilterKernel kernel;
  T_PixelFilterType type;
};

// The kernel for a filter code, or null when the code has none.
T_PixelFilterKernel PixelFilter_KernelForType(T_PixelFilterType type);

// -1 null output, -3 out of memory (nothing left allocated), -4 no kernel for the code.
// A size of 0 means kPixelFilterDefaultSize; a negative size cannot be made (-3).
T_EngineStatus PixelFilter_Create(T_PixelFilterTable** outTable, T_PixelFilterType type, int32_t size);
// As PixelFilter_Create with a kernel of the caller's; -2 null kernel. Records type 0.
T_EngineStatus PixelFilter_CreateFromKernel(T_PixelFilterTable** outTable, T_PixelFilterKernel kernel,
                                            int32_t size);
// Stores the kernel and evaluates it into the table. -1 bad handle, -2 null kernel.
T_EngineStatus PixelFilter_Fill(T_PixelFilterTable* table, T_PixelFilterKernel kernel);
// Refills the table with the kernel of another code and records the code; -4 no kernel.
T_EngineStatus PixelFilter_SetType(T_PixelFilterTable* table, T_PixelFilterType type);
// Releases the rows only; the table is then empty (size 0) and every lookup weighs 0.
T_EngineStatus PixelFilter_FreeRows(T_PixelFilterTable* table);
// Releases the rows and the table.
T_EngineStatus PixelFilter_Free(T_PixelFilterTable* table);

T_PixelFilterKernel PixelFilter_GetKernel(const T_PixelFilterTable* table);
// The recorded code, kPixelFilterNoType for a bad handle.
T_PixelFilterType PixelFilter_GetType(const T_PixelFilterTable* table);
// Weight at offsets (x, y) in [-1, 1] over the radius; 0 for a bad or empty table.
float PixelFilter_Lookup(const T_PixelFilterTable* table, float x, float y);

// Index of a coordinate that is truncated toward zero, kept in [0, last]: NaN and values
// below 0 give 0, values past last give last. Every float-to-index step of the filters
// goes through here, so an offset beyond the radius never reads past an array.
inline int32_t PixelFilter_TruncIndex(float v, int32_t last) {
  if (!(v >= 1.0f)) return 0;
  if (!(v < static_cast<float>(last))) return last;
  return static_cast<int32_t>(v);
}

// The lookup without the handle check, for callers that checked the table once (the table
// must be valid and non-empty): T[trunc((y + 1) * scale)][trunc((x + 1) * scale)].
inline float PixelFilter_Weight(const T_PixelFilterTable& table, float x, float y) {
  const int32_t last = table.size - 1;
  const int32_t row = PixelFilter_TruncIndex((y + 1.0f) * table.scale, last);
  const int32_t column = PixelFilter_TruncIndex((x + 1.0f) * table.scale, last);
  return table.rows[row][column];
}

// True when the handle is a filter table with entries to read.
inline bool PixelFilter_IsUsable(const T_PixelFilterTable* table) {
  return !Obj_IsInvalid(table, kPixelFilterMagic) && table->size > 0;
}
