/*
 * Builds and reads lookup tables of filter weights. A kernel function for each supported shape and
 * tension code is instantiated from templates and collected in kKernels. A table samples one
 * kernel on a size x size grid that spans [-1, 1] on both axes. Creation resolves the code to a
 * kernel, allocates the object behind its header plus one calloc'd row per grid line, then fills
 * it, while SetType and Fill refill an existing table in place. FreeRows empties a table but keeps
 * the handle, Free releases it entirely, and Lookup checks the handle before reading the grid
 * entry at or below the scaled offset.
 */
#include "render/pixel_filter.h"

#include <cmath>
#include <new>

namespace {

// v^t by repeated squaring (t a power of two).
template <int32_t Power> float RaisePower(float v) {
  // Each pass squares v, so the loop runs log2(Power) times: Power 8 squares three times (v^2,
  // v^4, v^8), and Power 1 returns v unchanged.
  for (int32_t k = 1; k < Power; k *= 2) v = v * v;
  return v;
}

// The tension applied to v in [0, 1]: v^t, or 1 - (1 - v)^t for the reciprocal tension 1/t.
template <int32_t Tension> float Tense(float v) {
  // The reciprocal flag is a compile-time bit of the tension code, and masking it off leaves the
  // power: with R | 4, v = 0.5 gives 1 - 0.0625 = 0.9375, where plain 4 gives 0.0625.
  if constexpr ((Tension & kPixelFilterReciprocal) != 0) {
    return 1.0f - RaisePower<Tension & ~kPixelFilterReciprocal>(1.0f - v);
  } else {
    return RaisePower<Tension>(v);
  }
}

// Every shape returns 1 at the centre. The shape decides how the weight falls off toward the
// square's border or the unit circle, and the tension reshapes that fall-off.
template <int32_t Shape, int32_t Tension> float Kernel(float x, float y) {
  const float radiusSq = x * x + y * y;
  if constexpr (Shape == PixelFilterShape_Box) {
    return 1.0f;
  } else if constexpr (Shape == PixelFilterShape_Cylinder) {
    return radiusSq <= 1.0f ? 1.0f : 0.0f;
  } else if constexpr (Shape == PixelFilterShape_Pyramid) {
    const float ax = std::fabs(x);
    const float ay = std::fabs(y);
    // The weight follows the larger coordinate, so it drops to 0 along the whole square border;
    // (0.5, -0.25) gives 1 - 0.5 = 0.5 before tension.
    return Tense<Tension>(1.0f - (ax > ay ? ax : ay));
  } else if constexpr (Shape == PixelFilterShape_Tent) {
    // 1 at the centre of the square, 0 at its corners.
    const float ex = 1.0f - std::fabs(x);
    const float ey = 1.0f - std::fabs(y);
    // At an edge midpoint such as (1, 0), ex = 0 and ey = 1, giving about 0.707, so unlike the
    // pyramid the tent reaches zero only at the corners.
    return Tense<Tension>(0.70710677f * std::sqrt(ex * ex + ey * ey));
  } else {
    // The round shapes vanish outside the unit circle.
    if (radiusSq > 1.0f) return 0.0f;
    const float radius = std::sqrt(radiusSq);
    if constexpr (Shape == PixelFilterShape_Cone) {
      // 1 - radius reaches 0 exactly on the unit circle, matching the early return above.
      return Tense<Tension>(1.0f - radius);
    } else if constexpr (Shape == PixelFilterShape_Cosinus) {
      // 2/pi, not pi/2: the kernel keeps about 0.80 at the rim.
      return Tense<Tension>(std::cos(0.63661975f * radius));
    } else {
      static_assert(Shape == PixelFilterShape_Cosinus2x);
      const float c = std::cos(3.14159265f * radius);
      // A plain raised cosine, falling from 1 at the centre to 0 on the circle.
      if constexpr (Tension == 1) {
        return 0.5f + 0.5f * c;
      } else {
        // Both halves meet at 0.5 on the circle of radius 0.5.
        constexpr int32_t t = Tension & ~kPixelFilterReciprocal;
        // For higher tensions the curve is split, with the inner half held near 1 and the outer
        // half near 0. The reciprocal bit is masked off, and only reciprocal codes are listed in
        // kKernels. With t = 2 at radius 0.25 (c ≈ 0.707), the result is 1 - 0.5 · 0.086 ≈ 0.957.
        if (radiusSq < 0.25f) return 1.0f - 0.5f * RaisePower<t>(1.0f - c);
        return 0.5f * RaisePower<t>(1.0f + c);
      }
    }
  }
}

// Pairs a filter code with its kernel; PixelFilter_KernelForType searches kKernels linearly by
// code.
struct KernelEntry {
  T_PixelFilterType type;
  T_PixelFilterKernel kernel;
};

template <int32_t Shape, int32_t Tension> constexpr KernelEntry Entry() {
  // Builds the code in the header's layout: Pyramid (3) with R | 4 gives 3 << 16 | 0x8004 =
  // 0x38004.
  return {Shape << 16 | Tension, &Kernel<Shape, Tension>};
}

constexpr int32_t R = kPixelFilterReciprocal;

// Every code that has a kernel; any other code has none.
constexpr KernelEntry kKernels[] = {
    Entry<PixelFilterShape_Box, 1>(),
    Entry<PixelFilterShape_Cylinder, 1>(),
    Entry<PixelFilterShape_Pyramid, 1>(),
    Entry<PixelFilterShape_Pyramid, 2>(),
    Entry<PixelFilterShape_Pyramid, 4>(),
    Entry<PixelFilterShape_Pyramid, 8>(),
    Entry<PixelFilterShape_Pyramid, 16>(),
    Entry<PixelFilterShape_Pyramid, R | 2>(),
    Entry<PixelFilterShape_Pyramid, R | 4>(),
    Entry<PixelFilterShape_Pyramid, R | 8>(),
    Entry<PixelFilterShape_Pyramid, R | 16>(),
    Entry<PixelFilterShape_Cone, 1>(),
    Entry<PixelFilterShape_Cone, 2>(),
    Entry<PixelFilterShape_Cone, 4>(),
    Entry<PixelFilterShape_Cone, 8>(),
    Entry<PixelFilterShape_Cone, 16>(),
    Entry<PixelFilterShape_Cone, R | 2>(),
    Entry<PixelFilterShape_Cone, R | 4>(),
    Entry<PixelFilterShape_Cone, R | 8>(),
    Entry<PixelFilterShape_Cone, R | 16>(),
    Entry<PixelFilterShape_Tent, 1>(),
    Entry<PixelFilterShape_Tent, 2>(),
    Entry<PixelFilterShape_Tent, 4>(),
    Entry<PixelFilterShape_Tent, 8>(),
    Entry<PixelFilterShape_Tent, 16>(),
    Entry<PixelFilterShape_Tent, R | 2>(),
    Entry<PixelFilterShape_Tent, R | 4>(),
    Entry<PixelFilterShape_Tent, R | 8>(),
    Entry<PixelFilterShape_Tent, R | 16>(),
    Entry<PixelFilterShape_Cosinus, 1>(),
    Entry<PixelFilterShape_Cosinus, 2>(),
    Entry<PixelFilterShape_Cosinus, 4>(),
    Entry<PixelFilterShape_Cosinus, 8>(),
    Entry<PixelFilterShape_Cosinus, 16>(),
    Entry<PixelFilterShape_Cosinus, R | 2>(),
    Entry<PixelFilterShape_Cosinus, R | 4>(),
    Entry<PixelFilterShape_Cosinus, R | 8>(),
    Entry<PixelFilterShape_Cosinus, R | 16>(),
    Entry<PixelFilterShape_Cosinus2x, 1>(),
    Entry<PixelFilterShape_Cosinus2x, R | 2>(),
    Entry<PixelFilterShape_Cosinus2x, R | 4>(),
    Entry<PixelFilterShape_Cosinus2x, R | 8>(),
    Entry<PixelFilterShape_Cosinus2x, R | 16>(),
};
// The list holds 1 box, 1 cylinder, four shapes with nine tensions each, and five Cosinus2x
// entries, for 43 in all. This count must change with the list.
static_assert(sizeof(kKernels) / sizeof(kKernels[0]) == 43);

bool IsInvalid(const T_PixelFilterTable* table) { return Obj_IsInvalid(table, kPixelFilterMagic) != 0; }

// Releases each row that was made (a table cut short by a failed allocation included).
void ReleaseRows(T_PixelFilterTable* table) {
  if (table->rows) {
    // The loop runs up to size, which AllocateTable sets before allocating any row, so a table cut
    // short still visits every slot of the calloc'd array.
    for (int32_t i = 0; i < table->size; ++i) Mem_Free(table->rows[i]);
    Mem_Free(table->rows);
  }
  // Resetting rows and size makes a second release skip the loop, and makes PixelFilter_IsUsable
  // report the table as empty.
  table->rows = nullptr;
  table->size = 0;
  table->scale = 0.0f;
}

void ReleaseTable(T_PixelFilterTable* table) {
  ReleaseRows(table);
  // The rows go first, because the rows pointer lives inside the block that Obj_Block yields.
  Mem_Free(Obj_Block(table));
}

// Allocates the object and its size x size entries; null when any allocation fails, with
// whatever was allocated released again.
T_PixelFilterTable* AllocateTable(int32_t size) {
  void* block = Mem_Alloc(kObjHeaderSize + sizeof(T_PixelFilterTable));
  if (!block) return nullptr;
  // Value-initialisation zeroes kernel and type, which is why PixelFilter_CreateFromKernel records
  // type 0.
  auto* table = new (static_cast<unsigned char*>(block) + kObjHeaderSize) T_PixelFilterTable{};
  Obj_InitHeader(block, 0, 0, kPixelFilterMagic, kPixelFilterStamp);
  // Calloc leaves every row pointer null, so a partial table releases cleanly.
  table->rows = static_cast<float**>(Mem_Calloc(static_cast<size_t>(size), sizeof(float*)));
  table->size = size;
  if (!table->rows) {
    ReleaseTable(table);
    return nullptr;
  }
  for (int32_t i = 0; i < size; ++i) {
    table->rows[i] = static_cast<float*>(Mem_Calloc(static_cast<size_t>(size), sizeof(float)));
    if (!table->rows[i]) {
      ReleaseTable(table);
      return nullptr;
    }
  }
  // Maps an offset in [-1, 1] onto indices. Size 16 gives 7.5, so x = -1 maps to 0, x = 0 to 7 and
  // x = 1 to 15; for size 1 every offset lands on index 0.
  table->scale = size == 1 ? 0.0f : static_cast<float>(size - 1) / 2.0f;
  return table;
}

}  // namespace

