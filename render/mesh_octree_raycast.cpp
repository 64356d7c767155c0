// Ray casts through the mesh octree's cast copy: the walk of the split nodes, nearest child
// first, and the leaf kernels that test a leaf's faces one, four (AVX2) or eight (AVX-512) at a
// time. They stay in one translation unit: the walk calls its kernels in its inner loop.

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "render/mesh_octree_internal.h"

using namespace mesh_octree_detail;

namespace {

struct T_CastHit {
  T_MeshOctreeFaceRef ref;
  T_Vector3d point;
  double distance;
};

struct T_Cast {
  const T_MeshOctree* octree;
  const T_MeshOctreeFlat* flat;
  T_Ray3d ray;
  T_MeshOctreeFaceRef ignored;
  int levelLimit;
  // The ray for the test of which child boxes it meets: per axis 1 / direction, whether it is
  // negative, and the origin moved by the pad towards the near and the far box planes.
  double inverse[3];
  bool negative[3];
  double nearOrigin[3];
  double farOrigin[3];
};

// The box test takes a box as met when the ray passes within this fraction of the scene's
// coordinate magnitude (cube, its corner and the ray origin) of it: far more than the rounding
// of boxes, ray and arithmetic, and than the distance of a hit point from the ray (it is formed
// from the face, and float vertices bound how thin a face is): a box that the ray misses by
// more holds no hit.
constexpr double kBoxPad = 1e-5;

T_Cast MakeCast(const T_MeshOctree* octree, const T_Ray3d* ray, int32_t ignoredMesh, int32_t ignoredFace,
                int levelLimit, int normalize) {
  T_Cast cast{octree, octree->flat, *ray, {ignoredMesh, ignoredFace}, levelLimit, {}, {}, {}, {}};
  if (normalize) Vector3d_Normalize(&cast.ray.direction, &cast.ray.direction);
  const T_Vector3d& o = cast.ray.origin;
  const T_Vector3d& c = octree->cubeMin;
  const double magnitude = octree->cubeSize.x + std::fabs(c.x) + std::fabs(c.y) + std::fabs(c.z) +
                           std::fabs(o.x) + std::fabs(o.y) + std::fabs(o.z);
  const double pad = kBoxPad * magnitude;
  const double* origin = &o.x;
  const double* direction = &cast.ray.direction.x;
  for (int a = 0; a < 3; ++a) {
    // A zero direction gives an infinite inverse: the slabs of that axis then take the box
    // exactly when the origin lies between its planes.
    cast.inverse[a] = 1.0 / direction[a];
    cast.negative[a] = std::signbit(direction[a]);
    const double toNear = cast.negative[a] ? -pad : pad;
    cast.nearOrigin[a] = origin[a] + toNear;
    cast.farOrigin[a] = origin[a] - toNear;
  }
  return cast;
}

// Two lanes of doubles, one per half of a node along an axis; each lane is computed as the
// plain double arithmetic would.
using T_Double2 = double __attribute__((vector_size(16)));

// A split node's children's boxes, as MeshOctree_NodeBox makes them. They factor axis by
// axis: along axis a, child i spans half (i >> a) & 1 of the node. Per axis, for both halves:
// the box's lower and upper bound; the centre is their midpoint, formed as GrownBox does.
struct T_ChildGeometry {
  T_Double2 min[3];
  T_Double2 max[3];

  T_Double2 Centre(int a) const { return (min[a] + max[a]) * 0.5; }

