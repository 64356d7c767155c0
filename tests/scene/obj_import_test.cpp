/*
 * Exercises the OBJ text importer at three levels. At the top are the one-pass loader, in char and
 * UTF-16 forms and with an optional report of face counts, and the step path that parses text into
 * a record list before building a mesh. Below them sit the scanners for records, numbers, face
 * corners and index resolution. Most tests compare mesh bytes between paths, or against a
 * reference text, so every path must build identical buffers for the same input. Convex faces are
 * fanned from their first corner and non-convex ones are split into ears checked geometrically.
 * Randomized texts, checked against plain reference versions, pin the exact edge-case rules of the
 * number and record finders.
 */
#include "scene/obj_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "scene/text_scan.h"
#include "tests/scene/mesh_checks.h"

namespace {

// Owns a record list from ObjText_ParseAll and releases it through the importer's own free
// function.
struct ListFree {
  void operator()(T_ObjRecordList* list) const { ObjText_FreeRecords(list); }
};
using ListPtr = std::unique_ptr<T_ObjRecordList, ListFree>;

// A single record from the parse functions is released with Mem_Free.
struct RecordFree {
  void operator()(T_ObjRecord* record) const { Mem_Free(record); }
};
using RecordPtr = std::unique_ptr<T_ObjRecord, RecordFree>;

// Zero-extends each byte to a UTF-16 unit, so bytes 0x80 to 0xFF become U+0080 to U+00FF and the
// wide loader sees the same characters as the narrow one.
std::u16string Widen(const std::string& text) {
  std::u16string wide;
  for (char c : text) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return wide;
}

// The one-pass reader; null when it refuses the text.
MeshPtr Load(const std::string& text) {
  T_MeshBuffer* mesh = nullptr;
  const T_EngineStatus status = ObjText_LoadMesh(text.c_str(), &mesh);
  // Success and a returned mesh must go together.
  EXPECT_EQ(status == 0, mesh != nullptr);
  return MeshPtr(status == 0 ? mesh : nullptr);
}

// The same text through the separate steps: records, then a mesh.
MeshPtr LoadInSteps(const char* text, int length) {
  // A length of 0 reads up to the terminator. A null list from ParseAll still reaches BuildMesh,
  // which refuses it, so unusable text ends as a null result.
  ListPtr list(ObjText_ParseAll(text, length, nullptr));
  T_MeshBuffer* mesh = nullptr;
  if (ObjText_BuildMesh(list.get(), &mesh) != 0) return nullptr;
  return MeshPtr(mesh);
}

// Compares vertex lists with SameVector from the shared checks and prints the actual components of
// any mismatch.
void ExpectVectors(const std::vector<T_Vector3f>& actual, const std::vector<T_Vector3f>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t k = 0; k < actual.size(); ++k) {
    EXPECT_TRUE(SameVector(actual[k], expected[k]))
        << "vertex " << k << ": " << actual[k].x << " " << actual[k].y << " " << actual[k].z;
  }
}

// Three positions and one face: the reference text whose mesh bytes most table cases must match.
const std::string kTriangle = "v 1 2 3\nv 4 5 6\nv 7 8 9\nf 1 2 3\n";

// A written 0 reads as the smallest magnitude the reader keeps.
constexpr float kZero = 1e-32f;

// ---- Whole files ----

TEST(ObjImport, OneTriangleGetsDefaultNormalAndTexture) {
  // Without vt or vn records the mesh still gets one normal (0, 0, 1) and one texture coordinate
  // (0, 0, 0), and every face corner points at them with index 0.
  MeshPtr mesh = Load(kTriangle);
  ASSERT_NE(mesh, nullptr);
  const MeshData data = ReadMesh(mesh.get());
  EXPECT_EQ(data.faceCount, 1);
  ExpectVectors(data.positions.vertices, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  ExpectVectors(data.normals.vertices, {{0, 0, 1}});
  ExpectVectors(data.maps.vertices, {{0, 0, 0}});
  ExpectTriples(data.positions.faces, {{0, 1, 2}});
  ExpectTriples(data.normals.faces, {{0, 0, 0}});
  ExpectTriples(data.maps.faces, {{0, 0, 0}});
  EXPECT_EQ(Mesh_GetUsedMapChannelCount(mesh.get()), 1);
  // The UTF-16 twin builds the same bytes.
  T_MeshBuffer* wide = nullptr;
  ASSERT_EQ(ObjText_LoadMeshW(Widen(kTriangle).c_str(), &wide), 0);
  MeshPtr wideMesh(wide);
  EXPECT_EQ(MeshBytes(wide), MeshBytes(mesh.get()));
}

TEST(ObjImport, LineEndingsCommentsAndBlanksTable) {
  const MeshPtr reference = Load(kTriangle);
  const std::vector<unsigned char> expected = MeshBytes(reference.get());
  // Each variant must build the same bytes as kTriangle: CRLF, lone CR, blank lines, comments with
  // or without a space before #, tabs and capital keywords. So must unknown records, a line of
  // digits, keywords glued to their numbers, and faces with fewer than three corners or none.
  const char* cases[] = {
      "v 1 2 3\r\nv 4 5 6\r\nv 7 8 9\r\nf 1 2 3\r\n",
      "v 1 2 3\rv 4 5 6\rv 7 8 9\rf 1 2 3",
      "v 1 2 3\n\r\nv 4 5 6\r\rv 7 8 9\n\n\nf 1 2 3",
      "# header\n\nv 1 2 3 # first\nv 4 5 6#second\n  # indented comment\nv 7 8 9\nf 1 2 3 # face\n",
      "\t v\t1\t2\t3\t\n  v 4  5   6\nv 7 8 9\nf\t1\t2\t3",
      "V 1 2 3\nV 4 5 6\nV 7 8 9\nF 1 2 3\n",
      "o thing\nvp 1 2 3\nmtllib a.mtl\nusemtl m\nv 1 2 3\nv 4 5 6\nv 7 8 9\ng part one\ns off\nf 1 2 3\nl 1 2\n",
      "v 1 2 3\nv 4 5 6\nv 7 8 9\n123 456\nf 1 2 3\n",
      "v1 2 3\nv4 5 6\nv7 8 9\nf1 2 3\n",  // the keyword ends at the first non-letter
      "v 1 2 3\nv 4 5 6\nv 7 8 9\nf 1 2 3\nf 1 2\nf\nvx 1 2 3\n",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    MeshPtr mesh = Load(text);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(MeshBytes(mesh.get()), expected);
  }
}

// Negative indices count back from the positions read so far, so after six positions f 1 −1 −6
// resolves to 0, 5, 0. An n-corner face gives n − 2 fan triangles from its first corner, as the
// five-corner case (4, 3, 2), (4, 2, 1), (4, 1, 0) shows.
TEST(ObjImport, RelativeAndPolygonFaces) {
  struct Case {
    const char* text;
    std::vector<T_Vector3i> positions;
  } cases[] = {
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf -3 -2 -1\n", {{0, 1, 2}}},
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf -3 -2 -1\nv 0 0 1\nv 1 0 1\nv 1 1 1\nf -3 -2 -1\nf 1 -1 -6\n",
       {{0, 1, 2}, {3, 4, 5}, {0, 5, 0}}},
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n", {{0, 1, 2}, {0, 2, 3}}},
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0.5 1.5 0\nv 0 1 0\nf 5 4 3 2 1\n", {{4, 3, 2}, {4, 2, 1}, {4, 1, 0}}},
      // Positive indices may point forward to positions read later.
      {"f 1 2 3\nv 0 0 0\nv 1 0 0\nv 1 1 0\n", {{0, 1, 2}}},
      // Index 0 reads as the first position.
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 0 2 3\n", {{0, 1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MeshPtr mesh = Load(c.text);
    ASSERT_NE(mesh, nullptr);
    ExpectTriples(ReadMesh(mesh.get()).positions.faces, c.positions);
  }
}