T_PixelFilterKernel PixelFilter_KernelForType(T_PixelFilterType type) {
  for (const KernelEntry& entry : kKernels) {
    if (entry.type == type) return entry.kernel;
  }
  return nullptr;
}

T_EngineStatus PixelFilter_Create(T_PixelFilterTable** outTable, T_PixelFilterType type, int32_t size) {
  const T_PixelFilterKernel kernel = PixelFilter_KernelForType(type);
  // The code is resolved before outTable is checked or anything is allocated, so a bad code
  // returns -4 even with a null outTable.
  if (!kernel) return kPixelFilterStatusBadType;
  const T_EngineStatus status = PixelFilter_CreateFromKernel(outTable, kernel, size);
  // The type is stored only after success; on failure *outTable is left untouched.
  if (status == kStatusOk) (*outTable)->type = type;
  return status;
}

T_EngineStatus PixelFilter_CreateFromKernel(T_PixelFilterTable** outTable, T_PixelFilterKernel kernel,
                                            int32_t size) {
  if (!outTable) return kStatusInvalid;
  if (!kernel) return kPixelFilterStatusNoKernel;
  if (size == 0) size = kPixelFilterDefaultSize;
  if (size < 0) return kPixelFilterStatusNoMemory;
  T_PixelFilterTable* table = AllocateTable(size);
  if (!table) return kPixelFilterStatusNoMemory;
  // Its status is dropped; the kernel was already checked non-null above.
  PixelFilter_Fill(table, kernel);
  *outTable = table;
  return kStatusOk;
}