  // The point lies in child i's box (minimum included, maximum not).
  bool Contains(unsigned child, const T_Vector3d& p) const {
    const double* q = &p.x;
    for (int a = 0; a < 3; ++a) {
      const unsigned half = (child >> a) & 1;
      if (!(min[a][half] <= q[a] && q[a] < max[a][half])) return false;
    }
    return true;
  }
};

// The children's boxes of the split node at `level` with cell coordinates `cell`: from the
// table, or below its levels formed as the table's entries are.
inline T_ChildGeometry ChildGeometryAt(const T_MeshOctree* octree, const T_MeshOctreeFlat& flat, int level,
                                       const uint32_t cell[3]) {
  T_ChildGeometry geometry;
  const int childLevel = level + 1;
  if (childLevel <= flat.boundsLevels) {
    const size_t n = size_t{1} << childLevel;
    for (int a = 0; a < 3; ++a) {
      const double* lower = LevelBounds(flat.bounds, childLevel, a) + 2 * static_cast<size_t>(cell[a]);
      __builtin_memcpy(&geometry.min[a], lower, sizeof(T_Double2));
      __builtin_memcpy(&geometry.max[a], lower + n, sizeof(T_Double2));
    }
    return geometry;
  }
  const double childSize = std::ldexp(1.0, -childLevel);
  for (int a = 0; a < 3; ++a) {
    const double cubeMin = (&octree->cubeMin.x)[a], cubeSize = (&octree->cubeSize.x)[a];
    const double first = 2.0 * static_cast<double>(cell[a]);
    const double lo = CellBound(first * childSize, cubeMin, cubeSize);
    const double mid = CellBound((first + 1.0) * childSize, cubeMin, cubeSize);
    const double hi = CellBound((first + 2.0) * childSize, cubeMin, cubeSize);
    const T_AxisBox<T_Double2> box = GrownBox(T_Double2{lo, mid}, T_Double2{mid, hi}, kMeshOctreeBoxGrowth);
    geometry.min[a] = box.min;
    geometry.max[a] = box.max;
  }
  return geometry;
}

// Bit i set when the ray passes within the pad of child i's box, ahead of its origin, for the
// children in `candidates`. A hit counts only inside its child's box and lies within rounding
// of the ray, so every child that can give one is taken: the hits are those of a test that
// takes every box the ray's line meets anywhere, found with far less work.
unsigned ChildrenNearRay(const T_Cast& cast, const T_ChildGeometry& geometry, unsigned candidates) {
  // Entering and leaving distances of the two halves along each axis. A NaN (the origin on a
  // plane that the ray runs along) leaves a child's bounds as they are, as do the comparisons
  // below.
  T_Double2 enterAt[3], leaveAt[3];
  for (int a = 0; a < 3; ++a) {
    const T_Double2 nearSide = cast.negative[a] ? geometry.max[a] : geometry.min[a];
    const T_Double2 farSide = cast.negative[a] ? geometry.min[a] : geometry.max[a];
    enterAt[a] = (nearSide - cast.nearOrigin[a]) * cast.inverse[a];
    leaveAt[a] = (farSide - cast.farOrigin[a]) * cast.inverse[a];
  }
  unsigned mask = 0;
  for (unsigned rest = candidates; rest != 0; rest &= rest - 1) {
    const unsigned i = static_cast<unsigned>(std::countr_zero(rest));
    double enter = 0.0, leave = HUGE_VAL;
    for (int a = 0; a < 3; ++a) {
      const double t0 = enterAt[a][(i >> a) & 1];
      const double t1 = leaveAt[a][(i >> a) & 1];
      enter = enter < t0 ? t0 : enter;
      leave = t1 < leave ? t1 : leave;
    }
    mask |= static_cast<unsigned>(enter <= leave) << i;
  }
  return mask;
}

// The root's box in double, by slabs. Rounding at its very surface does not matter: every
// face lies well inside it, behind the root cube's margin.
bool RayHitsRootBox(const T_Cast& cast, const T_MeshOctreeNode* root) {
  const double* o = &cast.ray.origin.x;
  const double* d = &cast.ray.direction.x;
  const double* lo = &root->boxMin.x;
  const double* hi = &root->boxMax.x;
  double enter = 0.0, leave = HUGE_VAL;
  for (int a = 0; a < 3; ++a) {
    if (d[a] == 0.0) {
      if (o[a] < lo[a] || o[a] > hi[a]) return false;
      continue;
    }
    double t0 = (lo[a] - o[a]) / d[a], t1 = (hi[a] - o[a]) / d[a];
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    leave = std::min(leave, t1);
  }
  return enter <= leave;
}

// The triangle test on the inverse frame's columns s, t and h (entries for x, y, z and the
// translation), with r = 1 / w of the ray origin: the face coordinates (s, t) where the ray
// meets the face's plane inside the triangle, front or back. The height comes first, so that
// most faces are rejected early; every value is formed as Vector3d_TransformCoord and
// Vector3d_TransformNormal would form it.
bool FacePlaneHit(const T_Ray3d& ray, const double* sColumn, const double* tColumn, const double* hColumn,
                  double r, double* outS, double* outT) {
  const T_Vector3d& o = ray.origin;
  const T_Vector3d& d = ray.direction;
  const double dh = d.x * hColumn[0] + d.y * hColumn[1] + d.z * hColumn[2];
  if (std::fabs(dh) < kMeshOctreeParallelLimit) return false;
  const double oh = (o.x * hColumn[0] + o.y * hColumn[1] + o.z * hColumn[2] + hColumn[3]) * r;
  // The plane lies behind the origin.
  if (dh * oh > 0.0) return false;
  const double k = -oh / dh;
  const double os = (o.x * sColumn[0] + o.y * sColumn[1] + o.z * sColumn[2] + sColumn[3]) * r;
  const double ot = (o.x * tColumn[0] + o.y * tColumn[1] + o.z * tColumn[2] + tColumn[3]) * r;
  const double s = os + k * (d.x * sColumn[0] + d.y * sColumn[1] + d.z * sColumn[2]);
  const double t = ot + k * (d.x * tColumn[0] + d.y * tColumn[1] + d.z * tColumn[2]);
  if (t > 1.0 - s || t > 1.0 || s > 1.0 || s < 0.0 || t < 0.0) return false;
  *outS = s;
  *outT = t;
  return true;
}

// The point (s, t, 0) of a face in world space.
T_Vector3d FacePoint(const T_Matrix4x4d& frame, double s, double t) {
  T_Vector3d point;
  Vector3d_Set(&point, s, t, 0.0);
  return *Vector3d_TransformCoord(&point, &point, &frame);
}

// Small bit counts without the processor's population count, which the baseline lacks.
unsigned BitCount8(unsigned x) {
  x = x - ((x >> 1) & 0x55u);
  x = (x & 0x33u) + ((x >> 2) & 0x33u);
  return (x + (x >> 4)) & 0x0Fu;
}

// The face lists of a node's leaf children, found when a child is visited.
struct T_LeafLists {
  const uint32_t* first;  // the node's first list word
  uint32_t shortCounts;   // the node's counts with the long lists' fields cleared
  uint32_t full;          // bit 4i: child i's list is long
  unsigned occupied;      // bit i: child i is split or lists faces
  uint32_t words;         // the short lists' words