TEST(ObjImport, TextureAndNormalChannels) {
  // Four positions, three texture coordinates and two normals. The last face uses negative texture
  // and normal indices, which resolve against three and two records respectively.
  const std::string text =
      "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
      "vt 0.5\nvt 0.25 0.75\nvt 0.5 0.5 0\n"
      "vn 0 0 1\nvn 0 1 0\n"
      "f 1/1/2 2/2/1 3/3/2\n"
      "f 1//2 3//1 4//2\n"
      "f 1/3 3/2 4/1\n"
      "f 1/-1/-1 2/-2/-2 3/-3/-1\n";
  MeshPtr mesh = Load(text);
  ASSERT_NE(mesh, nullptr);
  const MeshData data = ReadMesh(mesh.get());
  // Components left out of a vt are exactly 0; written zeros read as kZero.
  ExpectVectors(data.maps.vertices, {{0.5f, 0, 0}, {0.25f, 0.75f, 0}, {0.5f, 0.5f, kZero}});
  ExpectVectors(data.normals.vertices, {{kZero, kZero, 1}, {kZero, 1, kZero}});
  ExpectTriples(data.positions.faces, {{0, 1, 2}, {0, 2, 3}, {0, 2, 3}, {0, 1, 2}});
  // Corners without a texture index fall back to texture 0, which is why the 1//2 face gives (0,
  // 0, 0). The negative indices −1, −2, −3 resolve to 2, 1, 0.
  ExpectTriples(data.maps.faces, {{0, 1, 2}, {0, 0, 0}, {2, 1, 0}, {2, 1, 0}});
  // Normal indices 2, 1, 2 become 1, 0, 1. The third face has no normal indices and uses 0, and
  // −1, −2, −1 resolve to 1, 0, 1.
  ExpectTriples(data.normals.faces, {{1, 0, 1}, {1, 0, 1}, {0, 0, 0}, {1, 0, 1}});
}

// Exporters write "12/" for a corner without a texture coordinate: every such face is kept,
// exactly as if the empty index had not been written.
TEST(ObjImport, EmptyIndicesKeepTheirFaces) {
  const std::string head = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0.5 0.5 0\nvn 0 0 1\n";
  const struct {
    const char* faces;
    const char* same;
  } cases[] = {
      {"f 1/ 2/ 3/\nf 1/ 3/ 4/\n", "f 1 2 3\nf 1 3 4\n"},
      {"f 1/1/ 2/1/ 3/1/ 4/1/\n", "f 1/1 2/1 3/1 4/1\n"},
      {"f 1/ 2//1 3/1/1\n", "f 1 2//1 3/1/1\n"},
      {"f 1//\t2//  3//\r\n", "f 1 2 3\n"},
  };
  // Each face text goes through both the reporting loader and the step path. Both must match the
  // same faces written without the empty indices, with no face reported as dropped.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faces);
    T_ObjLoadReport report;
    T_MeshBuffer* raw = nullptr;
    ASSERT_EQ(ObjText_LoadMeshReport((head + c.faces).c_str(), 0, &raw, &report), 0);
    MeshPtr mesh(raw);
    MeshPtr same = Load(head + c.same);
    EXPECT_EQ(MeshBytes(mesh.get()), MeshBytes(same.get()));
    EXPECT_EQ(report.DroppedFaces, 0);
    EXPECT_EQ(MeshBytes(LoadInSteps((head + c.faces).c_str(), 0).get()), MeshBytes(same.get()));
  }
}

