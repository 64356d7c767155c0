#pragma once
// Wavefront OBJ text to one T_MeshBuffer. The reader understands v, vt, vn, f, g and s
// (keywords case-insensitive), splits polygons into triangles and keeps separate position,
// texture and normal indices per corner, as the mesh channels do.
//
// ObjText_LoadMesh makes one pass over the text straight into the mesh arrays. The steps
// below it (find a record, parse it into a small binary record, build a mesh from a record
// list) are usable alone and give the same mesh. Every function exists for 8-bit text
// (char) and, as ObjTextW_*, for UTF-16 text (char16_t).
//
// Text: lines end at CR, LF or a zero; "#" starts a comment. Blanks are spaces and tabs.
// For whole texts (ParseAll, NextRecord, NextToken) a length of 0 or less means up to the
// terminator; the parsers of one record's arguments take their length as given (0 is an
// empty argument). Nothing at or past a length is read.

#include <cstdint>

#include "core/engine_object.h"
#include "core/vector.h"
#include "scene/mesh_buffer.h"

enum T_ObjRecordType : int32_t {
  OBJ_RECORD_NONE = 0,
  OBJ_RECORD_VERTEX = 1,     // v
  OBJ_RECORD_TEXCOORD = 2,   // vt
  OBJ_RECORD_NORMAL = 3,     // vn
  OBJ_RECORD_FACE = 4,       // f
  OBJ_RECORD_GROUP = 5,      // g
  OBJ_RECORD_SMOOTHING = 6,  // s
};

// Corner mask bits: which raw indices a corner (or every corner of a face) carries.
inline constexpr int32_t kObjCornerPosition = 1;
inline constexpr int32_t kObjCornerTexture = 2;
inline constexpr int32_t kObjCornerNormal = 4;

// A parsed record: one heap block starting with its total size and type.
struct T_ObjRecord {
  int32_t Size;
  int32_t Type;
};
// v: w is 1 when absent.
struct T_ObjVertexRecord {
  T_ObjRecord Head;
  float X, Y, Z, W;
};
// vt (missing components 0) and vn.
struct T_ObjVectorRecord {
  T_ObjRecord Head;
  float X, Y, Z;
};
// f: followed by CornerCount raw (position, texture, normal) triples as written, 0 for an absent part.
struct T_ObjFaceRecord {
  T_ObjRecord Head;
  int32_t Mask;  // AND of the corners' masks
  int32_t CornerCount;
};
// s
struct T_ObjSmoothingRecord {
  T_ObjRecord Head;
  int32_t Value;
};
// g: the head is followed by the name's characters and a zero.
static_assert(sizeof(T_ObjVertexRecord) == 24 && sizeof(T_ObjVectorRecord) == 20);
static_assert(sizeof(T_ObjFaceRecord) == 16 && sizeof(T_ObjSmoothingRecord) == 12);

inline const T_Vector3i* ObjFace_Corners(const T_ObjFaceRecord* face) {
  return reinterpret_cast<const T_Vector3i*>(face + 1);
}
template <class C> const C* ObjGroup_Name(const T_ObjRecord* group) {
  return reinterpret_cast<const C*>(group + 1);
}

// Records in text order; an entry is null where a record failed to parse.
struct T_ObjRecordList {
  int32_t Count;
  T_ObjRecord** Records;
};

// A record of a known type found in the text: its arguments run from just after the
// keyword to the end of the line's content.
struct T_ObjToken {
  int32_t ArgStart;
  int32_t ArgLength;
  int32_t Type;
};

// What the one-pass reader could not use, for telling the user.
struct T_ObjLoadReport {
  int64_t FaceCount = 0;     // f records
  int64_t DroppedFaces = 0;  // of them: fewer than three corners, cut short by a corner that
                             // could not be read, or naming a position that does not exist
};

// ---- The whole reader ----
// Zero-terminated text to a new mesh (0), or -1 when the text has no position, no triangle
// whose position indices all exist, or the mesh cannot be made. The caller frees the mesh.
// A polygon is split as a fan from its first corner when it is convex in its plane, and by
// ear clipping otherwise (up to 1024 corners); both give n - 2 triangles.
template <class C> T_EngineStatus ObjText_LoadMesh(const C* text, T_MeshBuffer** out);
// The same for `length` characters (0 or less: up to the terminator; a zero inside then ends
// only its line), also filling *report (when given) whether or not a mesh was made. Nothing
// at or past the length is read.
template <class C>
T_EngineStatus ObjText_LoadMeshReport(const C* text, int length, T_MeshBuffer** out, T_ObjLoadReport* report);
// The longest text the reader takes (its positions are int).
inline constexpr int64_t kObjMaxTextLength = 0x7FFFFFFF;
// Parses every record; the list is stored in *out and returned, null when the text holds
// no recognised record (or memory runs out).
template <class C> T_ObjRecordList* ObjText_ParseAll(const C* text, int length, T_ObjRecordList** out);
T_EngineStatus ObjText_BuildMesh(const T_ObjRecordList* list, T_MeshBuffer** out);
void ObjText_FreeRecords(T_ObjRecordList* list);