  // Child i's list (it must be a leaf) and its length.
  const uint32_t* Start(unsigned i, int32_t* count) const {
    if (((full >> (4 * i)) & 1u) == 0) {
      *count = static_cast<int32_t>((shortCounts >> (4 * i)) & 15u);
      return first + FieldSum(shortCounts & ((1u << (4 * i)) - 1u));
    }
    const uint32_t* next = first + words;
    for (uint32_t before = full & ((1u << (4 * i)) - 1u); before != 0; before &= before - 1)
      next += 1 + *next;
    *count = static_cast<int32_t>(*next);
    return next + 1;
  }
};

__attribute__((always_inline)) inline T_LeafLists LeafListsOf(const T_MeshOctreeFlat& flat,
                                                              const T_CastNode& record) {
  const T_LeafCodes& codes = record.codes;
  return {flat.lists + record.node.firstList, codes.shortCounts, codes.full, codes.occupied, codes.words};
}

void PrefetchFaces(const T_MeshOctreeFlat& flat, const uint32_t* list, int32_t count) {
  for (int32_t j = 0; j < count; ++j) Prefetch(&flat.faces[list[j]], sizeof(T_FlatFace));
}

// The nearest acceptable hit of a leaf so far.
struct T_LeafBest {
  double distance = kMeshOctreeFarDistance;
  bool found = false;
};

// A face whose plane the ray meets inside the triangle at (s, t): taken when it is not the
// ignored face and lies nearer than the best so far and not nearer than the minimum. Faces
// come in list order, so that of equally near faces the first listed stays.
inline void TakeFaceHit(const T_Cast& cast, uint32_t record, double s, double t, T_LeafBest* best,
                        T_CastHit* hit) {
  const T_MeshOctreeFaceRef ref = cast.flat->refs[record];
  if (ref.mesh == cast.ignored.mesh && ref.face == cast.ignored.face) return;
  const T_Vector3d point = FacePoint(cast.octree->meshes[ref.mesh].frames[ref.face], s, t);
  const double distance = Vector3d_Distance(&point, &cast.ray.origin);
  if (distance >= kMeshOctreeMinHitDistance && distance < best->distance) {
    best->distance = distance;
    *hit = {ref, point, distance};
    best->found = true;
  }
}

// 1 / w of every finite ray origin for a face's inverse frame m. With the last column exactly
// zero, w is m33 for every finite origin; a NaN there (an infinite 1 / det) makes w NaN for
// every origin, and so does a zero m33, as the full test has it.
inline double InverseW(const T_Matrix4x4d& m) {
  const bool affine = m.m03 == 0.0 && m.m13 == 0.0 && m.m23 == 0.0 && m.m33 != 0.0;
  return affine ? 1.0 / m.m33 : Scalard_NaN();
}

// Nearest acceptable hit among a leaf's faces, one face at a time; the ignored face is
// skipped here, so that a shadow ray leaving it still finds a blocker behind it in the same
// leaf.
bool RaycastLeafScalar(const T_Cast& cast, const uint32_t* list, int32_t count, T_CastHit* hit) {
  const T_FlatFace* faces = cast.flat->faces;
  PrefetchFaces(*cast.flat, list, count);
  T_LeafBest best;
  for (int32_t j = 0; j < count; ++j) {
    const T_Matrix4x4d& m = faces[list[j]].inverse;
    const double sColumn[4] = {m.m00, m.m10, m.m20, m.m30};
    const double tColumn[4] = {m.m01, m.m11, m.m21, m.m31};
    const double hColumn[4] = {m.m02, m.m12, m.m22, m.m32};
    double s, t;
    if (FacePlaneHit(cast.ray, sColumn, tColumn, hColumn, InverseW(m), &s, &t)) {
      TakeFaceHit(cast, list[j], s, t, &best, hit);
    }
  }
  return best.found;
}

// The same leaf test on four or eight faces at once, one face per lane. Every lane forms its
// values with the very operations of FacePlaneHit and InverseW in the same order (IEEE
// arithmetic, no fused multiply-add: the program is built with -ffp-contract=off), so each
// lane's s and t and its verdict are those of the one-face test to the bit; the lanes that
// pass are then taken in list order as above. A leaf's last group repeats its last face in
// the lanes past the end and ignores them.

#if defined(__x86_64__) && defined(__GNUC__)

// Rows a, b, c, d of four doubles into their four columns.
__attribute__((target("avx2"))) inline void Transpose4(__m256d a, __m256d b, __m256d c, __m256d d,
                                                       __m256d out[4]) {
  const __m256d ab0 = _mm256_unpacklo_pd(a, b), ab1 = _mm256_unpackhi_pd(a, b);
  const __m256d cd0 = _mm256_unpacklo_pd(c, d), cd1 = _mm256_unpackhi_pd(c, d);
  out[0] = _mm256_permute2f128_pd(ab0, cd0, 0x20);
  out[1] = _mm256_permute2f128_pd(ab1, cd1, 0x20);
  out[2] = _mm256_permute2f128_pd(ab0, cd0, 0x31);
  out[3] = _mm256_permute2f128_pd(ab1, cd1, 0x31);
}

// Row `row` of a face's inverse frame: its entries of the columns s, t, h and w.
__attribute__((target("avx2"))) inline __m256d LoadRow(const T_FlatFace* face, int row) {
  return _mm256_load_pd(&face->inverse.m00 + 4 * row);
}

// The inverse frames of four faces, column by column: out[row][column] holds the entry
// (row, column) of the four faces.
__attribute__((target("avx2"))) inline void LoadFrames4(const T_FlatFace* const f[4], __m256d out[4][4]) {
  for (int row = 0; row < 4; ++row) {
    Transpose4(LoadRow(f[0], row), LoadRow(f[1], row), LoadRow(f[2], row), LoadRow(f[3], row), out[row]);
  }
}

__attribute__((target("avx2"))) bool RaycastLeafAvx2(const T_Cast& cast, const uint32_t* list, int32_t count,
                                                     T_CastHit* hit) {
  const T_FlatFace* faces = cast.flat->faces;
  PrefetchFaces(*cast.flat, list, count);
  const T_Vector3d& o = cast.ray.origin;
  const T_Vector3d& d = cast.ray.direction;
  const __m256d ox = _mm256_set1_pd(o.x), oy = _mm256_set1_pd(o.y), oz = _mm256_set1_pd(o.z);
  const __m256d dx = _mm256_set1_pd(d.x), dy = _mm256_set1_pd(d.y), dz = _mm256_set1_pd(d.z);
  const __m256d sign = _mm256_set1_pd(-0.0), zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
  const __m256d nan = _mm256_set1_pd(Scalard_NaN());
  const __m256d parallelLimit = _mm256_set1_pd(kMeshOctreeParallelLimit);
  T_LeafBest best;
  for (int32_t j = 0; j < count; j += 4) {
    const int32_t lanes = std::min<int32_t>(4, count - j);
    uint32_t record[4];
    const T_FlatFace* f[4];
    for (int32_t l = 0; l < 4; ++l) {
      record[l] = list[j + std::min(l, lanes - 1)];
      f[l] = &faces[record[l]];
    }
    // m[row][column]: column 0 is s, 1 is t, 2 is h, 3 is w.
    __m256d m[4][4];
    LoadFrames4(f, m);
    const __m256d affine = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(m[0][3], zero, _CMP_EQ_OQ), _mm256_cmp_pd(m[1][3], zero, _CMP_EQ_OQ)),
        _mm256_and_pd(_mm256_cmp_pd(m[2][3], zero, _CMP_EQ_OQ), _mm256_cmp_pd(m[3][3], zero, _CMP_NEQ_UQ)));
    const __m256d r = _mm256_blendv_pd(nan, _mm256_div_pd(one, m[3][3]), affine);
    const __m256d dh = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, m[0][2]), _mm256_mul_pd(dy, m[1][2])),
                                     _mm256_mul_pd(dz, m[2][2]));
    const __m256d oh = _mm256_mul_pd(
        _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ox, m[0][2]), _mm256_mul_pd(oy, m[1][2])),
                                    _mm256_mul_pd(oz, m[2][2])),
                      m[3][2]),
        r);
    const __m256d parallel = _mm256_cmp_pd(_mm256_andnot_pd(sign, dh), parallelLimit, _CMP_LT_OQ);
    const __m256d behind = _mm256_cmp_pd(_mm256_mul_pd(dh, oh), zero, _CMP_GT_OQ);
    unsigned live =
        ~static_cast<unsigned>(_mm256_movemask_pd(_mm256_or_pd(parallel, behind))) & ((1u << lanes) - 1u);
    if (live == 0) continue;
    const __m256d k = _mm256_div_pd(_mm256_xor_pd(oh, sign), dh);
    __m256d st[2];
    for (int c = 0; c < 2; ++c) {
      const __m256d oc = _mm256_mul_pd(
          _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ox, m[0][c]), _mm256_mul_pd(oy, m[1][c])),
                                      _mm256_mul_pd(oz, m[2][c])),
                        m[3][c]),
          r);
      const __m256d dc = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, m[0][c]), _mm256_mul_pd(dy, m[1][c])),
                                       _mm256_mul_pd(dz, m[2][c]));
      st[c] = _mm256_add_pd(oc, _mm256_mul_pd(k, dc));
    }
    const __m256d sv = st[0], tv = st[1];
    const __m256d outside = _mm256_or_pd(
        _mm256_or_pd(_mm256_or_pd(_mm256_cmp_pd(tv, _mm256_sub_pd(one, sv), _CMP_GT_OQ),
                                  _mm256_cmp_pd(tv, one, _CMP_GT_OQ)),
                     _mm256_or_pd(_mm256_cmp_pd(sv, one, _CMP_GT_OQ), _mm256_cmp_pd(sv, zero, _CMP_LT_OQ))),
        _mm256_cmp_pd(tv, zero, _CMP_LT_OQ));
    live &= ~static_cast<unsigned>(_mm256_movemask_pd(outside));
    if (live == 0) continue;
    alignas(32) double sl[4], tl[4];
    _mm256_store_pd(sl, sv);
    _mm256_store_pd(tl, tv);
    for (; live != 0; live &= live - 1) {
      const unsigned l = static_cast<unsigned>(std::countr_zero(live));
      TakeFaceHit(cast, record[l], sl[l], tl[l], &best, hit);
    }
  }
  return best.found;
}

