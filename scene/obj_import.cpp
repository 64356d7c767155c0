#include "scene/obj_import.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// ---- Character classes ----

enum : uint8_t {
  kLineEnd = 1,     // CR, LF, zero
  kContentEnd = 2,  // a line end or "#"
  kIdent = 4,       // A-Z, a-z, _
  kBlank = 8,       // space, tab
};

constexpr std::array<uint8_t, 256> MakeClasses() {
  std::array<uint8_t, 256> classes{};
  for (int c : {'\r', '\n', '\0'}) classes[c] = kLineEnd | kContentEnd;
  classes['#'] = kContentEnd;
  for (int c = 'A'; c <= 'Z'; ++c) classes[c] = kIdent;
  for (int c = 'a'; c <= 'z'; ++c) classes[c] = kIdent;
  classes['_'] = kIdent;
  classes[' '] = kBlank;
  classes['\t'] = kBlank;
  return classes;
}
constexpr std::array<uint8_t, 256> kClasses = MakeClasses();

template <class C> unsigned ClassOf(C c) {
  const auto u = static_cast<std::make_unsigned_t<C>>(c);
  return u < 256 ? kClasses[u] : 0;
}
template <class C> bool Is(C c, unsigned cls) { return (ClassOf(c) & cls) != 0; }

// The value of a decimal digit, or something above 9.
template <class C> unsigned DigitOf(C c) {
  return static_cast<unsigned>(static_cast<std::make_unsigned_t<C>>(c)) - unsigned{'0'};
}

template <class C> C LowerAscii(C c) { return (c >= C('A') && c <= C('Z')) ? C(c + ('a' - 'A')) : c; }

template <class C> int SkipBlanks(const C* text, int length, int i) {
  while (i < length && Is(text[i], kBlank)) ++i;
  return i;
}

template <class C> int TextLength(const C* text, int length) {
  if (length > 0) return length;
  const size_t n = std::char_traits<C>::length(text);
  return n > static_cast<size_t>(INT_MAX) ? -1 : static_cast<int>(n);
}

// ---- Records in the text ----

constexpr uint64_t kLowBits = 0x0101010101010101;
constexpr uint64_t kHighBits = 0x8080808080808080;

// The high bit of each byte of `word` equal to b; exact for the lowest such byte.
uint64_t MatchByte(uint64_t word, unsigned char b) {
  const uint64_t x = word ^ (kLowBits * b);
  return (x - kLowBits) & ~x & kHighBits;
}

// The first position at or after i holding a comment mark or a line end, else length.
// 8-bit text goes eight bytes at a time: the search runs over every line's arguments.
template <class C> int ContentEnd(const C* text, int length, int i) {
  if constexpr (sizeof(C) == 1) {
    for (; i <= length - 8; i += 8) {
      uint64_t word;
      std::memcpy(&word, text + i, sizeof word);
      const uint64_t found =
          MatchByte(word, '#') | MatchByte(word, '\r') | MatchByte(word, '\n') | MatchByte(word, 0);
      if (found) return i + std::countr_zero(found) / 8;
    }
  }
  while (i < length && !Is(text[i], kContentEnd)) ++i;
  return i;
}

// One line with a keyword: the keyword, its end, the line's first character and the end of
// its content (a comment mark, a line end or the end of the text).
struct RecordSpan {
  int keyword, keywordEnd, content, end;
};

template <class C> bool FindRecord(const C* text, int length, int start, RecordSpan* span) {
  if (start < 0) return false;
  int i = start;
  for (;;) {
    while (i < length && Is(text[i], kLineEnd)) ++i;
    if (i >= length) return false;
    const int content = i;
    while (i < length && !Is(text[i], kContentEnd | kIdent)) ++i;
    if (i < length && Is(text[i], kIdent)) {
      const int keyword = i;
      while (i < length && Is(text[i], kIdent)) ++i;
      *span = RecordSpan{keyword, i, content, ContentEnd(text, length, i)};
      return true;
    }
    // No letter before the comment or line end: skip the rest of the line.
    while (i < length && !Is(text[i], kLineEnd)) ++i;
  }
}

template <class C> int TypeOfKeyword(const C* keyword, int length) {
  const C first = LowerAscii(keyword[0]);
  if (length == 1) {
    if (first == C('v')) return OBJ_RECORD_VERTEX;
    if (first == C('f')) return OBJ_RECORD_FACE;
    if (first == C('g')) return OBJ_RECORD_GROUP;
    if (first == C('s')) return OBJ_RECORD_SMOOTHING;
  } else if (length == 2 && first == C('v')) {
    const C second = LowerAscii(keyword[1]);
    if (second == C('t')) return OBJ_RECORD_TEXCOORD;
    if (second == C('n')) return OBJ_RECORD_NORMAL;
  }
  return OBJ_RECORD_NONE;
}

// Calls visit(type, argument start, argument length) for every record of a known type.
template <class C, class Visit> void ForEachRecord(const C* text, int length, Visit visit) {
  RecordSpan span;
  int start = 0;
  while (FindRecord(text, length, start, &span)) {
    const int type = TypeOfKeyword(text + span.keyword, span.keywordEnd - span.keyword);
    if (type != OBJ_RECORD_NONE) visit(type, span.keywordEnd, span.end - span.keywordEnd);
    start = span.end;
  }
}

// ---- Numbers ----