// ---- Steps ----
// The keyword position of the next line with a letter, from start (-1 when none), with the
// keyword's length, the length of the line's content (from its first character up to a
// comment or the line end) and where to continue (-1 at the end of the text).
template <class C>
int ObjText_NextRecord(const C* text, int length, int start, int* keywordLength, int* contentLength,
                       int* next);
// 1 v, 2 vt, 3 vn, 4 f, 5 g, 6 s, 0 anything else.
template <class C> int ObjText_RecordType(const C* text, int keywordPos, int keywordLength);
// The next record of a known type into *token: 1, or 0 when there is none.
template <class C> int ObjText_NextToken(const C* text, int length, int start, T_ObjToken* token, int* next);
template <class C>
T_ObjRecord* ObjText_ParseRecord(const C* text, const T_ObjToken* token, T_ObjRecord** out);
// One number from pos (blanks skipped) into *value, *end after it: 1, or 0 when no number
// character was read. The magnitude is clamped to [1e-32, 1e32]; digits beyond the double
// range times a vanishing exponent read as NaN, which the records refuse.
template <class C> int ObjText_ParseFloat(const C* text, int length, int pos, float* value, int* end);
// Up to `count` numbers one after another; returns how many were read.
template <class C> int ObjText_ParseFloats(const C* text, int length, int count, float* values);
// A face record from its argument text, null when not even one corner parses.
template <class C> T_ObjRecord* ObjText_ParseFace(const C* text, int length, T_ObjRecord** out);
// One corner (p, p/t, p//n, p/t/n) into *raw: its mask, or 0 when the position or a written
// index has no digit. An empty texture or normal index ("1/", "1/2/") is absent.
template <class C> int ObjText_ParseFaceVertex(const C* text, int length, T_Vector3i* raw);
// "off" gives 0, a number its value: 1; anything else 0.
template <class C> int ObjText_ParseSmoothing(const C* text, int length, int32_t* value);
template <class C> T_ObjRecord* ObjText_ParseGroupName(const C* text, int length, T_ObjRecord** out);
// Blanks, an optional sign and at least one digit: 1 (the value saturates at the int32 range).
template <class C> int ObjText_ParseInt(const C* text, int length, int start, int32_t* value, int* end);
// A raw OBJ index to a 0-based one: n > 0 gives n - 1, n < 0 counts back from `count`
// (the number read so far), 0 (absent) gives 0. The result may lie out of range.
int32_t ObjText_ResolveIndex(int32_t raw, int32_t count);
// Triangle i of a face's fan (corners 0, i + 1, i + 2), each part resolved against the
// counts read so far: 0, or -1 when i is not below cornerCount - 2.
T_EngineStatus ObjText_EmitTriangle(const T_Vector3i* corners, int32_t cornerCount, int32_t i,
                                    int32_t positionCount, int32_t textureCount, int32_t normalCount,
                                    T_Vector3i* position, T_Vector3i* texture, T_Vector3i* normal);

// ---- UTF-16 twins ----
inline constexpr auto* ObjText_LoadMeshW = &ObjText_LoadMesh<char16_t>;
inline constexpr auto* ObjText_LoadMeshReportW = &ObjText_LoadMeshReport<char16_t>;
inline constexpr auto* ObjTextW_ParseAll = &ObjText_ParseAll<char16_t>;
inline constexpr auto* ObjTextW_BuildMesh = &ObjText_BuildMesh;
inline constexpr auto* ObjTextW_FreeRecords = &ObjText_FreeRecords;
inline constexpr auto* ObjTextW_NextRecord = &ObjText_NextRecord<char16_t>;
inline constexpr auto* ObjTextW_RecordType = &ObjText_RecordType<char16_t>;
inline constexpr auto* ObjTextW_NextToken = &ObjText_NextToken<char16_t>;
inline constexpr auto* ObjTextW_ParseRecord = &ObjText_ParseRecord<char16_t>;
inline constexpr auto* ObjTextW_ParseFloat = &ObjText_ParseFloat<char16_t>;
inline constexpr auto* ObjTextW_ParseFloats = &ObjText_ParseFloats<char16_t>;
inline constexpr auto* ObjTextW_ParseFace = &ObjText_ParseFace<char16_t>;
inline constexpr auto* ObjTextW_ParseFaceVertex = &ObjText_ParseFaceVertex<char16_t>;
inline constexpr auto* ObjTextW_ParseSmoothing = &ObjText_ParseSmoothing<char16_t>;
inline constexpr auto* ObjTextW_ParseGroupName = &ObjText_ParseGroupName<char16_t>;
inline constexpr auto* ObjTextW_ParseInt = &ObjText_ParseInt<char16_t>;
inline constexpr auto* ObjTextW_ResolveIndex = &ObjText_ResolveIndex;
inline constexpr auto* ObjTextW_EmitTriangle = &ObjText_EmitTriangle;