#define LUNEDRA_AVX512 __attribute__((target("avx512f,avx512dq,avx512vl,avx2")))
// GCC 12's AVX-512 headers start some vectors from an undefined value on purpose.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The inverse frames of eight faces, column by column: out[row][column] holds the entry
// (row, column) of the eight faces.
LUNEDRA_AVX512 inline void LoadFrames8(const T_FlatFace* const f[8], __m512d out[4][4]) {
  const __m512i low = _mm512_set_epi64(13, 12, 5, 4, 9, 8, 1, 0);
  const __m512i high = _mm512_set_epi64(15, 14, 7, 6, 11, 10, 3, 2);
  for (int row = 0; row < 4; ++row) {
    // Faces l and l + 4 side by side, then the 4 x 4 transposes of both halves at once.
    const __m512d a = _mm512_insertf64x4(_mm512_zextpd256_pd512(LoadRow(f[0], row)), LoadRow(f[4], row), 1);
    const __m512d b = _mm512_insertf64x4(_mm512_zextpd256_pd512(LoadRow(f[1], row)), LoadRow(f[5], row), 1);
    const __m512d c = _mm512_insertf64x4(_mm512_zextpd256_pd512(LoadRow(f[2], row)), LoadRow(f[6], row), 1);
    const __m512d d = _mm512_insertf64x4(_mm512_zextpd256_pd512(LoadRow(f[3], row)), LoadRow(f[7], row), 1);
    const __m512d ab0 = _mm512_unpacklo_pd(a, b), ab1 = _mm512_unpackhi_pd(a, b);
    const __m512d cd0 = _mm512_unpacklo_pd(c, d), cd1 = _mm512_unpackhi_pd(c, d);
    out[row][0] = _mm512_permutex2var_pd(ab0, low, cd0);
    out[row][1] = _mm512_permutex2var_pd(ab1, low, cd1);
    out[row][2] = _mm512_permutex2var_pd(ab0, high, cd0);
    out[row][3] = _mm512_permutex2var_pd(ab1, high, cd1);
  }
}