// 10^x for the exponents a number can reach (at most 50); below the table it is 0.
constexpr int kPow10Min = -400;
constexpr int kPow10Max = 50;
struct Pow10Table {
  double values[kPow10Max - kPow10Min + 1];
  Pow10Table() {
    for (int x = kPow10Min; x <= kPow10Max; ++x)
      values[x - kPow10Min] = std::pow(10.0, static_cast<double>(x));
  }
};
const Pow10Table kPow10;

double Pow10(int64_t x) { return x < kPow10Min ? 0.0 : kPow10.values[x - kPow10Min]; }

// The mantissa is built as a double accumulator would build it (M = M * 10 + digit); while
// it stays below 2^53 every step is exact, so an integer does the same work faster.
constexpr uint64_t kExactMantissa = ((uint64_t{1} << 53) - 9) / 10;
// Exponent digits saturate far beyond any reachable fraction-digit count, so the limited
// exponent comes out as if computed without bound.
constexpr int64_t kExponentCap = int64_t{1} << 40;

constexpr double kMagnitudeMin = 1e-32;
constexpr double kMagnitudeMax = 1e32;

// One number from i (blanks already skipped); false when no number character is there.
template <class C> bool ReadFloat(const C* text, int length, int i, float* value, int* end) {
  const int first = i;
  uint64_t digits = 0;
  double wide = 0.0;
  bool isWide = false, negative = false, fraction = false, exponentNegative = false;
  int exponentMark = -1;
  int64_t fractionDigits = 0, exponent = 0;
  for (; i < length; ++i) {
    const C ch = text[i];
    const unsigned d = DigitOf(ch);
    if (d <= 9) {
      if (exponentMark >= 0) {
        exponent = std::min(exponent * 10 + d, kExponentCap);
        continue;
      }
      if (isWide) {
        wide = wide * 10.0 + d;
      } else if (digits <= kExactMantissa) {
        digits = digits * 10 + d;
      } else {
        isWide = true;
        wide = static_cast<double>(digits) * 10.0 + d;
      }
      fractionDigits += fraction;
    } else if (ch == C('.')) {
      fraction = true;
    } else if (ch == C('+') || ch == C('-')) {
      // Only a leading sign and one right after the exponent mark count.
      if (i == first) {
        negative = ch == C('-');
      } else if (exponentMark >= 0 && i == exponentMark + 1) {
        exponentNegative = ch == C('-');
      }
    } else if (ch == C('e') || ch == C('E')) {
      if (exponentMark < 0) exponentMark = i;
    } else {
      break;
    }
  }
  if (i == first) return false;
  const int64_t x = std::min<int64_t>((exponentNegative ? -exponent : exponent) - fractionDigits, kPow10Max);
  double magnitude = Pow10(x) * (isWide ? wide : static_cast<double>(digits));
  // NaN (infinite digits times 0) fails both tests and stays NaN for the record to refuse.
  if (magnitude < kMagnitudeMin) {
    magnitude = kMagnitudeMin;
  } else if (magnitude > kMagnitudeMax) {
    magnitude = kMagnitudeMax;
  }
  *value = static_cast<float>(negative ? -magnitude : magnitude);
  if (end) *end = i;
  return true;
}

// Up to count numbers one after another, each after the blanks before it.
template <class C> int ReadFloats(const C* text, int length, int count, float* values) {
  int read = 0, pos = 0;
  while (read < count && ReadFloat(text, length, SkipBlanks(text, length, pos), &values[read], &pos)) ++read;
  return read;
}

// An optional sign and at least one digit from i (no blanks); false without a digit. The
// value saturates at the int32 range.
template <class C> bool ReadInt(const C* text, int length, int i, int32_t* value, int* end) {
  bool negative = false;
  if (i < length && (text[i] == C('+') || text[i] == C('-'))) negative = text[i++] == C('-');
  const int digitsStart = i;
  // Saturates at 2^31 so that the negative end of the range is reachable.
  int64_t magnitude = 0;
  for (unsigned d; i < length && (d = DigitOf(text[i])) <= 9; ++i) {
    magnitude = std::min<int64_t>(magnitude * 10 + d, int64_t{1} << 31);
  }
  if (i == digitsStart) return false;
  *value = static_cast<int32_t>(std::clamp<int64_t>(negative ? -magnitude : magnitude, INT32_MIN, INT32_MAX));
  if (end) *end = i;
  return true;
}

// The records keep only finite numbers; a v, vt or vn record reads at most four.
constexpr int kMaxRecordFloats = 4;

// Reads the arguments of a v, vt or vn record into values (w defaults to 1, missing texture
// components to 0); false when the record is refused.
template <class C> bool ParseVectorArgs(const C* text, int length, int type, float values[kMaxRecordFloats]) {
  const int wanted = type == OBJ_RECORD_VERTEX ? 4 : 3;
  const int needed = type == OBJ_RECORD_TEXCOORD ? 1 : 3;
  values[0] = values[1] = values[2] = 0.0f;
  values[3] = 1.0f;
  const int read = ReadFloats(text, length, wanted, values);
  if (read < needed) return false;
  return std::all_of(values, values + read, [](float v) { return std::isfinite(v); });
}

// ---- Faces ----

// An index left empty ("12/", "12//7", "12/3/"): the corner ends, or the next slash comes.
template <class C> bool EmptyIndexAt(const C* text, int length, int i) {
  return i >= length || Is(text[i], kBlank) || text[i] == C('/');
}