T_EngineStatus PixelFilter_Fill(T_PixelFilterTable* table, T_PixelFilterKernel kernel) {
  if (IsInvalid(table)) return kStatusInvalid;
  if (!kernel) return kPixelFilterStatusNoKernel;
  table->kernel = kernel;
  const int32_t size = table->size;
  // A one-entry table holds the kernel sampled at (0.5, 0.5), not at the centre.
  if (size == 1) {
    table->rows[0][0] = kernel(0.5f, 0.5f);
    return kStatusOk;
  }
  // This spacing puts the first and last samples exactly on -1 and 1; size 16 gives a step of
  // 2/15. After FreeRows the size is 0 and neither loop runs, so Fill only records the kernel.
  const float step = 2.0f / static_cast<float>(size - 1);
  for (int32_t i = 0; i < size; ++i) {
    const float y = -1.0f + static_cast<float>(i) * step;
    // Rows vary y and columns vary x, matching the rows[row][column] read in PixelFilter_Weight.
    for (int32_t j = 0; j < size; ++j) table->rows[i][j] = kernel(-1.0f + static_cast<float>(j) * step, y);
  }
  return kStatusOk;
}

T_EngineStatus PixelFilter_SetType(T_PixelFilterTable* table, T_PixelFilterType type) {
  if (IsInvalid(table)) return kStatusInvalid;
  // The code is resolved before the table is touched, so an unknown code leaves its kernel, type
  // and entries as they were.
  const T_PixelFilterKernel kernel = PixelFilter_KernelForType(type);
  if (!kernel) return kPixelFilterStatusBadType;
  PixelFilter_Fill(table, kernel);
  table->type = type;
  return kStatusOk;
}

T_EngineStatus PixelFilter_FreeRows(T_PixelFilterTable* table) {
  // The handle stays valid afterwards with size 0, so PixelFilter_Lookup returns 0.
  if (IsInvalid(table)) return kStatusInvalid;
  ReleaseRows(table);
  return kStatusOk;
}

T_EngineStatus PixelFilter_Free(T_PixelFilterTable* table) {
  if (IsInvalid(table)) return kStatusInvalid;
  // After this the handle must not be passed to any function here.
  ReleaseTable(table);
  return kStatusOk;
}

T_PixelFilterKernel PixelFilter_GetKernel(const T_PixelFilterTable* table) {
  return IsInvalid(table) ? nullptr : table->kernel;
}

T_PixelFilterType PixelFilter_GetType(const T_PixelFilterTable* table) {
  return IsInvalid(table) ? kPixelFilterNoType : table->type;
}

float PixelFilter_Lookup(const T_PixelFilterTable* table, float x, float y) {
  // With size 16, (x, y) = (0.3, -0.4) gives column trunc(1.3 · 7.5 = 9.75) = 9 and row trunc(0.6
  // · 7.5 = 4.5) = 4. That is the grid point at x = 0.2, y ≈ -0.467.
  return PixelFilter_IsUsable(table) ? PixelFilter_Weight(*table, x, y) : 0.0f;
}