LUNEDRA_AVX512 bool RaycastLeafAvx512(const T_Cast& cast, const uint32_t* list, int32_t count,
                                      T_CastHit* hit) {
  const T_FlatFace* faces = cast.flat->faces;
  PrefetchFaces(*cast.flat, list, count);
  const T_Vector3d& o = cast.ray.origin;
  const T_Vector3d& d = cast.ray.direction;
  const __m512d ox = _mm512_set1_pd(o.x), oy = _mm512_set1_pd(o.y), oz = _mm512_set1_pd(o.z);
  const __m512d dx = _mm512_set1_pd(d.x), dy = _mm512_set1_pd(d.y), dz = _mm512_set1_pd(d.z);
  const __m512d sign = _mm512_set1_pd(-0.0), zero = _mm512_setzero_pd(), one = _mm512_set1_pd(1.0);
  const __m512d nan = _mm512_set1_pd(Scalard_NaN());
  const __m512d parallelLimit = _mm512_set1_pd(kMeshOctreeParallelLimit);
  T_LeafBest best;
  for (int32_t j = 0; j < count; j += 8) {
    const int32_t lanes = std::min<int32_t>(8, count - j);
    uint32_t record[8];
    const T_FlatFace* f[8];
    for (int32_t l = 0; l < 8; ++l) {
      record[l] = list[j + std::min(l, lanes - 1)];
      f[l] = &faces[record[l]];
    }
    __m512d m[4][4];
    LoadFrames8(f, m);
    const __mmask8 affine =
        _mm512_cmp_pd_mask(m[0][3], zero, _CMP_EQ_OQ) & _mm512_cmp_pd_mask(m[1][3], zero, _CMP_EQ_OQ) &
        _mm512_cmp_pd_mask(m[2][3], zero, _CMP_EQ_OQ) & _mm512_cmp_pd_mask(m[3][3], zero, _CMP_NEQ_UQ);
    const __m512d r = _mm512_mask_blend_pd(affine, nan, _mm512_div_pd(one, m[3][3]));
    const __m512d dh = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(dx, m[0][2]), _mm512_mul_pd(dy, m[1][2])),
                                     _mm512_mul_pd(dz, m[2][2]));
    const __m512d oh = _mm512_mul_pd(
        _mm512_add_pd(_mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(ox, m[0][2]), _mm512_mul_pd(oy, m[1][2])),
                                    _mm512_mul_pd(oz, m[2][2])),
                      m[3][2]),
        r);
    const __mmask8 parallel = _mm512_cmp_pd_mask(_mm512_abs_pd(dh), parallelLimit, _CMP_LT_OQ);
    const __mmask8 behind = _mm512_cmp_pd_mask(_mm512_mul_pd(dh, oh), zero, _CMP_GT_OQ);
    unsigned live = ~static_cast<unsigned>(parallel | behind) & ((1u << lanes) - 1u);
    if (live == 0) continue;
    const __m512d k = _mm512_div_pd(_mm512_xor_pd(oh, sign), dh);
    __m512d st[2];
    for (int c = 0; c < 2; ++c) {
      const __m512d oc = _mm512_mul_pd(
          _mm512_add_pd(_mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(ox, m[0][c]), _mm512_mul_pd(oy, m[1][c])),
                                      _mm512_mul_pd(oz, m[2][c])),
                        m[3][c]),
          r);
      const __m512d dc = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(dx, m[0][c]), _mm512_mul_pd(dy, m[1][c])),
                                       _mm512_mul_pd(dz, m[2][c]));
      st[c] = _mm512_add_pd(oc, _mm512_mul_pd(k, dc));
    }
    const __m512d sv = st[0], tv = st[1];
    const __mmask8 outside =
        _mm512_cmp_pd_mask(tv, _mm512_sub_pd(one, sv), _CMP_GT_OQ) | _mm512_cmp_pd_mask(tv, one, _CMP_GT_OQ) |
        _mm512_cmp_pd_mask(sv, one, _CMP_GT_OQ) | _mm512_cmp_pd_mask(sv, zero, _CMP_LT_OQ) |
        _mm512_cmp_pd_mask(tv, zero, _CMP_LT_OQ);
    live &= ~static_cast<unsigned>(outside);
    if (live == 0) continue;
    alignas(64) double sl[8], tl[8];
    _mm512_store_pd(sl, sv);
    _mm512_store_pd(tl, tv);
    for (; live != 0; live &= live - 1) {
      const unsigned l = static_cast<unsigned>(std::countr_zero(live));
      TakeFaceHit(cast, record[l], sl[l], tl[l], &best, hit);
    }
  }
  return best.found;
}

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#undef LUNEDRA_AVX512