// One corner from i (no blanks): p, p/t, p//n or p/t/n into *raw (0 for an absent part; an
// empty texture or normal index is absent, as exporters write "12/" for "no texture").
// Its mask, or 0 when the position or a written index has no digit; *end after what was read.
template <class C> int ReadCorner(const C* text, int length, int i, T_Vector3i* raw, int* end) {
  T_Vector3i corner{0, 0, 0};
  if (!ReadInt(text, length, i, &corner.x, &i)) return 0;
  int mask = kObjCornerPosition;
  if (i < length && text[i] == C('/')) {
    ++i;
    if (!EmptyIndexAt(text, length, i)) {
      if (!ReadInt(text, length, i, &corner.y, &i)) return 0;
      mask |= kObjCornerTexture;
    }
    if (i < length && text[i] == C('/')) {
      ++i;
      if (!EmptyIndexAt(text, length, i)) {
        if (!ReadInt(text, length, i, &corner.z, &i)) return 0;
        mask |= kObjCornerNormal;
      }
    }
  }
  *raw = corner;
  if (end) *end = i;
  return mask;
}

// Walks the corners of a face's argument text: sink(raw triple) for each corner that parses,
// until one fails. Returns the AND of the corner masks (7 when there is none); *whole tells
// whether the walk reached the end of the text rather than a corner it could not read. A
// corner's text runs to the next blank; its numbers never cross a blank, so it is read in
// place and whatever follows the numbers up to the blank is passed over.
template <class C, class Sink>
int32_t WalkCorners(const C* text, int length, Sink sink, bool* whole = nullptr) {
  int32_t mask = kObjCornerPosition | kObjCornerTexture | kObjCornerNormal;
  int i = 0;
  for (;;) {
    T_Vector3i raw;
    const int start = SkipBlanks(text, length, i);
    const int corner = ReadCorner(text, length, start, &raw, &i);
    if (corner == 0) {
      if (whole) *whole = start >= length;
      return mask;
    }
    sink(raw);
    mask &= corner;
    while (i < length && !Is(text[i], kBlank)) ++i;
  }
}

// ---- Polygons ----

// A polygon's corners projected into its plane, as (u, v) in double.
struct PlanePoint {
  double u, v;
};

double Cross(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c) {
  return (b.u - a.u) * (c.v - b.v) - (b.v - a.v) * (c.u - b.u);
}

// Projects the corners onto the axis plane facing the polygon's Newell normal most, keeping
// their order. False when the polygon has no area to speak of.
bool ProjectPolygon(const std::vector<T_Vector3f>& positions, const int32_t* p, int32_t n,
                    std::vector<PlanePoint>* out) {
  double nx = 0.0, ny = 0.0, nz = 0.0;
  for (int32_t k = 0; k < n; ++k) {
    const T_Vector3f& a = positions[static_cast<size_t>(p[k])];
    const T_Vector3f& b = positions[static_cast<size_t>(p[k + 1 < n ? k + 1 : 0])];
    nx += (double{a.y} - b.y) * (double{a.z} + b.z);
    ny += (double{a.z} - b.z) * (double{a.x} + b.x);
    nz += (double{a.x} - b.x) * (double{a.y} + b.y);
  }
  const double ax = std::fabs(nx), ay = std::fabs(ny), az = std::fabs(nz);
  if (!(ax + ay + az > 0.0)) return false;
  out->resize(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) {
    const T_Vector3f& a = positions[static_cast<size_t>(p[k])];
    PlanePoint& q = (*out)[static_cast<size_t>(k)];
    if (az >= ax && az >= ay) {
      q = {a.x, a.y};
    } else if (ay >= ax) {
      q = {a.z, a.x};
    } else {
      q = {a.y, a.z};
    }
  }
  return true;
}

// Positions are floats: a corner that strays from the line of its neighbours by no more than
// a few float steps of the polygon's coordinates counts as straight, and so does an edge that
// moves that little along u. Float noise on a flat or slightly warped convex face thus never
// sends it to the ear clipper.
constexpr double kFloatNoise = 1e-6;

double NoiseLevel(const std::vector<PlanePoint>& q) {
  double largest = 0.0;
  for (const PlanePoint& p : q) largest = std::max({largest, std::fabs(p.u), std::fabs(p.v)});
  return kFloatNoise * largest;
}

// +1 or -1 for a turn at b, 0 for a straight or folded-back corner: b's distance from the
// chord a-c (|cross| / |c - a|) is compared with the noise, squared to spare the roots.
int TurnSign(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c, double noise) {
  const double cross = Cross(a, b, c);
  const double du = c.u - a.u, dv = c.v - a.v;
  if (cross * cross <= noise * noise * (du * du + dv * dv)) return 0;
  return cross > 0.0 ? 1 : -1;
}

// Convex: every corner turns the same way and the edges go round once (their direction
// along u changes sign at most twice, which a star's edges do not).
bool IsConvex(const std::vector<PlanePoint>& q) {
  const size_t n = q.size();
  const double noise = NoiseLevel(q);
  int turn = 0, uChanges = 0, lastU = 0, firstU = 0;
  for (size_t k = 0, previous = n - 1; k < n; previous = k++) {
    const size_t next = k + 1 < n ? k + 1 : 0;
    const int t = TurnSign(q[previous], q[k], q[next], noise);
    if (t != 0) {
      if (turn != 0 && t != turn) return false;
      turn = t;
    }
    const double du = q[next].u - q[k].u;
    const int u = du > noise ? 1 : du < -noise ? -1 : 0;
    if (u != 0) {
      if (lastU != 0 && u != lastU) ++uChanges;
      if (firstU == 0) firstU = u;
      lastU = u;
    }
  }
  // The loop closes: the last edge with a direction meets the first.
  if (firstU != 0 && firstU != lastU) ++uChanges;
  return uChanges <= 2;
}