// Faces the reader cannot use are counted, so that the user can be told.
TEST(ObjImport, ReportCountsDroppedFacesTable) {
  // DroppedFaces counts every face record that lost part or all of its triangles. The cut-short f
  // 1 2 3 x 4 keeps its first triangle but still counts. So does f 1 2 3 9, whose second fan
  // triangle names a position that never comes.
  const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
  struct Case {
    std::string text;
    int64_t faces, dropped;
    int triangles;  // -1: refused
  } cases[] = {
      {square + "f 1 2 3\nf 1 3 4\n", 2, 0, 2},
      {square + "f 1 2 3\nf 1 2\nf\nf x y z\n", 4, 3, 1},
      {square + "f 1 2 3 x 4\n", 1, 1, 1},  // cut short: what was read stays
      {square + "f 1 2 3 4 # note\ng a\n", 1, 0, 2},
      {square + "f 1 2 9\nf 1 3 4\n", 2, 1, 1},  // a position that never comes
      {square + "f 1 2 3 9\n", 1, 1, 1},
      {square + "f -9 2 3\n", 1, 1, -1},
      {"f 1 2 3\nf 1 2 4\n" + square, 2, 0, 2},  // forward positions arrive later
      {"f 1 2 x 3\n" + square, 1, 1, -1},
      {square, 0, 0, -1},
      {"", 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    // Both report fields start at −1, so the test sees the loader write them even when it refuses
    // the text.
    T_ObjLoadReport report{-1, -1};
    T_MeshBuffer* raw = nullptr;
    const T_EngineStatus status = ObjText_LoadMeshReport(c.text.c_str(), 0, &raw, &report);
    MeshPtr mesh(raw);
    EXPECT_EQ(report.FaceCount, c.faces);
    EXPECT_EQ(report.DroppedFaces, c.dropped);
    // The counts are checked before this branch, so refused texts must report them too.
    if (c.triangles < 0) {
      EXPECT_EQ(status, kStatusInvalid);
      continue;
    }
    ASSERT_EQ(status, 0);
    EXPECT_EQ(Mesh_GetFaceCount(mesh.get()), c.triangles);
    // The UTF-16 loader must report the same counts for the widened text.
    T_ObjLoadReport wide{-1, -1};
    T_MeshBuffer* wideMesh = nullptr;
    ASSERT_EQ(ObjText_LoadMeshReportW(Widen(c.text).c_str(), 0, &wideMesh, &wide), 0);
    Mesh_Free(wideMesh);
    EXPECT_EQ(wide.FaceCount, c.faces);
    EXPECT_EQ(wide.DroppedFaces, c.dropped);
  }
}

// ---- Polygons ----

struct Point2 {
  double x, y;
};

// A polygon given in a plane, placed in 3D by one of several frames, as an OBJ text whose
// face names its corners forward (after the positions) or backward.
std::string PolygonObj(const std::vector<Point2>& polygon, int frame, bool forward) {
  // The face line is built alongside the positions. Corner k is written as k + 1 when the face
  // comes first, and as k − n when it comes last, a negative index reaching back over all n
  // positions.
  std::string positions, face = "f";
  char line[128];
  for (size_t k = 0; k < polygon.size(); ++k) {
    const double x = polygon[k].x, y = polygon[k].y;
    double p[3];
    switch (frame) {
      case 0: p[0] = x, p[1] = y, p[2] = 0.0; break;      // XY
      case 1: p[0] = y, p[1] = 0.5, p[2] = x; break;      // XZ, mirrored
      case 2: p[0] = -2.0, p[1] = x, p[2] = y; break;     // YZ
      default: p[0] = x, p[1] = 0.6 * y, p[2] = 0.8 * y;  // tilted
    }
    // Nine significant digits are enough to identify each float exactly.
    std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", p[0], p[1], p[2]);
    positions += line;
    face += " " + std::to_string(forward ? static_cast<long>(k) + 1
                                         : static_cast<long>(k) - static_cast<long>(polygon.size()));
  }
  return forward ? face + "\n" + positions : positions + face + "\n";
}

// Half the 2D cross product of b − a and c − a: positive for a counter-clockwise turn, so (0, 0),
// (1, 0), (0, 1) gives 0.5.
double SignedArea(const Point2& a, const Point2& b, const Point2& c) {
  return 0.5 * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

// Shoelace sum over consecutive corners, wrapping at the end. Its sign gives the polygon's
// winding, which the triangle checks compare against.
double PolygonArea(const std::vector<Point2>& polygon) {
  double area = 0.0;
  for (size_t k = 0; k < polygon.size(); ++k) {
    const Point2& a = polygon[k];
    const Point2& b = polygon[(k + 1) % polygon.size()];
    area += 0.5 * (a.x * b.y - b.x * a.y);
  }
  return area;
}

// Even-odd ray test: each edge crossed by a ray from p towards +x flips the result. The division
// is reached only when the edge's ends straddle p.y, so it never divides by zero.
bool InsidePolygon(const std::vector<Point2>& polygon, Point2 p) {
  bool inside = false;
  for (size_t k = 0, j = polygon.size() - 1; k < polygon.size(); j = k++) {
    const Point2& a = polygon[k];
    const Point2& b = polygon[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

// A star-shaped polygon around the origin with n corners at random radii: rarely convex.
std::vector<Point2> RandomStar(std::mt19937& random, int n) {
  std::uniform_real_distribution<double> radius(0.2, 1.0);
  std::vector<Point2> polygon;
  for (int k = 0; k < n; ++k) {
    // Corners come in increasing angle around the origin, so the polygon never crosses itself,
    // while the random radii make reflex corners likely.
    const double angle = 2.0 * 3.14159265358979 * k / n;
    const double r = radius(random);
    polygon.push_back({r * std::cos(angle), r * std::sin(angle)});
  }
  return polygon;
}

// Every triangle of a non-convex face lies inside it, turns its way, and together they
// cover exactly its area; the fan from the first corner does not.
TEST(ObjImport, NonConvexPolygonsAreClippedIntoEars) {
  std::mt19937 random(2026);
  std::vector<std::vector<Point2>> shapes = {
      {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}},                                  // L
      {{1, 1}, {0, 2}, {0, 0}, {3, 0}, {3, 2}},                                          // notch at corner 0
      {{0, 0}, {4, 0}, {4, 3}, {3, 3}, {3, 1}, {2, 1}, {2, 3}, {1, 3}, {1, 1}, {0, 1}},  // comb
      {{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 2}, {1.5, 2}, {1.5, 3}, {0, 3}},
  };
  // Sizes 5, 8, …, 62, plus one of 66 corners.
  for (int k = 0; k < 20; ++k) shapes.push_back(RandomStar(random, 5 + k * 3));
  shapes.push_back(RandomStar(random, 66));
  int clipped = 0;
  for (size_t s = 0; s < shapes.size(); ++s) {
    for (int reversed = 0; reversed < 2; ++reversed) {
      std::vector<Point2> polygon = shapes[s];
      // Reversing flips the winding, so both orientations are checked.
      if (reversed) std::reverse(polygon.begin(), polygon.end());
      const double area = PolygonArea(polygon);
      for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(testing::Message() << "shape " << s << " reversed " << reversed << " frame " << frame);
        // Backward-indexed form: positions first, then the face with negative indices.
        MeshPtr mesh = Load(PolygonObj(polygon, frame, false));
        ASSERT_NE(mesh, nullptr);
        const MeshData data = ReadMesh(mesh.get());
        // An n-corner face must give exactly n − 2 triangles. The text holds only these positions,
        // so triangle indices equal polygon corner indices.
        ASSERT_EQ(data.positions.faces.size(), polygon.size() - 2);
        double sum = 0.0;
        bool fan = true;
        for (size_t f = 0; f < data.positions.faces.size(); ++f) {
          const T_Vector3i& t = data.positions.faces[f];
          // The face counts as a fan only while each triangle f is (0, f + 1, f + 2); any other
          // split counts as clipped.
          fan = fan && t.x == 0 && t.y == static_cast<int>(f + 1) && t.z == static_cast<int>(f + 2);
          const Point2 a = polygon[static_cast<size_t>(t.x)], b = polygon[static_cast<size_t>(t.y)],
                       c = polygon[static_cast<size_t>(t.z)];
          const double part = SignedArea(a, b, c);
          // part · area ≥ 0 means each triangle winds the same way as the polygon; the small slack
          // admits zero-area slivers.
          EXPECT_GE(part * area, -1e-12) << "triangle " << f << " turns the wrong way";
          // Only triangles with real area get the centroid check, since a sliver's centroid can
          // lie on the boundary.
          if (std::fabs(part) > 1e-9) {
            EXPECT_TRUE(InsidePolygon(polygon, {(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3}))
                << "triangle " << f;
          }
          sum += part;
        }
        // Together with the inside and winding checks, the total area catches overlapping or
        // missing triangles.
        EXPECT_NEAR(sum, area, 1e-6 * std::fabs(area));
        clipped += !fan;
        // The texture and normal channels follow the same corners.
        EXPECT_EQ(MeshBytes(Load(PolygonObj(polygon, frame, true)).get()), MeshBytes(mesh.get()));
      }
    }
  }
  // 25 shapes × 2 windings × 4 frames make 200 loads. More than 100 of them must leave the fan, so
  // the test cannot pass by fanning everything.
  EXPECT_GT(clipped, 100);
}

// Convex faces keep the fan from their first corner, whatever their plane, winding, float
// noise or straight corners: such files give exactly the mesh they always gave.
TEST(ObjImport, ConvexPolygonsKeepTheFan) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> jitter(-0.3, 0.3);
  for (int trial = 0; trial < 200; ++trial) {
    const int n = 4 + trial % 40;
    std::vector<Point2> polygon;
    for (int k = 0; k < n; ++k) {
      // The jitter shifts each angle by at most 0.135 of a step. Corners therefore keep their
      // angle order on the ellipse, and the polygon stays convex.
      const double angle = 2.0 * 3.14159265358979 * (k + 0.45 * jitter(random)) / n;
      polygon.push_back({3.0 * std::cos(angle) + 10.0, 2.0 * std::sin(angle) - 5.0});
    }
    // Every third trial inserts the midpoint of the first edge, a straight corner at position 1.
    if (trial % 3 == 0)
      polygon.insert(polygon.begin() + 1,
                     {(polygon[0].x + polygon[1].x) / 2, (polygon[0].y + polygon[1].y) / 2});
    if (trial % 2) std::reverse(polygon.begin(), polygon.end());
    SCOPED_TRACE(trial);
    // Frame, winding and index direction vary independently across trials.
    MeshPtr mesh = Load(PolygonObj(polygon, trial % 4, trial % 5 == 0));
    ASSERT_NE(mesh, nullptr);
    const std::vector<T_Vector3i> triples = ReadMesh(mesh.get()).positions.faces;
    ASSERT_EQ(triples.size(), polygon.size() - 2);
    for (size_t f = 0; f < triples.size(); ++f) {
      // Exactly (0, f + 1, f + 2) for each f, so convex faces are split just as a plain fan splits
      // them.
      ASSERT_TRUE(SameTriple(triples[f], {0, static_cast<int>(f + 1), static_cast<int>(f + 2)})) << f;
    }
  }
  // Flat-out degenerate faces (no area, repeated corners) keep the fan too.
  for (const char* text :
       {"v 0 0 0\nv 1 0 0\nv 2 0 0\nv 3 0 0\nf 1 2 3 4\n", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 2 3 3\n"}) {
    // A zero-area line of four points, and a face repeating corners 2 and 3, must still start
    // every triangle at corner 0.
    MeshPtr mesh = Load(text);
    ASSERT_NE(mesh, nullptr);
    const std::vector<T_Vector3i> triples = ReadMesh(mesh.get()).positions.faces;
    for (size_t f = 0; f < triples.size(); ++f) EXPECT_EQ(triples[f].x, 0) << text;
  }
}

// Indices that do not exist: a missing position drops the triangle, a missing texture or
// normal index becomes the first one; a file left without triangles is refused.
TEST(ObjImport, HostileIndicesTable) {
  // Four positions, two texture coordinates and one normal, so texture indices beyond 2 and normal
  // indices beyond 1 name nothing.
  const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0 0\nvt 1 1 0\nvn 0 0 1\n";
  struct Case {
    const char* faces;
    std::vector<T_Vector3i> positions, maps, normals;  // empty positions: refused
  } cases[] = {
      {"f 1 2 3\nf 1 3 5\n", {{0, 1, 2}}, {{0, 0, 0}}, {{0, 0, 0}}},
      {"f 1 2 3 9\n", {{0, 1, 2}}, {{0, 0, 0}}, {{0, 0, 0}}},
      {"f 1 -5 3\nf 2 3 4\n", {{1, 2, 3}}, {{0, 0, 0}}, {{0, 0, 0}}},
      {"f 1/3/2 2/-3/-2 3/2/1\n", {{0, 1, 2}}, {{0, 0, 1}}, {{0, 0, 0}}},
      {"f 99999999999999999999 2 3\nf 1 2 3\n", {{0, 1, 2}}, {{0, 0, 0}}, {{0, 0, 0}}},
      {"f -99999999999999999999 2 3\nf 1 2 3\n", {{0, 1, 2}}, {{0, 0, 0}}, {{0, 0, 0}}},
      {"f 1/2147483647/-2147483648 2/2/1 3/2/1\n", {{0, 1, 2}}, {{0, 1, 1}}, {{0, 0, 0}}},
      {"f 5 6 7\n", {}, {}, {}},
      {"f 1 2\nf 3 4\n", {}, {}, {}},
      {"f 1/ 2 3\n", {{0, 1, 2}}, {{0, 0, 0}}, {{0, 0, 0}}},
      {"f 1/x 2 3\n", {}, {}, {}},
      {"", {}, {}, {}},
  };
  // In f 1/3/2 2/−3/−2 3/2/1, the texture indices 3 and −3 name nothing and fall back to 0 while 2
  // gives 1, hence (0, 0, 1). An integer index too large for 32 bits saturates, names no position,
  // and takes its triangle with it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faces);
    MeshPtr mesh = Load(square + c.faces);
    if (c.positions.empty()) {
      EXPECT_EQ(mesh, nullptr);
      continue;
    }
    ASSERT_NE(mesh, nullptr);
    const MeshData data = ReadMesh(mesh.get());
    ExpectTriples(data.positions.faces, c.positions);
    ExpectTriples(data.maps.faces, c.maps);
    ExpectTriples(data.normals.faces, c.normals);
    // Every emitted index must fall inside its channel's vertex list.
    ExpectIndicesInRange(data);
  }
}

TEST(ObjImport, RefusedTextsTable) {
  const char* cases[] = {
      "",
      "# only a comment\n\n   \n# another\r\n",
      "f 1 2 3\n",                       // no position at all
      "v 1 2\nv 1 2\nv 1 2\nf 1 2 3\n",  // positions need three numbers
      "vt 1 2 3\nvn 0 0 1\n",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    EXPECT_EQ(Load(text), nullptr);
    EXPECT_EQ(LoadInSteps(text, 0), nullptr);
  }
  // Text with no records gives no list at all, not an empty one.
  ListPtr list(ObjText_ParseAll("# nothing\n\n", 0, nullptr));
  EXPECT_EQ(list, nullptr);
  T_MeshBuffer* mesh = nullptr;
  // A null text, a null output pointer or a null list is refused with kStatusInvalid.
  EXPECT_EQ(ObjText_LoadMesh(static_cast<const char*>(nullptr), &mesh), kStatusInvalid);
  EXPECT_EQ(ObjText_LoadMesh(kTriangle.c_str(), nullptr), kStatusInvalid);
  EXPECT_EQ(ObjText_BuildMesh(nullptr, &mesh), kStatusInvalid);
}

// A number that is not finite drops its record, which then does not count for indices.
TEST(ObjImport, NonFiniteNumbersDropTheirRecord) {
  // 400 nines overflow a double. With e−400, the reference reading multiplies infinity by 10^−400,
  // which rounds to 0, and so gives NaN. That drops the second position, the vt and the vn.
  // Indices 2 and 3 then reach the next positions, and the texture and normal index 1 names
  // nothing and falls back to the defaults.
  const std::string huge(400, '9');
  const std::string text = "v 0 0 0\nv " + huge + "e-400 0 0\nv 1 0 0\nv 1 1 0\nvt " + huge +
                           "e-999\nvn 0 0 " + huge + "e-500\nf 1/1/1 2/1/1 3/1/1\n";
  MeshPtr mesh = Load(text);
  ASSERT_NE(mesh, nullptr);
  const MeshData data = ReadMesh(mesh.get());
  ExpectVectors(data.positions.vertices, {{kZero, kZero, kZero}, {1, kZero, kZero}, {1, 1, kZero}});
  ExpectVectors(data.maps.vertices, {{0, 0, 0}});
  ExpectVectors(data.normals.vertices, {{0, 0, 1}});
  // Digits beyond the double range without a vanishing exponent saturate instead.
  MeshPtr saturated = Load("v " + huge + " 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n");
  ASSERT_NE(saturated, nullptr);
  // Without an exponent the same digits only reach infinity, which the 1e32 clamp turns into 1e32.
  EXPECT_EQ(ReadMesh(saturated.get()).positions.vertices[0].x, static_cast<float>(1e32));
}

// ---- Records ----

TEST(ObjRecords, ParseAllKeepsTextOrderAndNullsForFailures) {
  // Nine lines but only eight slots: o takes none. Recognised keywords whose arguments fail keep a
  // null slot in text order: vn with two numbers, s on, and v with two numbers.
  const char* text = "v 1 2 3 4\nvt 0.5\nvn 0 1\ng  left arm \ns on\ns 2\nf 1/1 2/1 3/1\no skipped\nv 1 2\n";
  ListPtr list(ObjText_ParseAll(text, 0, nullptr));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count, 8);
  // Type codes: 1 v, 2 vt, 4 f, 5 g, 6 s; 0 marks a null slot.
  const int32_t types[] = {1, 2, 0, 5, 0, 6, 4, 0};
  for (int i = 0; i < 8; ++i) {
    if (types[i] == 0) {
      EXPECT_EQ(list->Records[i], nullptr) << i;
      continue;
    }
    ASSERT_NE(list->Records[i], nullptr) << i;
    EXPECT_EQ(list->Records[i]->Type, types[i]) << i;
  }
  const auto* v = reinterpret_cast<const T_ObjVertexRecord*>(list->Records[0]);
  // v keeps a fourth number as W, in a 24-byte record, against 20 bytes for the three-float vt,
  // whose missing Y is exactly 0.
  EXPECT_EQ(v->Head.Size, 24);
  EXPECT_EQ(v->W, 4.0f);
  const auto* vt = reinterpret_cast<const T_ObjVectorRecord*>(list->Records[1]);
  EXPECT_EQ(vt->Head.Size, 20);
  EXPECT_EQ(vt->X, 0.5f);
  EXPECT_EQ(vt->Y, 0.0f);
  // The group name loses the spaces before it but keeps its trailing space.
  EXPECT_EQ(list->Records[3]->Size, 9 + 9);
  EXPECT_STREQ(ObjGroup_Name<char>(list->Records[3]), "left arm ");
  EXPECT_EQ(reinterpret_cast<const T_ObjSmoothingRecord*>(list->Records[5])->Value, 2);
  const auto* face = reinterpret_cast<const T_ObjFaceRecord*>(list->Records[6]);
  // The face record is 16 bytes plus 12 per corner, three 32-bit raw indices each. Mask 3 is
  // position plus texture. The third corner keeps its raw (3, 1, 0), with 0 for the absent normal.
  EXPECT_EQ(face->Head.Size, 16 + 12 * 3);
  EXPECT_EQ(face->Mask, 3);
  EXPECT_EQ(face->CornerCount, 3);
  EXPECT_TRUE(SameTriple(ObjFace_Corners(face)[2], {3, 1, 0}));
  // When an out pointer is given, it receives the same list that is returned.
  T_ObjRecordList* stored = nullptr;
  ListPtr again(ObjText_ParseAll(text, 0, &stored));
  EXPECT_EQ(stored, again.get());
}

// Bits 1, 2 and 4 stand for position, texture and normal, and each expected mask equals the AND of
// its corners' masks: 1/1 2//2 3 gives 3 & 5 & 1 = 1. Parsing stops at the first corner that fails
// and keeps those before it. Text after an index, as in 1x, is ignored. A failing first corner
// yields no record.
TEST(ObjRecords, FaceMasksTable) {
  struct Case {
    const char* args;
    int32_t mask;
    int32_t corners;
  } cases[] = {
      {" 1/1/1 2/2/2 3/3/3", 7, 3}, {" 1//1 2//2 3//3", 5, 3},   {" 1/1 2/2 3/3", 3, 3},
      {" 1/1 2//2 3", 1, 3},        {"1 2 3 4 5 6", 1, 6},       {" 1 2 x 4", 1, 2},
      {" 1x 2y 3z", 1, 3},          {"\t1/2/3\t\t4/5/6 ", 7, 2}, {" 1/2/ 3", 1, 2},
      {" 1/ 2/ 3/", 1, 3},          {" 1/1/ 2/2/ 3/3/", 3, 3},   {" 1/x 2 3", 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    RecordPtr record(ObjText_ParseFace(c.args, static_cast<int>(std::strlen(c.args)), nullptr));
    if (c.corners == 0) {
      EXPECT_EQ(record, nullptr);
      continue;
    }
    ASSERT_NE(record, nullptr);
    const auto* face = reinterpret_cast<const T_ObjFaceRecord*>(record.get());
    EXPECT_EQ(face->Mask, c.mask);
    EXPECT_EQ(face->CornerCount, c.corners);
  }
}

// raw starts at −9, so each case shows that absent parts are written as 0. Text after an index is
// ignored, so 1x/2 stops at the x. An empty index after a slash counts as absent. A slash followed
// by x or a bare minus fails, and values beyond 32 bits saturate.
TEST(ObjRecords, FaceVertexTable) {
  struct Case {
    const char* corner;
    int mask;
    T_Vector3i raw;
  } cases[] = {
      {"7", 1, {7, 0, 0}},
      {"+7", 1, {7, 0, 0}},
      {"-7", 1, {-7, 0, 0}},
      {"1/2", 3, {1, 2, 0}},
      {"1//3", 5, {1, 0, 3}},
      {"1/2/3", 7, {1, 2, 3}},
      {"-1/-2/-3", 7, {-1, -2, -3}},
      {"1/2/3/4", 7, {1, 2, 3}},
      {"1x/2", 1, {1, 0, 0}},
      // An empty texture or normal index is absent, as in 1//3.
      {"1/", 1, {1, 0, 0}},
      {"1//", 1, {1, 0, 0}},
      {"1/2/", 3, {1, 2, 0}},
      {"1/ 2", 1, {1, 0, 0}},
      {"1//\t", 1, {1, 0, 0}},
      {"1/2/ ", 3, {1, 2, 0}},
      {"1/x", 0, {}},
      {"1//x", 0, {}},
      {"1/2/x", 0, {}},
      {"1/-", 0, {}},
      {"/1", 0, {}},
      {"-", 0, {}},
      {"", 0, {}},
      {"4294967296", 1, {INT32_MAX, 0, 0}},
      {"-4294967296", 1, {INT32_MIN, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.corner);
    T_Vector3i raw{-9, -9, -9};
    EXPECT_EQ(ObjText_ParseFaceVertex(c.corner, static_cast<int>(std::strlen(c.corner)), &raw), c.mask);
    if (c.mask) {
      EXPECT_TRUE(SameTriple(raw, c.raw)) << raw.x << " " << raw.y << " " << raw.z;
    }
  }
}

// off in any letter case and plain integers are accepted. on, trailing letters, empty text and a
// bare sign are rejected. value is only checked on success, since failures make no promise about
// it.
TEST(ObjRecords, SmoothingTable) {
  struct Case {
    const char* args;
    int result;
    int32_t value;
  } cases[] = {
      {" off", 1, 0}, {" OFF", 1, 0},  {" 0", 1, 0}, {" 2", 1, 2}, {" -3", 1, -3},
      {" on", 0, 0},  {" offx", 0, 0}, {"", 0, 0},   {" +", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    int32_t value = 99;
    EXPECT_EQ(ObjText_ParseSmoothing(c.args, static_cast<int>(std::strlen(c.args)), &value), c.result);
    if (c.result) {
      EXPECT_EQ(value, c.value);
    }
  }
}

// v needs three numbers, defaults W to 1 and ignores any past four, and a comma stops it. vt needs
// one number and fills the rest with exactly 0. vn needs three. Written zeros become 1e−32, and
// keywords ignore case.
TEST(ObjRecords, VectorRecordsTable) {
  struct Case {
    const char* line;
    bool parsed;
    float x, y, z, w;
  } cases[] = {
      {"v 1 2 3", true, 1, 2, 3, 1},
      {"v 1 2 3 0.5", true, 1, 2, 3, 0.5f},
      {"v 1 2", false, 0, 0, 0, 0},
      {"v 1 2 3 4 5", true, 1, 2, 3, 4},
      {"v 1,2,3", false, 0, 0, 0, 0},
      {"vt 0.5", true, 0.5f, 0, 0, 0},
      {"vt 0.5 0.25", true, 0.5f, 0.25f, 0, 0},
      {"vt 0.5 0.5 0", true, 0.5f, 0.5f, 1e-32f, 0},
      {"vt", false, 0, 0, 0, 0},
      {"vn 0 1", false, 0, 0, 0, 0},
      {"vn 0 1 0", true, 1e-32f, 1, 1e-32f, 0},
      {"VN -1 -2 -3", true, -1, -2, -3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    T_ObjToken token;
    int next = 0;
    ASSERT_EQ(ObjText_NextToken(c.line, 0, 0, &token, &next), 1);
    EXPECT_EQ(next, -1);
    RecordPtr record(ObjText_ParseRecord(c.line, &token, nullptr));
    ASSERT_EQ(record != nullptr, c.parsed);
    if (!record) continue;
    if (record->Type == OBJ_RECORD_VERTEX) {
      const auto* v = reinterpret_cast<const T_ObjVertexRecord*>(record.get());
      EXPECT_EQ(v->X, c.x);
      EXPECT_EQ(v->Y, c.y);
      EXPECT_EQ(v->Z, c.z);
      EXPECT_EQ(v->W, c.w);
    } else {
      const auto* v = reinterpret_cast<const T_ObjVectorRecord*>(record.get());
      EXPECT_EQ(v->X, c.x);
      EXPECT_EQ(v->Y, c.y);
      EXPECT_EQ(v->Z, c.z);
    }
  }
}

// ---- Numbers ----

// The number rules written out plainly: a double accumulator, the exponent limited to 50,
// 10^x by pow, the magnitude clamped to [1e-32, 1e32].
int ReferenceFloat(const std::string& s, float* value, int* end) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  // first marks where the number starts; a sign counts only there or directly after the first e.
  const size_t first = i;
  double m = 0;
  long double e = 0;
  long long f = 0;
  bool negative = false, fraction = false, eNegative = false;
  // mark is the index of the first e. Later digits feed the exponent, and any later e is ignored.
  long long mark = -1;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      if (mark >= 0) {
        e = e * 10 + (c - '0');
      } else {
        m = m * 10.0 + (c - '0');
        // f counts mantissa digits after the point. A second point is ignored, so 1.2.3 reads as
        // 123 with f = 2, giving 1.23.
        if (fraction) ++f;
      }
    } else if (c == '.') {
      fraction = true;
    } else if (c == '+' || c == '-') {
      // Signs anywhere else are skipped without ending the number, so 1-2 reads as 12.
      if (i == first) negative = c == '-';
      else if (mark >= 0 && static_cast<long long>(i) == mark + 1) eNegative = c == '-';
    } else if (c == 'e' || c == 'E') {
      if (mark < 0) mark = static_cast<long long>(i);
    } else {
      break;
    }
  }
  // Nothing consumed means no number. A lone sign still counts, and its zero becomes −1e−32.
  if (i == first) return 0;
  // Decimal exponent: 3.25e1 gives m = 325, f = 2 and e = 1, so x = −1 and the value is 32.5.
  long double x = (eNegative ? -e : e) - f;
  // Only the upward exponent is capped. 1e5e−2 collects exponent digits 5 and 2, giving 52, capped
  // to 50 and then clamped to 1e32.
  if (x > 50) x = 50;
  double magnitude = std::pow(10.0, static_cast<double>(x)) * m;
  // The clamp keeps finite magnitudes inside [1e−32, 1e32], so 0 reads as 1e−32. A NaN from
  // infinity × 0 fails both comparisons and passes through.
  if (magnitude < 1e-32) magnitude = 1e-32;
  else if (magnitude > 1e32) magnitude = 1e32;
  *value = static_cast<float>(negative ? -magnitude : magnitude);
  *end = static_cast<int>(i);
  return 1;
}

// Bitwise, so +0 and −0 differ; any two NaNs count as equal.
bool SameFloat(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// end is the index just past the last consumed character: 1E2x ends at 3 on the x, and 12/3 at 2
// on the slash. The 0.000…1e60 case reads as 1 × 10^(60 − 61) = 0.1.
TEST(ObjNumbers, ParseFloatTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::string text;
    int result;
    float value;
    int end;
  } cases[] = {
      {"1.5e-3", 1, 0.0015f, 6},
      {"-2.25", 1, -2.25f, 5},
      {"1e60", 1, 1e32f, 4},
      {"0", 1, 1e-32f, 1},
      {"-0", 1, -1e-32f, 2},
      {"  \t7 8", 1, 7.0f, 4},
      {"", 0, 0, 0},
      {"   ", 0, 0, 0},
      {"abc", 0, 0, 0},
      {"#1", 0, 0, 0},
      {"1.2.3", 1, 1.23f, 5},
      {"1-2", 1, 12.0f, 3},
      {"1e5e-2", 1, 1e32f, 6},
      {"-", 1, -1e-32f, 1},
      {"1e-400", 1, 1e-32f, 6},
      {"+.5", 1, 0.5f, 3},
      {"1e+2", 1, 100.0f, 4},
      {"1E2x", 1, 100.0f, 3},
      {"5e", 1, 5.0f, 2},
      {"12/3", 1, 12.0f, 2},
      {"3.25e1", 1, 32.5f, 6},
      {std::string(400, '9'), 1, 1e32f, 400},
      {std::string(400, '9') + "e-400", 1, nan, 405},
      {"0." + std::string(60, '0') + "1e60", 1, 0.1f, 2 + 60 + 1 + 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // value starts at −7, so a failed parse is seen to leave it untouched.
    float value = -7;
    int end = -1;
    ASSERT_EQ(ObjText_ParseFloat(c.text.c_str(), static_cast<int>(c.text.size()), 0, &value, &end), c.result);
    if (!c.result) {
      EXPECT_EQ(value, -7);
      continue;
    }
    EXPECT_TRUE(SameFloat(value, c.value)) << value;
    EXPECT_EQ(end, c.end);
  }
}

// Random number-like strings agree bit for bit with the plain reference, including long
// mantissas that pass 2^53 (where the fast integer accumulator hands over to doubles).
TEST(ObjNumbers, ParseFloatMatchesReferenceOnRandomStrings) {
  std::mt19937 random(2024);
  // Zeros, ones and the point dominate the alphabet, so long digit runs, and with them mantissas
  // past 2^53, are common. Every tenth trial allows up to 39 characters instead of 11.
  const char alphabet[] = "0123456789000000011111.+-eE ";
  for (int trial = 0; trial < 200000; ++trial) {
    std::string s;
    const size_t length = random() % (trial % 10 == 0 ? 40 : 12);
    for (size_t k = 0; k < length; ++k) s.push_back(alphabet[random() % (sizeof alphabet - 1)]);
    float expected = 0, actual = 0;
    int expectedEnd = -1, actualEnd = -1;
    const int want = ReferenceFloat(s, &expected, &expectedEnd);
    ASSERT_EQ(ObjText_ParseFloat(s.c_str(), static_cast<int>(s.size()), 0, &actual, &actualEnd), want) << s;
    if (!want) continue;
    ASSERT_TRUE(SameFloat(actual, expected)) << s << ": " << actual << " vs " << expected;
    ASSERT_EQ(actualEnd, expectedEnd) << s;
  }
}

// Leading spaces are skipped and end lands on the first non-digit. A sign must be followed
// directly by a digit. Results saturate at the int32 limits, and the given length is a hard stop.
TEST(ObjNumbers, ParseIntAndResolveIndex) {
  int32_t value = 0;
  int end = 0;
  EXPECT_EQ(ObjText_ParseInt("  -42/", 6, 0, &value, &end), 1);
  EXPECT_EQ(value, -42);
  EXPECT_EQ(end, 5);
  EXPECT_EQ(ObjText_ParseInt(" + 4", 4, 0, &value, &end), 0);
  EXPECT_EQ(ObjText_ParseInt("2147483648", 10, 0, &value, &end), 1);
  EXPECT_EQ(value, INT32_MAX);
  EXPECT_EQ(ObjText_ParseInt("-2147483648", 11, 0, &value, &end), 1);
  EXPECT_EQ(value, INT32_MIN);
  EXPECT_EQ(ObjText_ParseInt("12345", 3, 0, &value, &end), 1);  // never past the length
  EXPECT_EQ(value, 123);

  // Positive indices are 1-based and returned as raw − 1, even past the count, and 0 maps to 0.
  // Negative ones become count + raw: −1 with 5 positions is 4, and −6 goes below zero to −1.
  // INT32_MIN + INT32_MAX is exactly −1.
  struct Case {
    int32_t raw, count, index;
  } cases[] = {{1, 5, 0},
               {5, 5, 4},
               {9, 5, 8},
               {-1, 5, 4},
               {-5, 5, 0},
               {-6, 5, -1},
               {0, 5, 0},
               {INT32_MIN, INT32_MAX, -1},
               {INT32_MAX, 0, INT32_MAX - 1}};
  for (const Case& c : cases)
    EXPECT_EQ(ObjText_ResolveIndex(c.raw, c.count), c.index) << c.raw << " " << c.count;
}

// Triangle 1 of a four-corner fan uses corners 0, 2 and 3. With 10 positions, 3 texture and 2
// normal records, positions 1, 3, −1 give 0, 2, 9. Textures 1, 2, 0 give 0, 1, 0, and normals 0,
// 0, 1 give 0, 0, 0. Triangle 2 does not exist for four corners, nor does any triangle for two
// corners or triangle −1.
TEST(ObjRecords, EmitTriangleWalksTheFan) {
  const T_Vector3i corners[] = {{1, 1, 0}, {2, -1, 0}, {3, 2, 0}, {-1, 0, 1}};
  T_Vector3i p, t, n;
  ASSERT_EQ(ObjText_EmitTriangle(corners, 4, 1, 10, 3, 2, &p, &t, &n), 0);
  EXPECT_TRUE(SameTriple(p, {0, 2, 9}));
  EXPECT_TRUE(SameTriple(t, {0, 1, 0}));
  EXPECT_TRUE(SameTriple(n, {0, 0, 0}));
  EXPECT_EQ(ObjText_EmitTriangle(corners, 4, 2, 10, 3, 2, &p, &t, &n), kStatusInvalid);
  EXPECT_EQ(ObjText_EmitTriangle(corners, 2, 0, 10, 3, 2, &p, &t, &n), kStatusInvalid);
  EXPECT_EQ(ObjText_EmitTriangle(corners, 4, -1, 10, 3, 2, &p, &t, &n), kStatusInvalid);
}

// ---- Finding records ----

TEST(ObjRecords, NextRecordSkipsBlankCommentAndLetterlessLines) {
  // Offsets: 0–1 are an empty CRLF line and 2 starts a comment line whose v sits inside the
  // comment. 8 starts a line of digits only, 16 is the tab before vt at 17 and 24 the #. 27–28 are
  // CRLF, 29 a space and 30 the final f.
  const char* text = "\r\n# c v\n  12 34\n\tvt 1 2 # x\r\n f";
  int keyword = 0, content = 0, next = 0;
  const int k = ObjText_NextRecord(text, 0, 0, &keyword, &content, &next);
  // vt at 17 with keyword length 2. The 12 34 line before it is skipped for having no letter.
  EXPECT_EQ(k, 17);
  EXPECT_EQ(keyword, 2);
  EXPECT_EQ(content, 8);  // from the tab up to the comment mark
  EXPECT_EQ(next, 24);    // the comment mark
  EXPECT_EQ(ObjText_RecordType(text, k, keyword), OBJ_RECORD_TEXCOORD);
  const int f = ObjText_NextRecord(text, 0, next, &keyword, &content, &next);
  // The search from the # skips the rest of that comment line. For the last record next is −1,
  // since nothing follows it.
  EXPECT_EQ(f, 30);
  EXPECT_EQ(next, -1);
  // Starting past the end or at −1 finds nothing.
  EXPECT_EQ(ObjText_NextRecord(text, 0, 31, &keyword, &content, &next), -1);
  EXPECT_EQ(ObjText_NextRecord(text, 0, -1, &keyword, &content, &next), -1);
  struct Case {
    const char* keyword;
    int type;
  } types[] = {{"v", 1}, {"VT", 2}, {"vN", 3}, {"f", 4},   {"G", 5},
               {"s", 6}, {"vp", 0}, {"o", 0},  {"vtx", 0}, {"_", 0}};
  // Record types ignore case, and only the six keywords count; vp, o, vtx and _ give 0.
  for (const Case& c : types)
    EXPECT_EQ(ObjText_RecordType(c.keyword, 0, static_cast<int>(std::strlen(c.keyword))), c.type)
        << c.keyword;
}

// The record finder as first described, step by step with the text scanners (the sets
// count their zero, so the terminator ends a line too).
int DescribedNextRecord(const char* text, int length, int start, int* keyword, int* content, int* next) {
  // Sets are passed with their terminator counted (3 and 4), so a zero byte also acts as a line
  // end.
  const char lineEnds[] = "\r\n";
  const char contentEnds[] = "#\r\n";
  for (;;) {
    if (start >= length || start < 0) return -1;
    // c is the first character of a line, past any line breaks.
    const int c = TextScan_FindNotInSet(lineEnds, 3, text, length, start);
    if (c < 0) return -1;
    // The window reaches one past the length, so the terminator at position length can end the
    // last line's content.
    const int e = TextScan_FindInSet(contentEnds, 4, text, length + 1, c);
    // e > 0 matters because a length of 0 would mean "up to the terminator" to the scanners.
    const int k = e > 0 ? TextScan_FindIdentStart(text, e, c) : -1;
    // The identifier end is searched up to e inclusive. FindIdentEnd gives −1 when no ending
    // character falls inside its window, so the content end itself must be able to end the
    // keyword.
    if (k >= 0) {
      *keyword = TextScan_FindIdentEnd(text, e + 1, k) - k;
      *content = e - c;
      *next = TextScan_FindInSet(contentEnds, 4, text, length, e);
      return k;
    }
    // No keyword on this line: continue from its line break.
    start = TextScan_FindInSet(lineEnds, 3, text, length, e);
  }
}

TEST(ObjRecords, NextRecordMatchesTheDescribedStepsOnRandomTexts) {
  std::mt19937 random(5);
  // Spaces, tabs, CR, LF, #, keyword letters, digits, punctuation and one byte above 0x7F.
  const char alphabet[] = "   \t\t\r\n\n#vVfg_x1.-/\x80";
  for (int trial = 0; trial < 20000; ++trial) {
    std::string text;
    const size_t length = random() % 90;
    for (size_t k = 0; k < length; ++k) text.push_back(alphabet[random() % (sizeof alphabet - 1)]);
    const int size = static_cast<int>(text.size());
    // Start offsets step randomly through the text, up to and including its end.
    for (int start = 0; start <= size; start += 1 + static_cast<int>(random() % 7)) {
      int k1 = 0, c1 = 0, n1 = 0, k2 = 0, c2 = 0, n2 = 0;
      const int expected = DescribedNextRecord(text.c_str(), size, start, &k1, &c1, &n1);
      ASSERT_EQ(ObjText_NextRecord(text.c_str(), size, start, &k2, &c2, &n2), expected)
          << testing::PrintToString(text) << " from " << start;
      if (expected < 0) continue;
      ASSERT_EQ(k2, k1) << testing::PrintToString(text) << " from " << start;
      ASSERT_EQ(c2, c1) << testing::PrintToString(text) << " from " << start;
      ASSERT_EQ(n2, n1) << testing::PrintToString(text) << " from " << start;
    }
  }
}

// ---- The one-pass reader and the steps agree ----

// Random OBJ-like text: known and unknown records, good and broken numbers and corners,
// comments, blanks, tabs and every kind of line end.
std::string RandomObj(std::mt19937& random) {
  // Returns one of the given choices, each equally likely.
  auto pick = [&](std::initializer_list<const char*> choices) {
    return *(choices.begin() + random() % choices.size());
  };
  // Mostly small integers and decimals. A sixth of the time it draws a broken or extreme form such
  // as x, 1.2.3, nan or a 23-digit value.
  auto number = [&]() -> std::string {
    switch (random() % 6) {
      case 0: return std::to_string(static_cast<int>(random() % 200) - 100);
      case 1:
        return std::to_string(static_cast<int>(random() % 2000) - 1000) + "." +
               std::to_string(random() % 1000);
      case 2: return pick({"1e3", "-2.5E-2", "x", "", "--1", "1.2.3", "nan", "99999999999999999999999"});
      default: return std::to_string(static_cast<int>(random() % 7) - 2);
    }
  };
  // Indices from −5 to 8, so some are 0, some reach back too far and some point past the
  // positions.
  auto index = [&]() -> std::string { return std::to_string(static_cast<int>(random() % 14) - 5); };
  std::string text;
  const int lines = static_cast<int>(random() % 60);
  for (int l = 0; l < lines; ++l) {
    text += pick({"", " ", "\t", "  "});
    const int kind = static_cast<int>(random() % 12);
    if (kind < 3) {
      text += pick({"v", "V", "v", "vt", "vn", "VN", "vt"});
      const int count = static_cast<int>(random() % 5);
      for (int k = 0; k < count; ++k) text += pick({" ", "\t", "  "}) + number();
    } else if (kind < 7) {
      text += pick({"f", "F", "f"});
      const int count = static_cast<int>(random() % 7);
      for (int k = 0; k < count; ++k) {
        text += pick({" ", "\t", " \t"});
        text += index();
        switch (random() % 5) {
          case 0: text += "/" + index(); break;
          case 1: text += "//" + index(); break;
          case 2: text += "/" + index() + "/" + index(); break;
          case 3: text += pick({"/", "//", "x", "/x/1"}); break;
          default: break;
        }
      }
    } else {
      // Other lines: comments, groups, smoothing, unknown records, plus one line with digits and
      // one with high bytes placed before record-like text.
      text += pick({"# comment v 1 2 3", "g group", "s off", "s 4", "o name", "vp 1 2", "usemtl m",
                    "12 v 1 2 3", "#", "\x80\xff v 9 9 9"});
    }
    if (random() % 4 == 0) text += pick({" # tail", "#", " \t "});
    text += pick({"\n", "\r\n", "\r", "\n\n", "\n"});
  }
  return text;
}

// The one-pass, step and UTF-16 loaders must agree on refusal and build identical bytes. At least
// 300 of the 3000 texts must load, so the comparison is not empty.
TEST(ObjImport, OnePassMatchesTheStepsOnRandomTexts) {
  std::mt19937 random(77);
  int loaded = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const std::string text = RandomObj(random);
    SCOPED_TRACE(testing::PrintToString(text));
    MeshPtr fast = Load(text);
    MeshPtr steps = LoadInSteps(text.c_str(), 0);
    ASSERT_EQ(fast == nullptr, steps == nullptr);
    T_MeshBuffer* wide = nullptr;
    ASSERT_EQ(ObjText_LoadMeshW(Widen(text).c_str(), &wide), fast ? 0 : kStatusInvalid);
    MeshPtr wideMesh(wide);
    if (!fast) continue;
    ++loaded;
    const std::vector<unsigned char> bytes = MeshBytes(fast.get());
    ASSERT_EQ(MeshBytes(steps.get()), bytes);
    ASSERT_EQ(MeshBytes(wide), bytes);
    ExpectIndicesInRange(ReadMesh(fast.get()));
  }
  EXPECT_GT(loaded, 300);
}

// With an explicit length the text needs no terminator and nothing past it is read: every
// prefix is given as a buffer of exactly that many bytes.
TEST(ObjImport, ExplicitLengthsNeverReadPastTheText) {
  // Each prefix is copied into a heap buffer of exactly n bytes with no terminator, and the result
  // must match the same prefix loaded as a terminated string.
  const std::string text = "v 1 2 3\r\nv 4 5 6 # c\nvt 1\nv 7 8 9\nf 1/1 2/1 3/1\ng g\ns 1\n";
  for (size_t n = 1; n <= text.size(); ++n) {
    std::unique_ptr<char[]> exact(new char[n]);
    std::memcpy(exact.get(), text.data(), n);
    MeshPtr mesh = LoadInSteps(exact.get(), static_cast<int>(n));
    MeshPtr reference = Load(text.substr(0, n));
    T_MeshBuffer* onePass = nullptr;
    // The report pointer may be null.
    ObjText_LoadMeshReport(exact.get(), static_cast<int>(n), &onePass, nullptr);
    MeshPtr onePassMesh(onePass);
    ASSERT_EQ(mesh == nullptr, reference == nullptr) << n;
    ASSERT_EQ(onePassMesh == nullptr, reference == nullptr) << n;
    if (mesh) {
      EXPECT_EQ(MeshBytes(mesh.get()), MeshBytes(reference.get())) << n;
      EXPECT_EQ(MeshBytes(onePass), MeshBytes(reference.get())) << n;
    }
  }
}

// ---- Text scanners ----

TEST(TextScan, FindersTable) {
  // A length of 0 means reading to the terminator, and a miss is −1. An empty needle, or one
  // longer than the text, finds nothing.
  int span = -1;
  EXPECT_EQ(TextScan_FindString("abc", 3, 0, "c", 1), 2);
  EXPECT_EQ(TextScan_FindString("abcabc", 0, 1, "abc", 0), 3);
  EXPECT_EQ(TextScan_FindString("abc", 0, 0, "abcd", 0), -1);
  EXPECT_EQ(TextScan_FindString("abc", 0, 0, "", 0), -1);
  // FindPair returns the opening bracket and a span across its matching close, nesting included.
  // An unmatched open gives its position with span 0, and no open gives −1. FindQuoted follows the
  // same rules.
  EXPECT_EQ(TextScan_FindPair(&span, "(a(b)c)", 7, 0, '(', ')'), 0);
  EXPECT_EQ(span, 7);
  EXPECT_EQ(TextScan_FindPair(&span, "x(a(b)c", 7, 0, '(', ')'), 1);
  EXPECT_EQ(span, 0);
  EXPECT_EQ(TextScan_FindPair(&span, "abc", 3, 0, '(', ')'), -1);
  EXPECT_EQ(TextScan_FindQuoted(&span, "say \"hi\" now", 12, 0, '"'), 4);
  EXPECT_EQ(span, 4);
  EXPECT_EQ(TextScan_FindQuoted(&span, "say \"hi", 7, 0, '"'), 4);
  EXPECT_EQ(span, 0);
  EXPECT_EQ(TextScan_FindChar('c', "abcabc", 6, 3), 5);
  // Length 5 cuts off the c at index 5.
  EXPECT_EQ(TextScan_FindChar('c', "abcabc", 5, 3), -1);
  EXPECT_EQ(TextScan_SkipChar(' ', "   x", 4, 0), 3);
  // Identifiers start at a letter or underscore, never a digit. They end at the first other
  // character, such as the 9 in ab_c9, and with no such character inside the window the end is −1.
  // Word ends also take digits, number starts take a sign, and number ends stop at the decimal
  // point.
  EXPECT_EQ(TextScan_FindIdentStart("12 _ab", 0, 0), 3);
  EXPECT_EQ(TextScan_FindIdentEnd("ab_c9", 0, 0), 4);
  EXPECT_EQ(TextScan_FindIdentEnd("abc", 0, 0), -1);
  EXPECT_EQ(TextScan_FindNumberStart("ab-3", 0, 0), 2);
  EXPECT_EQ(TextScan_FindNumberEnd("+12.5", 0, 0), 3);
  EXPECT_EQ(TextScan_FindWordEnd("ab_9 x", 0, 0), 4);
  EXPECT_EQ(TextScan_FindInSet(",;", 0, "ab;c,", 0, 0), 2);
  // A set length counting the set's zero makes the zero a member.
  EXPECT_EQ(TextScan_FindInSet("\r\n", 3, "abc", 4, 0), 3);
  EXPECT_EQ(TextScan_FindNotInSet(" \t", 0, " \t x", 0, 0), 3);
  // An empty set matches nothing, so the start character itself is already outside it.
  EXPECT_EQ(TextScan_FindNotInSet("", 0, "abc", 0, 1), 1);
  // A null text or a negative start gives −1.
  EXPECT_EQ(TextScan_FindChar('a', static_cast<const char*>(nullptr), 3, 0), -1);
  EXPECT_EQ(TextScan_FindChar('a', "abc", 3, -1), -1);
  // The UTF-16 twins behave the same, and characters above 255 are nothing special.
  EXPECT_EQ(TextScanW_FindString(u"ab\u4e16c", 0, 0, u"c", 0), 3);
  EXPECT_EQ(TextScanW_FindPair(&span, u"(a(b)c)", 7, 0, u'(', u')'), 0);
  EXPECT_EQ(span, 7);
  // Characters above 255 are not identifier starts, so the Ł at 0 is passed over and the x at 2
  // found.
  EXPECT_EQ(TextScanW_FindIdentStart(u"\u0141 x", 0, 0), 2);
}

TEST(TextScan, CopiesTable) {
  char buffer[16];
  int start = -1, span = -1;
  // The copy leaves out the brackets unless the last two flags ask for the opening and closing
  // one. start is the opening bracket and span covers the whole pair. With 3 as the fifth argument
  // the copy stops after three characters, and an unbalanced text gives null.
  EXPECT_STREQ(TextScan_CopyPair(&start, &span, buffer, "f(a(b)c)", 0, 0, 0, '(', ')', 0, 0), "a(b)c");
  EXPECT_EQ(start, 1);
  EXPECT_EQ(span, 7);
  EXPECT_STREQ(TextScan_CopyPair(&start, &span, buffer, "f(a(b)c)", 0, 0, 0, '(', ')', 1, 1), "(a(b)c)");
  EXPECT_STREQ(TextScan_CopyPair(&start, &span, buffer, "f(a(b)c)", 3, 0, 0, '(', ')', 1, 0), "(a(");
  EXPECT_STREQ(TextScan_CopyPair(&start, &span, buffer, "()", 0, 0, 0, '(', ')', 0, 0), "");
  EXPECT_EQ(TextScan_CopyPair(&start, &span, buffer, "(()", 0, 0, 0, '(', ')', 0, 0), nullptr);
  // Quoted copies work the same way: start is the opening quote at 2, span 8 covers both quotes,
  // and an unclosed quote gives null.
  EXPECT_STREQ(TextScan_CopyQuoted(&start, &span, buffer, "x 'quoted' y", 0, 0, 0, '\'', 0, 0), "quoted");
  EXPECT_EQ(start, 2);
  EXPECT_EQ(span, 8);
  EXPECT_EQ(TextScan_CopyQuoted(&start, &span, buffer, "x 'open", 0, 0, 0, '\'', 0, 0), nullptr);
  char16_t wide[8];
  EXPECT_EQ(std::u16string(TextScanW_CopyQuoted(&start, &span, wide, u"'\u4e16'", 0, 0, 0, u'\'', 0, 0)),
            u"\u4e16");
}

}  // namespace