#endif

bool RaycastLeaf(const T_Cast& cast, const uint32_t* list, int32_t count, T_CastHit* hit) {
  switch (cast.flat->kernel) {
#if defined(__x86_64__) && defined(__GNUC__)
    case kMeshOctreeKernelAvx512: return RaycastLeafAvx512(cast, list, count, hit);
    case kMeshOctreeKernelAvx2: return RaycastLeafAvx2(cast, list, count, hit);
#endif
    default: return RaycastLeafScalar(cast, list, count, hit);
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The two halves of an axis (h0, h1) as (h0, h1, h0, h1) and as (h0, h0, h1, h1).
__attribute__((target("avx2"))) inline __m256d AlternateHalves(const T_Double2& v) {
  return _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(&v));
}
__attribute__((target("avx2"))) inline __m256d PairedHalves(const T_Double2& v) {
  return _mm256_permute4x64_pd(_mm256_castpd128_pd256(_mm_loadu_pd(reinterpret_cast<const double*>(&v))),
                               0x50);
}

// ChildrenNearRay, and the children's squared centre distances as the visit loop forms them,
// with children 0 to 3 in the lanes of one vector and 4 to 7 in another: every lane forms its
// child's values with the same operations in the same order as the loops do.
__attribute__((target("avx2"))) unsigned ChildrenNearRayAvx2(const T_Cast& cast,
                                                             const T_ChildGeometry& geometry,
                                                             unsigned candidates, double distanceSq[8]) {
  T_Double2 enterAt[3], leaveAt[3], centreSq[3];
  for (int a = 0; a < 3; ++a) {
    const T_Double2 nearSide = cast.negative[a] ? geometry.max[a] : geometry.min[a];
    const T_Double2 farSide = cast.negative[a] ? geometry.min[a] : geometry.max[a];
    enterAt[a] = (nearSide - cast.nearOrigin[a]) * cast.inverse[a];
    leaveAt[a] = (farSide - cast.farOrigin[a]) * cast.inverse[a];
    const T_Double2 d = (&cast.ray.origin.x)[a] - geometry.Centre(a);
    centreSq[a] = d * d;
  }
  // Lane i of the low vector is child i, of the high one child 4 + i: x takes half i & 1,
  // y half (i >> 1) & 1, z half 0 in the low and 1 in the high vector.
  const __m256d zero = _mm256_setzero_pd(), huge = _mm256_set1_pd(HUGE_VAL);
  unsigned mask = 0;
  for (int half = 0; half < 2; ++half) {
    const __m256d t0[3] = {AlternateHalves(enterAt[0]), PairedHalves(enterAt[1]),
                           _mm256_set1_pd(enterAt[2][half])};
    const __m256d t1[3] = {AlternateHalves(leaveAt[0]), PairedHalves(leaveAt[1]),
                           _mm256_set1_pd(leaveAt[2][half])};
    __m256d enter = zero, leave = huge;
    for (int a = 0; a < 3; ++a) {
      enter = _mm256_blendv_pd(enter, t0[a], _mm256_cmp_pd(enter, t0[a], _CMP_LT_OQ));
      leave = _mm256_blendv_pd(leave, t1[a], _mm256_cmp_pd(t1[a], leave, _CMP_LT_OQ));
    }
    mask |= static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(enter, leave, _CMP_LE_OQ))) << (4 * half);
    const __m256d sum = _mm256_add_pd(_mm256_add_pd(AlternateHalves(centreSq[0]), PairedHalves(centreSq[1])),
                                      _mm256_set1_pd(centreSq[2][half]));
    _mm256_storeu_pd(distanceSq + 4 * half, sum);
  }
  return mask & candidates;
}
#endif

// The bits set in a byte; the processor's population count where the kernel has one.
template <int Kernel> inline unsigned SplitBits(unsigned x) {
  if constexpr (Kernel == kMeshOctreeKernelScalar) {
    return BitCount8(x);
  } else {
    return static_cast<unsigned>(__builtin_popcount(x));
  }
}