bool InTriangle(const PlanePoint& p, const PlanePoint& a, const PlanePoint& b, const PlanePoint& c,
                double s) {
  return s * Cross(a, b, p) >= 0.0 && s * Cross(b, c, p) >= 0.0 && s * Cross(c, a, p) >= 0.0;
}

bool SamePoint(const PlanePoint& a, const PlanePoint& b) { return a.u == b.u && a.v == b.v; }

// Ear clipping costs up to the cube of the corner count on hostile polygons; larger ones keep
// the fan.
constexpr int32_t kMaxClippedCorners = 1024;

// Splits a polygon into n - 2 triangles of corner numbers by cutting off ears: corners that
// turn the polygon's way and whose triangle holds no other corner. When none is left (a
// self-touching or degenerate rest) the first corner that turns the right way, or else the
// current one, is cut anyway, so the count is always n - 2.
void ClipEars(const std::vector<PlanePoint>& q, std::vector<T_Vector3i>* triangles) {
  const int32_t n = static_cast<int32_t>(q.size());
  double area = 0.0;
  for (int32_t k = 0; k < n; ++k) {
    const PlanePoint& a = q[static_cast<size_t>(k)];
    const PlanePoint& b = q[static_cast<size_t>(k + 1 < n ? k + 1 : 0)];
    area += a.u * b.v - b.u * a.v;
  }
  const double s = area >= 0.0 ? 1.0 : -1.0;
  std::vector<int32_t> prev(static_cast<size_t>(n)), next(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) {
    prev[static_cast<size_t>(k)] = (k + n - 1) % n;
    next[static_cast<size_t>(k)] = (k + 1) % n;
  }
  auto at = [&](int32_t k) -> const PlanePoint& { return q[static_cast<size_t>(k)]; };
  auto isEar = [&](int32_t b) {
    const int32_t a = prev[static_cast<size_t>(b)], c = next[static_cast<size_t>(b)];
    if (s * Cross(at(a), at(b), at(c)) <= 0.0) return false;
    for (int32_t k = next[static_cast<size_t>(c)]; k != a; k = next[static_cast<size_t>(k)]) {
      const PlanePoint& p = at(k);
      if (SamePoint(p, at(a)) || SamePoint(p, at(b)) || SamePoint(p, at(c))) continue;
      if (InTriangle(p, at(a), at(b), at(c), s)) return false;
    }
    return true;
  };
  auto cut = [&](int32_t b) {
    const int32_t a = prev[static_cast<size_t>(b)], c = next[static_cast<size_t>(b)];
    triangles->push_back({a, b, c});
    next[static_cast<size_t>(a)] = c;
    prev[static_cast<size_t>(c)] = a;
    return c;
  };
  int32_t current = 0;
  for (int32_t left = n; left > 3; --left) {
    int32_t chosen = -1;
    int32_t k = current;
    for (int32_t tried = 0; tried < left && chosen < 0; ++tried, k = next[static_cast<size_t>(k)]) {
      if (isEar(k)) chosen = k;
    }
    for (int32_t tried = 0; tried < left && chosen < 0; ++tried, k = next[static_cast<size_t>(k)]) {
      if (s * Cross(at(prev[static_cast<size_t>(k)]), at(k), at(next[static_cast<size_t>(k)])) > 0.0)
        chosen = k;
    }
    current = cut(chosen < 0 ? current : chosen);
  }
  triangles->push_back({prev[static_cast<size_t>(current)], current, next[static_cast<size_t>(current)]});
}

// ---- Mesh building ----

// No channel of a mesh can hold more records than fit its block.
constexpr size_t kMaxRecords = kMeshMaxBlockSize / sizeof(T_Vector3f);

bool InRange(int32_t index, size_t count) { return static_cast<uint32_t>(index) < count; }

// Gathers vertices and resolved triangles, then makes the mesh. A polygon is split as a fan
// from its first corner when it is convex in its plane, by ear clipping otherwise; both give
// n - 2 triangles. Positive indices may point forward, so a face whose positions are not all
// read yet is split and checked once every position is known.
class MeshBuilder {
 public:
  // Large reservations cost address space only until touched, so guess generously.
  void Reserve(size_t textLength) {
    positions_.reserve(textLength / 48);
    textures_.reserve(textLength / 96);
    normals_.reserve(textLength / 96);
    for (auto* faces : {&facePositions_, &faceTextures_, &faceNormals_}) faces->reserve(textLength / 24);
  }

  void Add(int type, const float* v) {
    std::vector<T_Vector3f>& list = type == OBJ_RECORD_VERTEX     ? positions_
                                    : type == OBJ_RECORD_TEXCOORD ? textures_
                                                                  : normals_;
    if (Room(list.size())) list.push_back({v[0], v[1], v[2]});
  }

  // One face record; `whole` is false when a corner that could not be read cut it short.
  void AddFace(const T_Vector3i* corners, int32_t count, bool whole) {
    ++faceCount_;
    if (count < 3 || !whole) ++droppedFaces_;
    if (count < 3 || overflow_) return;
    const size_t first = facePositions_.size();
    const auto n = static_cast<size_t>(count);
    resolved_.resize(n);
    bool known = true;
    for (size_t k = 0; k < n; ++k) {
      const T_Vector3i& c = corners[k];
      resolved_[k] = {ObjText_ResolveIndex(c.x, Count(positions_)),
                      ObjText_ResolveIndex(c.y, Count(textures_)),
                      ObjText_ResolveIndex(c.z, Count(normals_))};
      known = known && InRange(resolved_[k].x, positions_.size());
    }
    for (int32_t i = 0; i + 2 < count; ++i) {
      if (!Room(facePositions_.size())) return;
      Emit(resolved_.data(), {0, i + 1, i + 2});
    }
    if (known) {
      if (count > 3) Split(resolved_.data(), count, first);
    } else {
      // Checked in Finish; an incomplete face is already counted.
      pending_.push_back({first, pendingCorners_.size(), count, whole});
      pendingCorners_.insert(pendingCorners_.end(), resolved_.begin(), resolved_.end());
    }
  }

  T_EngineStatus Finish(T_MeshBuffer** out, T_ObjLoadReport* report) {
    if (report) *report = T_ObjLoadReport{faceCount_, droppedFaces_};
    if (overflow_ || positions_.empty()) return kStatusInvalid;
    SettlePending();
    if (report) report->DroppedFaces = droppedFaces_;
    // A file without vt or vn gets one texture coordinate (0, 0, 0) and one normal (0, 0, 1).
    if (textures_.empty()) textures_.push_back({0.0f, 0.0f, 0.0f});
    if (normals_.empty()) normals_.push_back({0.0f, 0.0f, 1.0f});
    const size_t faces = KeepValidTriangles();
    if (faces == 0) return kStatusInvalid;
    T_MeshDesc desc{};
    desc.FaceCount = static_cast<int32_t>(faces);
    desc.VertexCount[kMeshPositionChannel] = Count(positions_);
    desc.VertexCount[kMeshNormalChannel] = Count(normals_);
    desc.VertexCount[kMeshFirstMapChannel] = Count(textures_);
    T_MeshBuffer* mesh = nullptr;
    if (Mesh_Create(&mesh, &desc) != kStatusOk) return kStatusInvalid;
    Fill(mesh, kMeshPositionChannel, positions_, facePositions_);
    Fill(mesh, kMeshNormalChannel, normals_, faceNormals_);
    Fill(mesh, kMeshFirstMapChannel, textures_, faceTextures_);
    *out = mesh;
    return kStatusOk;
  }

 private:
  // A face that named a position not read when it came.
  struct PendingFace {
    size_t firstTriangle, firstCorner;
    int32_t count;
    bool whole;
  };

  static int32_t Count(const std::vector<T_Vector3f>& list) { return static_cast<int32_t>(list.size()); }

  bool Room(size_t size) {
    if (size < kMaxRecords) return true;
    overflow_ = true;
    return false;
  }

  void Emit(const T_Vector3i* corners, const T_Vector3i& triangle) {
    const T_Vector3i& a = corners[triangle.x];
    const T_Vector3i& b = corners[triangle.y];
    const T_Vector3i& c = corners[triangle.z];
    facePositions_.push_back({a.x, b.x, c.x});
    faceTextures_.push_back({a.y, b.y, c.y});
    faceNormals_.push_back({a.z, b.z, c.z});
  }

  // Replaces the fan at `first` by ear clipping when the polygon is not convex in its plane.
  void Split(const T_Vector3i* corners, int32_t count, size_t first) {
    if (count > kMaxClippedCorners) return;
    cornerPositions_.resize(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) cornerPositions_[static_cast<size_t>(k)] = corners[k].x;
    if (!ProjectPolygon(positions_, cornerPositions_.data(), count, &plane_) || IsConvex(plane_)) return;
    triangles_.clear();
    ClipEars(plane_, &triangles_);
    facePositions_.resize(first);
    faceTextures_.resize(first);
    faceNormals_.resize(first);
    for (const T_Vector3i& t : triangles_) Emit(corners, t);
  }

  // Faces that pointed forward: split now that every position is read, or count as dropped
  // when a position never came (their triangles with it go in KeepValidTriangles).
  void SettlePending() {
    for (const PendingFace& face : pending_) {
      const T_Vector3i* corners = pendingCorners_.data() + face.firstCorner;
      const bool known = std::all_of(corners, corners + face.count,
                                     [&](const T_Vector3i& c) { return InRange(c.x, positions_.size()); });
      if (!known) {
        if (face.whole) ++droppedFaces_;
        continue;
      }
      if (face.count <= 3 || face.count > kMaxClippedCorners) continue;
      // Splits into a scratch tail and copies it over the fan, which has the same length.
      const size_t tail = facePositions_.size();
      Split(corners, face.count, tail);
      if (facePositions_.size() == tail) continue;
      for (auto* list : {&facePositions_, &faceTextures_, &faceNormals_}) {
        std::copy(list->begin() + static_cast<ptrdiff_t>(tail), list->end(),
                  list->begin() + static_cast<ptrdiff_t>(face.firstTriangle));
        list->resize(tail);
      }
    }
  }

  // Drops triangles with a missing position; a missing texture or normal index becomes 0.
  size_t KeepValidTriangles() {
    const size_t v = positions_.size(), t = textures_.size(), n = normals_.size();
    size_t kept = 0;
    for (size_t f = 0; f < facePositions_.size(); ++f) {
      const T_Vector3i& p = facePositions_[f];
      if (!InRange(p.x, v) || !InRange(p.y, v) || !InRange(p.z, v)) continue;
      facePositions_[kept] = p;
      faceTextures_[kept] = Clamped(faceTextures_[f], t);
      faceNormals_[kept] = Clamped(faceNormals_[f], n);
      ++kept;
    }
    return kept;
  }