// The node of split child i.
template <int Kernel> inline uint32_t SplitChild(const T_FlatNode& node, unsigned i) {
  return node.firstSplit + SplitBits<Kernel>(node.split & ((1u << i) - 1u));
}

template <int Kernel>
bool RaycastNodeFor(const T_Cast& cast, uint32_t index, int level, const uint32_t cell[3], T_CastHit* hit);

template <int Kernel>
inline bool RaycastLeafFor(const T_Cast& cast, const uint32_t* list, int32_t count, T_CastHit* hit) {
#if defined(__x86_64__) && defined(__GNUC__)
  if constexpr (Kernel == kMeshOctreeKernelAvx512) return RaycastLeafAvx512(cast, list, count, hit);
  if constexpr (Kernel == kMeshOctreeKernelAvx2) return RaycastLeafAvx2(cast, list, count, hit);
#endif
  return RaycastLeafScalar(cast, list, count, hit);
}

// The split node `index` at `level` with cell coordinates `cell`.
// Compiled once per kernel, with that kernel's instructions.
template <int Kernel>
__attribute__((always_inline)) inline bool MeshOctree_RaycastNode(const T_Cast& cast, uint32_t index,
                                                                  int level, const uint32_t cell[3],
                                                                  T_CastHit* hit) {
  if (cast.levelLimit > 0 && level >= cast.levelLimit) return false;
  const T_CastNode& record = cast.flat->castNodes[index];
  const T_FlatNode node = record.node;
  const T_LeafLists lists = LeafListsOf(*cast.flat, record);
  // And a leaf visit its face list: the lists of the leaf children lie together.
  Prefetch(cast.flat->lists + node.firstList, sizeof(uint32_t) * lists.words);
  const T_ChildGeometry geometry = ChildGeometryAt(cast.octree, *cast.flat, level, cell);

  // Nearest box centre first; equal distances keep the child order.
  double distanceSq[8];
  unsigned near;
#if defined(__x86_64__) && defined(__GNUC__)
  if constexpr (Kernel != kMeshOctreeKernelScalar) {
    near = ChildrenNearRayAvx2(cast, geometry, lists.occupied, distanceSq);
  } else
#endif
  {
    T_Double2 centreDistanceSq[3];
    for (int a = 0; a < 3; ++a) {
      const T_Double2 d = (&cast.ray.origin.x)[a] - geometry.Centre(a);
      centreDistanceSq[a] = d * d;
    }
    near = ChildrenNearRay(cast, geometry, lists.occupied);
    for (unsigned rest = near; rest != 0; rest &= rest - 1) {
      const unsigned i = static_cast<unsigned>(std::countr_zero(rest));
      distanceSq[i] =
          centreDistanceSq[0][i & 1] + centreDistanceSq[1][(i >> 1) & 1] + centreDistanceSq[2][(i >> 2) & 1];
    }
  }
  struct T_Visit {
    unsigned child;
    double distanceSq;
  };
  T_Visit visits[8];
  int count = 0;
  for (unsigned mask = near; mask != 0; mask &= mask - 1) {
    const unsigned i = static_cast<unsigned>(std::countr_zero(mask));
    if ((node.split >> i) & 1) {
      // A level ahead: the child's leaves' lists, which its visit will wait on otherwise.
      // A level ahead: the child's record.
      Prefetch(cast.flat->castNodes + SplitChild<Kernel>(node, i), sizeof(T_CastNode));
    }
    const T_Visit visit{i, distanceSq[i]};
    int k = count++;
    for (; k > 0 && visits[k - 1].distanceSq > visit.distanceSq; --k) visits[k] = visits[k - 1];
    visits[k] = visit;
  }
  // A hit counts only inside the child's own box: one outside it lies in another child, which
  // decides on it in its turn. (The ignored face never comes up here: the leaves skip it.)
  for (int k = 0; k < count; ++k) {
    const unsigned i = visits[k].child;
    // The next leaf's faces arrive while this child is visited.
    if (k + 1 < count && !((node.split >> visits[k + 1].child) & 1)) {
      int32_t nextCount;
      const uint32_t* next = lists.Start(visits[k + 1].child, &nextCount);
      PrefetchFaces(*cast.flat, next, nextCount);
    }
    if ((node.split >> i) & 1) {
      // A split child's hit lies inside one of its own children's boxes, and so inside its
      // box: a child's cell lies within its parent's and its growth is no larger, and the
      // rounded bounds keep that order (each operation rounds monotonically).
      const uint32_t child = SplitChild<Kernel>(node, i);
      const uint32_t childCell[3] = {2 * cell[0] + (i & 1), 2 * cell[1] + ((i >> 1) & 1),
                                     2 * cell[2] + ((i >> 2) & 1)};
      if (RaycastNodeFor<Kernel>(cast, child, level + 1, childCell, hit)) return true;
    } else {
      int32_t faceCount;
      const uint32_t* list = lists.Start(i, &faceCount);
      T_CastHit childHit;
      if (RaycastLeafFor<Kernel>(cast, list, faceCount, &childHit) && geometry.Contains(i, childHit.point)) {
        *hit = childHit;
        return true;
      }
    }
  }
  return false;
}