  static T_Vector3i Clamped(const T_Vector3i& triple, size_t count) {
    auto clamp = [count](int32_t index) { return InRange(index, count) ? index : 0; };
    return {clamp(triple.x), clamp(triple.y), clamp(triple.z)};
  }

  static void Fill(T_MeshBuffer* mesh, int c, const std::vector<T_Vector3f>& vertices,
                   const std::vector<T_Vector3i>& faces) {
    T_MeshChannel* channel = Mesh_GetChannel(mesh, c);
    MeshChannel_SetVertices(channel, vertices.data(), 0, 0);
    MeshChannel_SetFaces(channel, faces.data(), 0, static_cast<uint32_t>(Mesh_GetFaceCount(mesh)));
  }

  std::vector<T_Vector3f> positions_, textures_, normals_;
  std::vector<T_Vector3i> facePositions_, faceTextures_, faceNormals_;
  std::vector<PendingFace> pending_;
  std::vector<T_Vector3i> pendingCorners_;
  // Scratch for one face.
  std::vector<T_Vector3i> resolved_, triangles_;
  std::vector<int32_t> cornerPositions_;
  std::vector<PlanePoint> plane_;
  int64_t faceCount_ = 0, droppedFaces_ = 0;
  bool overflow_ = false;
};

// One pass over the text straight into the builder, with one corner buffer for all faces.
template <class C>
T_EngineStatus LoadMesh(const C* text, int length, T_MeshBuffer** out, T_ObjLoadReport* report) {
  MeshBuilder builder;
  builder.Reserve(static_cast<size_t>(length));
  std::vector<T_Vector3i> corners;
  ForEachRecord(text, length, [&](int type, int start, int argLength) {
    const C* args = text + start;
    if (type == OBJ_RECORD_FACE) {
      corners.clear();
      bool whole = true;
      WalkCorners(
          args, argLength, [&](const T_Vector3i& raw) { corners.push_back(raw); }, &whole);
      builder.AddFace(corners.data(), static_cast<int32_t>(corners.size()), whole);
    } else if (type == OBJ_RECORD_VERTEX || type == OBJ_RECORD_TEXCOORD || type == OBJ_RECORD_NORMAL) {
      float v[kMaxRecordFloats];
      if (ParseVectorArgs(args, argLength, type, v)) builder.Add(type, v);
    }
  });
  return builder.Finish(out, report);
}

// ---- Record blocks ----

template <class R> R* NewRecord(int32_t size, int32_t type) {
  auto* record = static_cast<R*>(Mem_Alloc(static_cast<size_t>(size)));
  if (record) *reinterpret_cast<T_ObjRecord*>(record) = T_ObjRecord{size, type};
  return record;
}

template <class R> T_ObjRecord* HeadOf(R* record) { return record ? &record->Head : nullptr; }

template <class C> T_ObjRecord* ParseVectorRecord(const C* text, int length, int type) {
  float v[kMaxRecordFloats];
  if (!ParseVectorArgs(text, length, type, v)) return nullptr;
  if (type == OBJ_RECORD_VERTEX) {
    auto* record = NewRecord<T_ObjVertexRecord>(sizeof(T_ObjVertexRecord), type);
    if (record) *record = T_ObjVertexRecord{record->Head, v[0], v[1], v[2], v[3]};
    return HeadOf(record);
  }
  auto* record = NewRecord<T_ObjVectorRecord>(sizeof(T_ObjVectorRecord), type);
  if (record) *record = T_ObjVectorRecord{record->Head, v[0], v[1], v[2]};
  return HeadOf(record);
}

template <class C> T_ObjRecord* ParseSmoothingRecord(const C* text, int length) {
  int32_t value;
  if (!ObjText_ParseSmoothing(text, length, &value)) return nullptr;
  auto* record = NewRecord<T_ObjSmoothingRecord>(sizeof(T_ObjSmoothingRecord), OBJ_RECORD_SMOOTHING);
  if (record) record->Value = value;
  return HeadOf(record);
}

// The first three floats of a v, vt or vn record; null for other records.
const float* VectorOf(const T_ObjRecord* record) {
  switch (record->Type) {
    case OBJ_RECORD_VERTEX: return &reinterpret_cast<const T_ObjVertexRecord*>(record)->X;
    case OBJ_RECORD_TEXCOORD:
    case OBJ_RECORD_NORMAL: return &reinterpret_cast<const T_ObjVectorRecord*>(record)->X;
    default: return nullptr;
  }
}

template <class C> T_ObjRecord* ParseRecordAt(const C* text, int type, int start, int length) {
  const C* args = text + start;
  T_ObjRecord* record = nullptr;
  switch (type) {
    case OBJ_RECORD_VERTEX:
    case OBJ_RECORD_TEXCOORD:
    case OBJ_RECORD_NORMAL: return ParseVectorRecord(args, length, type);
    case OBJ_RECORD_FACE: return ObjText_ParseFace(args, length, &record);
    case OBJ_RECORD_GROUP: return ObjText_ParseGroupName(args, length, &record);
    case OBJ_RECORD_SMOOTHING: return ParseSmoothingRecord(args, length);
    default: return nullptr;
  }
}

}  // namespace

// ---- The whole reader ----

template <class C> T_EngineStatus ObjText_LoadMesh(const C* text, T_MeshBuffer** out) {
  return ObjText_LoadMeshReport(text, 0, out, nullptr);
}

template <class C>
T_EngineStatus ObjText_LoadMeshReport(const C* text, int length, T_MeshBuffer** out,
                                      T_ObjLoadReport* report) {
  if (report) *report = T_ObjLoadReport{};
  if (!text || !out) return kStatusInvalid;
  length = TextLength(text, length);
  if (length < 0) return kStatusInvalid;
  try {
    return LoadMesh(text, length, out, report);
  } catch (const std::bad_alloc&) {
    return kStatusInvalid;
  }
}

template <class C> T_ObjRecordList* ObjText_ParseAll(const C* text, int length, T_ObjRecordList** out) {
  T_ObjRecordList* list = nullptr;
  if (out) *out = nullptr;
  if (!text || (length = TextLength(text, length)) < 0) return nullptr;
  int32_t count = 0;
  ForEachRecord(text, length, [&](int, int, int) { ++count; });
  if (count == 0) return nullptr;
  list = static_cast<T_ObjRecordList*>(Mem_Calloc(1, sizeof(T_ObjRecordList)));
  if (!list) return nullptr;
  list->Records = static_cast<T_ObjRecord**>(Mem_Calloc(static_cast<size_t>(count), sizeof(T_ObjRecord*)));
  if (!list->Records) {
    Mem_Free(list);
    return nullptr;
  }
  list->Count = count;
  int32_t i = 0;
  ForEachRecord(text, length, [&](int type, int start, int argLength) {
    list->Records[i++] = ParseRecordAt(text, type, start, argLength);
  });
  if (out) *out = list;
  return list;
}

T_EngineStatus ObjText_BuildMesh(const T_ObjRecordList* list, T_MeshBuffer** out) {
  if (!list || !out) return kStatusInvalid;
  try {
    MeshBuilder builder;
    for (int32_t i = 0; i < list->Count; ++i) {
      const T_ObjRecord* record = list->Records[i];
      if (!record) continue;
      if (const float* v = VectorOf(record)) {
        builder.Add(record->Type, v);
      } else if (record->Type == OBJ_RECORD_FACE) {
        const auto* face = reinterpret_cast<const T_ObjFaceRecord*>(record);
        builder.AddFace(ObjFace_Corners(face), face->CornerCount, true);
      }
    }
    return builder.Finish(out, nullptr);
  } catch (const std::bad_alloc&) {
    return kStatusInvalid;
  }
}

void ObjText_FreeRecords(T_ObjRecordList* list) {
  if (!list) return;
  for (int32_t i = 0; i < list->Count; ++i) Mem_Free(list->Records[i]);
  Mem_Free(list->Records);
  Mem_Free(list);
}

// ---- Steps ----

template <class C>
int ObjText_NextRecord(const C* text, int length, int start, int* keywordLength, int* contentLength,
                       int* next) {
  RecordSpan span;
  if (!text || (length = TextLength(text, length)) < 0 || !FindRecord(text, length, start, &span)) return -1;
  if (keywordLength) *keywordLength = span.keywordEnd - span.keyword;
  if (contentLength) *contentLength = span.end - span.content;
  if (next) *next = span.end < length ? span.end : -1;
  return span.keyword;
}

template <class C> int ObjText_RecordType(const C* text, int keywordPos, int keywordLength) {
  if (!text || keywordPos < 0 || keywordLength < 1) return OBJ_RECORD_NONE;
  return TypeOfKeyword(text + keywordPos, keywordLength);
}

template <class C> int ObjText_NextToken(const C* text, int length, int start, T_ObjToken* token, int* next) {
  if (!text || !token || (length = TextLength(text, length)) < 0) return 0;
  RecordSpan span;
  while (FindRecord(text, length, start, &span)) {
    start = span.end;
    const int type = TypeOfKeyword(text + span.keyword, span.keywordEnd - span.keyword);
    if (type == OBJ_RECORD_NONE) continue;
    *token = T_ObjToken{span.keywordEnd, span.end - span.keywordEnd, type};
    if (next) *next = span.end < length ? span.end : -1;
    return 1;
  }
  return 0;
}

template <class C>
T_ObjRecord* ObjText_ParseRecord(const C* text, const T_ObjToken* token, T_ObjRecord** out) {
  T_ObjRecord* record =
      text && token ? ParseRecordAt(text, token->Type, token->ArgStart, token->ArgLength) : nullptr;
  if (out) *out = record;
  return record;
}

template <class C> int ObjText_ParseFloat(const C* text, int length, int pos, float* value, int* end) {
  if (!text || !value || pos < 0) return 0;
  return ReadFloat(text, length, SkipBlanks(text, length, pos), value, end) ? 1 : 0;
}

template <class C> int ObjText_ParseFloats(const C* text, int length, int count, float* values) {
  return text && values ? ReadFloats(text, length, count, values) : 0;
}

template <class C> T_ObjRecord* ObjText_ParseFace(const C* text, int length, T_ObjRecord** out) {
  T_ObjRecord* record = nullptr;
  if (text) {
    // Count first, then fill a block of the right size: no growing buffer per face.
    int64_t count = 0;
    const int32_t mask = WalkCorners(text, length, [&](const T_Vector3i&) { ++count; });
    const int64_t size = int64_t{sizeof(T_ObjFaceRecord)} + count * int64_t{sizeof(T_Vector3i)};
    T_ObjFaceRecord* face = count == 0 || size > INT32_MAX
                                ? nullptr
                                : NewRecord<T_ObjFaceRecord>(static_cast<int32_t>(size), OBJ_RECORD_FACE);
    if (face) {
      face->Mask = mask;
      face->CornerCount = static_cast<int32_t>(count);
      auto* corners = reinterpret_cast<T_Vector3i*>(face + 1);
      WalkCorners(text, length, [&](const T_Vector3i& raw) { *corners++ = raw; });
      record = &face->Head;
    }
  }
  if (out) *out = record;
  return record;
}