bool RaycastNodeScalar(const T_Cast& cast, uint32_t index, int level, const uint32_t cell[3],
                       T_CastHit* hit) {
  return MeshOctree_RaycastNode<kMeshOctreeKernelScalar>(cast, index, level, cell, hit);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2,popcnt"))) bool RaycastNodeAvx2(const T_Cast& cast, uint32_t index, int level,
                                                            const uint32_t cell[3], T_CastHit* hit) {
  return MeshOctree_RaycastNode<kMeshOctreeKernelAvx2>(cast, index, level, cell, hit);
}

__attribute__((target("avx512f,avx512dq,avx512vl,avx2,popcnt"))) bool RaycastNodeAvx512(
    const T_Cast& cast, uint32_t index, int level, const uint32_t cell[3], T_CastHit* hit) {
  return MeshOctree_RaycastNode<kMeshOctreeKernelAvx512>(cast, index, level, cell, hit);
}
#endif

template <int Kernel>
bool RaycastNodeFor(const T_Cast& cast, uint32_t index, int level, const uint32_t cell[3], T_CastHit* hit) {
#if defined(__x86_64__) && defined(__GNUC__)
  if constexpr (Kernel == kMeshOctreeKernelAvx512) return RaycastNodeAvx512(cast, index, level, cell, hit);
  if constexpr (Kernel == kMeshOctreeKernelAvx2) return RaycastNodeAvx2(cast, index, level, cell, hit);
#endif
  return RaycastNodeScalar(cast, index, level, cell, hit);
}

// The root split node, with the octree's kernel.
bool RaycastRoot(const T_Cast& cast, T_CastHit* hit) {
  const uint32_t rootCell[3] = {0, 0, 0};
  switch (cast.flat->kernel) {
#if defined(__x86_64__) && defined(__GNUC__)
    case kMeshOctreeKernelAvx512: return RaycastNodeAvx512(cast, 0, 0, rootCell, hit);
    case kMeshOctreeKernelAvx2: return RaycastNodeAvx2(cast, 0, 0, rootCell, hit);
#endif
    default: return RaycastNodeScalar(cast, 0, 0, rootCell, hit);
  }
}

}  // namespace

namespace mesh_octree_detail {

// The widest leaf test that this processor runs.
int32_t BestKernel() {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
      __builtin_cpu_supports("avx512vl")) {
    return kMeshOctreeKernelAvx512;
  }
  if (__builtin_cpu_supports("avx2")) return kMeshOctreeKernelAvx2;
  return kMeshOctreeKernelScalar;
#else
  return kMeshOctreeKernelScalar;
#endif
}

}  // namespace mesh_octree_detail

int MeshOctree_IntersectTriangle(double* outDistance, T_Vector3d* outPoint, const T_Ray3d* ray,
                                 const T_Matrix4x4d* frame, const T_Matrix4x4d* inverseFrame) {
  // The ray in face coordinates (s, t, h): the direction transformed as a direction, the origin
  // as a point.
  const T_Matrix4x4d& m = *inverseFrame;
  const T_Vector3d& o = ray->origin;
  const double w = o.x * m.m03 + o.y * m.m13 + o.z * m.m23 + m.m33;
  const double r = w == 0.0 ? Scalard_NaN() : 1.0 / w;
  const double sColumn[4] = {m.m00, m.m10, m.m20, m.m30};
  const double tColumn[4] = {m.m01, m.m11, m.m21, m.m31};
  const double hColumn[4] = {m.m02, m.m12, m.m22, m.m32};
  double s, t;
  if (!FacePlaneHit(*ray, sColumn, tColumn, hColumn, r, &s, &t)) return 0;
  if (outDistance || outPoint) {
    const T_Vector3d point = FacePoint(*frame, s, t);
    if (outDistance) *outDistance = Vector3d_Distance(&point, &o);
    if (outPoint) *outPoint = point;
  }
  return 1;
}

T_Vector2i* MeshOctree_Raycast(T_Vector2i* out, const T_MeshOctree* octree, T_Vector3d* outPoint,
                               double* outDistance, const T_Ray3d* ray, int32_t ignoredMesh,
                               int32_t ignoredFace, int levelLimit, int mode, int normalize) {
  (void)mode;
  Vector2i_Init(out, -1, -1);
  if (!octree || !octree->root || !octree->flat || !ray) return out;
  const T_Cast cast = MakeCast(octree, ray, ignoredMesh, ignoredFace, levelLimit, normalize);
  if (!RayHitsRootBox(cast, RecordOf(octree->root))) return out;
  T_CastHit hit;
  const T_MeshOctreeFlat& flat = *octree->flat;
  const bool found =
      flat.rootSplit ? RaycastRoot(cast, &hit) : RaycastLeaf(cast, flat.lists, flat.rootCount, &hit);
  if (!found) return out;
  Vector2i_Init(out, hit.ref.mesh, hit.ref.face);
  if (outPoint) *outPoint = hit.point;
  if (outDistance) *outDistance = hit.distance;
  return out;
}

int32_t MeshOctree_GetKernel(const T_MeshOctree* octree) {
  return octree && octree->flat ? octree->flat->kernel : kMeshOctreeKernelScalar;
}

bool MeshOctree_SetKernel(T_MeshOctree* octree, int32_t kernel) {
  if (!octree || !octree->flat || kernel < kMeshOctreeKernelScalar || kernel > BestKernel()) return false;
  octree->flat->kernel = kernel;
  return true;
}