template <class C> int ObjText_ParseFaceVertex(const C* text, int length, T_Vector3i* raw) {
  if (!text || !raw) return 0;
  return ReadCorner(text, length, SkipBlanks(text, length, 0), raw, nullptr);
}

template <class C> int ObjText_ParseSmoothing(const C* text, int length, int32_t* value) {
  if (!text || !value) return 0;
  int k = 0;
  while (k < length && !Is(text[k], kIdent)) ++k;
  if (k == length) return ObjText_ParseInt(text, length, 0, value, nullptr);
  int end = k;
  while (end < length && Is(text[end], kIdent)) ++end;
  const bool off = end - k == 3 && LowerAscii(text[k]) == C('o') && LowerAscii(text[k + 1]) == C('f') &&
                   LowerAscii(text[k + 2]) == C('f');
  if (!off) return 0;
  *value = 0;
  return 1;
}

template <class C> T_ObjRecord* ObjText_ParseGroupName(const C* text, int length, T_ObjRecord** out) {
  T_ObjRecord* record = nullptr;
  if (text && length >= 0) {
    const int first = SkipBlanks(text, length, 0);
    const int64_t nameLength = length - first;
    const int64_t size = int64_t{sizeof(T_ObjRecord)} + (nameLength + 1) * int64_t{sizeof(C)};
    if (size <= INT32_MAX) record = NewRecord<T_ObjRecord>(static_cast<int32_t>(size), OBJ_RECORD_GROUP);
    if (record) {
      auto* name = reinterpret_cast<C*>(record + 1);
      std::copy(text + first, text + length, name);
      name[nameLength] = C(0);
    }
  }
  if (out) *out = record;
  return record;
}

template <class C> int ObjText_ParseInt(const C* text, int length, int start, int32_t* value, int* end) {
  if (!text || !value || start < 0) return 0;
  return ReadInt(text, length, SkipBlanks(text, length, start), value, end) ? 1 : 0;
}

int32_t ObjText_ResolveIndex(int32_t raw, int32_t count) {
  if (raw > 0) return raw - 1;
  if (raw < 0) return static_cast<int32_t>(int64_t{raw} + count);
  return 0;
}

T_EngineStatus ObjText_EmitTriangle(const T_Vector3i* corners, int32_t cornerCount, int32_t i,
                                    int32_t positionCount, int32_t textureCount, int32_t normalCount,
                                    T_Vector3i* position, T_Vector3i* texture, T_Vector3i* normal) {
  if (!corners || !position || !texture || !normal || i < 0 || i >= int64_t{cornerCount} - 2) {
    return kStatusInvalid;
  }
  const T_Vector3i& a = corners[0];
  const T_Vector3i& b = corners[i + 1];
  const T_Vector3i& c = corners[i + 2];
  auto resolve = [](int32_t ra, int32_t rb, int32_t rc, int32_t count) {
    return T_Vector3i{ObjText_ResolveIndex(ra, count), ObjText_ResolveIndex(rb, count),
                      ObjText_ResolveIndex(rc, count)};
  };
  *position = resolve(a.x, b.x, c.x, positionCount);
  *texture = resolve(a.y, b.y, c.y, textureCount);
  *normal = resolve(a.z, b.z, c.z, normalCount);
  return kStatusOk;
}

#define LUNEDRA_OBJ_TEXT_INSTANTIATE(C)                                                               \
  template T_EngineStatus ObjText_LoadMesh<C>(const C*, T_MeshBuffer**);                              \
  template T_EngineStatus ObjText_LoadMeshReport<C>(const C*, int, T_MeshBuffer**, T_ObjLoadReport*); \
  template T_ObjRecordList* ObjText_ParseAll<C>(const C*, int, T_ObjRecordList**);                    \
  template int ObjText_NextRecord<C>(const C*, int, int, int*, int*, int*);                           \
  template int ObjText_RecordType<C>(const C*, int, int);                                             \
  template int ObjText_NextToken<C>(const C*, int, int, T_ObjToken*, int*);                           \
  template T_ObjRecord* ObjText_ParseRecord<C>(const C*, const T_ObjToken*, T_ObjRecord**);           \
  template int ObjText_ParseFloat<C>(const C*, int, int, float*, int*);                               \
  template int ObjText_ParseFloats<C>(const C*, int, int, float*);                                    \
  template T_ObjRecord* ObjText_ParseFace<C>(const C*, int, T_ObjRecord**);                           \
  template int ObjText_ParseFaceVertex<C>(const C*, int, T_Vector3i*);                                \
  template int ObjText_ParseSmoothing<C>(const C*, int, int32_t*);                                    \
  template T_ObjRecord* ObjText_ParseGroupName<C>(const C*, int, T_ObjRecord**);                      \
  template int ObjText_ParseInt<C>(const C*, int, int, int32_t*, int*);

LUNEDRA_OBJ_TEXT_INSTANTIATE(char)
LUNEDRA_OBJ_TEXT_INSTANTIATE(char16_t)
