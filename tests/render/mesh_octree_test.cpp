#include "render/mesh_octree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "core/geometry.h"
#include "render/cell_tree.h"

namespace {

struct Mesh {
  std::vector<T_Vector3f> positions;
  std::vector<uint32_t> faces;

  uint32_t AddVertex(double x, double y, double z) {
    positions.push_back({static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
    return static_cast<uint32_t>(positions.size() - 1);
  }
  void AddFace(uint32_t a, uint32_t b, uint32_t c) { faces.insert(faces.end(), {a, b, c}); }
  void AddTriangle(const T_Vector3d& a, const T_Vector3d& b, const T_Vector3d& c) {
    const uint32_t i = AddVertex(a.x, a.y, a.z);
    AddVertex(b.x, b.y, b.z);
    AddVertex(c.x, c.y, c.z);
    AddFace(i, i + 1, i + 2);
  }
  T_MeshOctreeInput Input() const {
    return {positions.data(), faces.data(), static_cast<uint32_t>(positions.size()),
            static_cast<uint32_t>(faces.size() / 3)};
  }
};

// A leaf as the walks below see it.
struct Leaf {
  int level;
  uint32_t cell[3];
  std::vector<std::pair<int32_t, int32_t>> faces;
  bool operator==(const Leaf& o) const {
    return level == o.level && std::equal(cell, cell + 3, o.cell) && faces == o.faces;
  }
};

// The leaves of the copy that casts read, depth first in child order.
std::vector<Leaf> CastLeaves(const T_MeshOctree& tree) {
  std::vector<Leaf> leaves;
  MeshOctree_VisitLeaves(
      &tree,
      [](void* user, int level, const uint32_t cell[3], const T_MeshOctreeFaceRef* faces, int32_t count) {
        Leaf leaf{level, {cell[0], cell[1], cell[2]}, {}};
        for (int32_t j = 0; j < count; ++j) leaf.faces.push_back({faces[j].mesh, faces[j].face});
        static_cast<std::vector<Leaf>*>(user)->push_back(std::move(leaf));
      },
      &leaves);
  return leaves;
}

// The leaves of a kept build tree, the same way.
void TreeLeaves(const void* node, std::vector<Leaf>* leaves) {
  if (SubdivTree3D_GetChildMask(node) != 0) {
    for (unsigned i = 0; i < 8; ++i) TreeLeaves(SubdivTree3D_GetChild(node, i), leaves);
    return;
  }
  const auto* record = static_cast<const T_MeshOctreeNode*>(SubdivTree3D_GetData(node));
  const int level = SubdivTree3D_GetLevel(node);
  double lo[3];
  SubdivTree3D_GetCellMinD(node, lo);
  Leaf leaf{level, {}, {}};
  for (int a = 0; a < 3; ++a) leaf.cell[a] = static_cast<uint32_t>(std::ldexp(lo[a], level));
  for (int32_t j = 0; j < record->triCount; ++j)
    leaf.faces.push_back({record->tris[j].mesh, record->tris[j].face});
  leaves->push_back(std::move(leaf));
}

// The lean twin of every octree built with its tree kept (below): Cast() checks that both give
// the same hits.
std::map<const T_MeshOctree*, const T_MeshOctree*>& LeanTwins() {
  static std::map<const T_MeshOctree*, const T_MeshOctree*> twins;
  return twins;
}

// Builds on construction, frees on destruction. The build's tree is kept for the tests that
// walk it (casts never read it); beside it the same meshes are built the lean way, as renders
// build them, straight into the copy that casts read.
struct Octree {
  T_MeshOctree tree{};
  T_MeshOctree lean{};
  T_EngineStatus status;
  explicit Octree(const std::vector<const Mesh*>& meshes, int passes = kMeshOctreeRenderPasses,
                  uint32_t flags = kMeshOctreeKeepBuildTree) {
    std::vector<T_MeshOctreeInput> inputs;
    for (const Mesh* m : meshes) inputs.push_back(m->Input());
    status = MeshOctree_Build(&tree, inputs.data(), static_cast<int32_t>(inputs.size()), passes, 0, flags);
    if (flags & kMeshOctreeKeepBuildTree) {
      EXPECT_EQ(MeshOctree_Build(&lean, inputs.data(), static_cast<int32_t>(inputs.size()), passes, 0, 0),
                status);
      LeanTwins()[&tree] = &lean;
      // The same leaves, listing the same faces in the same order: in the build's tree, in its
      // flattened copy and in the lean build's copy.
      if (tree.root) {
        std::vector<Leaf> built;
        TreeLeaves(tree.root, &built);
        EXPECT_TRUE(CastLeaves(tree) == built);
        EXPECT_TRUE(CastLeaves(lean) == built);
      }
    }
  }
  ~Octree() {
    LeanTwins().erase(&tree);
    MeshOctree_Free(&tree);
    MeshOctree_Free(&lean);
  }
};

struct Hit {
  int32_t mesh = -1;
  int32_t face = -1;
  double distance = -1.0;
  T_Vector3d point{0, 0, 0};
  // Bit for bit: the octree's shortcuts must change nothing.
  bool operator==(const Hit& o) const {
    return mesh == o.mesh && face == o.face && std::memcmp(&distance, &o.distance, sizeof distance) == 0 &&
           std::memcmp(&point, &o.point, sizeof point) == 0;
  }
};

// One cast with the face test that the octree was built with; any number of threads at once.
Hit CastAsBuilt(const T_MeshOctree& tree, const T_Ray3d& ray, int32_t ignoredMesh = -1,
                int32_t ignoredFace = -1) {
  Hit hit;
  T_Vector2i pair;
  MeshOctree_Raycast(&pair, &tree, &hit.point, &hit.distance, &ray, ignoredMesh, ignoredFace, 0, 0, 0);
  hit.mesh = pair.x;
  hit.face = pair.y;
  return hit;
}

// The cast with every face test this processor runs (one face at a time, four or eight at
// once), through the octree and through its lean twin, which must all give the same hit to
// the bit; one thread only.
Hit Cast(const T_MeshOctree& tree, const T_Ray3d& ray, int32_t ignoredMesh = -1, int32_t ignoredFace = -1) {
  const Hit hit = CastAsBuilt(tree, ray, ignoredMesh, ignoredFace);
  const auto twin = LeanTwins().find(&tree);
  for (const T_MeshOctree* octree : {&tree, twin == LeanTwins().end() ? nullptr : twin->second}) {
    if (!octree) continue;
    auto* mutableTree = const_cast<T_MeshOctree*>(octree);
    const int32_t built = MeshOctree_GetKernel(octree);
    for (int32_t kernel : {kMeshOctreeKernelScalar, kMeshOctreeKernelAvx2, kMeshOctreeKernelAvx512}) {
      if ((octree == &tree && kernel == built) || !MeshOctree_SetKernel(mutableTree, kernel)) continue;
      const Hit other = CastAsBuilt(*octree, ray, ignoredMesh, ignoredFace);
      MeshOctree_SetKernel(mutableTree, built);
      EXPECT_TRUE(other == hit) << (octree == &tree ? "" : "lean build, ") << "face test " << kernel
                                << " gives (" << other.mesh << ", " << other.face << ", " << other.distance
                                << "), built with " << built << " (" << hit.mesh << ", " << hit.face << ", "
                                << hit.distance << ")";
    }
  }
  return hit;
}

// Every valid face, nearest first in (mesh, face) order: what the octree must find.
Hit BruteForce(const T_MeshOctree& tree, const T_Ray3d& ray, int32_t ignoredMesh = -1,
               int32_t ignoredFace = -1) {
  Hit best;
  double bestDistance = kMeshOctreeFarDistance;
  for (int32_t m = 0; m < tree.meshCount; ++m) {
    const T_MeshOctreeMesh& mesh = tree.meshes[m];
    for (uint32_t f = 0; f < mesh.faceCount; ++f) {
      if (!mesh.valid[f] || (m == ignoredMesh && static_cast<int32_t>(f) == ignoredFace)) continue;
      double d;
      T_Vector3d p;
      if (MeshOctree_IntersectTriangle(&d, &p, &ray, &mesh.frames[f],
                                       MeshOctree_InverseFrame(&tree, m, static_cast<int32_t>(f))) &&
          d >= kMeshOctreeMinHitDistance && d < bestDistance) {
        bestDistance = d;
        best = {m, static_cast<int32_t>(f), d, p};
      }
    }
  }
  return best;
}

// The ray cast exactly as first designed: the conservative projection test for boxes, the face
// frame inverted afresh for every triangle test, the leaf skipping the ignored face. The
// octree's faster paths must give the very same hits.
struct Literal {
  const T_MeshOctree& tree;
  T_Ray3d ray;
  int32_t ignoredMesh, ignoredFace;

  static T_Matrix4x4d Frame(const T_Vector3d& v0, const T_Vector3d& v1, const T_Vector3d& v2) {
    T_Vector3d e1, e2, n;
    Vector3d_Subtract(&e1, &v1, &v0);
    Vector3d_Subtract(&e2, &v2, &v0);
    Vector3d_Normalize(&n, Vector3d_Cross(&n, &e1, &e2));
    T_Matrix4x4d m;
    Matrix4x4d_Set(&m, e1.x, e1.y, e1.z, 0, e2.x, e2.y, e2.z, 0, n.x, n.y, n.z, 0, v0.x, v0.y, v0.z, 1);
    return m;
  }

  bool Triangle(int32_t m, int32_t f, double* distance, T_Vector3d* point) const {
    const T_MeshOctreeMesh& mesh = tree.meshes[m];
    T_Vector3d v[3];
    for (int k = 0; k < 3; ++k) Vector3d_FromVector3f(&v[k], &mesh.positions[mesh.faces[3 * f + k]]);
    const T_Matrix4x4d frame = Frame(v[0], v[1], v[2]);
    T_Matrix4x4d inverse;
    Matrix4x4d_Inverse(&inverse, nullptr, &frame);
    T_Vector3d o, d;
    Vector3d_TransformCoord(&o, &ray.origin, &inverse);
    Vector3d_TransformNormal(&d, &ray.direction, &inverse);
    if (std::fabs(d.z) < 1e-7 || d.z * o.z > 0) return false;
    const double k = -o.z / d.z;
    const double s = o.x + k * d.x, t = o.y + k * d.y;
    if (t > 1 - s || t > 1 || s > 1 || s < 0 || t < 0) return false;
    T_Vector3d p;
    Vector3d_TransformCoord(&p, Vector3d_Set(&p, s, t, 0), &frame);
    *distance = Vector3d_Distance(&p, &ray.origin);
    *point = p;
    return true;
  }

  static const T_MeshOctreeNode* Record(const void* node) {
    return static_cast<const T_MeshOctreeNode*>(SubdivTree3D_GetData(node));
  }
  bool HitsBox(const T_MeshOctreeNode* r) const {
    return Ray3d_HitsBox(&ray.origin, &ray.direction, &r->boxMin, &r->boxMax) != 0;
  }

  bool Node(const void* node, Hit* hit) const {
    const T_MeshOctreeNode* record = Record(node);
    if (SubdivTree3D_GetChildMask(node) == 0) {
      double best = 1e16;
      bool found = false;
      for (int32_t j = 0; j < record->triCount; ++j) {
        const T_MeshOctreeFaceRef ref = record->tris[j];
        if (ref.mesh == ignoredMesh && ref.face == ignoredFace) continue;
        double d;
        T_Vector3d p;
        if (Triangle(ref.mesh, ref.face, &d, &p) && d >= 0.00101 && d < best) {
          best = d;
          *hit = {ref.mesh, ref.face, d, p};
          found = true;
        }
      }
      return found;
    }
    std::vector<std::pair<double, int>> order;
    for (int i = 0; i < 8; ++i) {
      const T_MeshOctreeNode* c = Record(SubdivTree3D_GetChild(node, i));
      if (c->triCount != 0 && HitsBox(c))
        order.push_back({Vector3d_DistanceSq(&ray.origin, &c->boxCentre), i});
    }
    std::stable_sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (const auto& [unused, i] : order) {
      const void* child = SubdivTree3D_GetChild(node, i);
      const T_MeshOctreeNode* c = Record(child);
      Hit h;
      if (Node(child, &h) && !(h.mesh == ignoredMesh && h.face == ignoredFace) && c->boxMin.x <= h.point.x &&
          h.point.x < c->boxMax.x && c->boxMin.y <= h.point.y && h.point.y < c->boxMax.y &&
          c->boxMin.z <= h.point.z && h.point.z < c->boxMax.z) {
        *hit = h;
        return true;
      }
    }
    return false;
  }

  Hit Cast() const {
    Hit hit;
    if (!tree.root || !HitsBox(Record(tree.root))) return hit;
    Hit found;
    return Node(tree.root, &found) ? found : hit;
  }
};

T_Ray3d MakeRay(const T_Vector3d& o, const T_Vector3d& d) {
  T_Ray3d r{o, d};
  Vector3d_Normalize(&r.direction, &r.direction);
  return r;
}

class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(engine_); }
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine_); }
  T_Vector3d Point(double lo, double hi) { return {Uniform(lo, hi), Uniform(lo, hi), Uniform(lo, hi)}; }
  T_Vector3d Direction() {
    T_Vector3d d;
    do d = Point(-1, 1);
    while (Vector3d_LengthSq(&d) > 1 || Vector3d_LengthSq(&d) < 1e-6);
    return *Vector3d_Normalize(&d, &d);
  }
  T_Vector3d AxisDirection() {
    T_Vector3d d{0, 0, 0};
    const double sign = Int(0, 1) ? 1.0 : -1.0;
    switch (Int(0, 2)) {
      case 0: d.x = sign; break;
      case 1: d.y = sign; break;
      default: d.z = sign; break;
    }
    return d;
  }

 private:
  std::mt19937 engine_;
};

// Counts of a comparison run; failures carry the first differing ray.
struct Agreement {
  int rays = 0;
  int hits = 0;
  int samePair = 0;
  int tiesTaken = 0;  // another face at exactly the same distance
};

// The octree against the brute-force oracle and the literal cast on one ray.
void Compare(const T_MeshOctree& tree, const T_Ray3d& ray, Agreement* agreement, int32_t ignoredMesh = -1,
             int32_t ignoredFace = -1) {
  const Hit got = Cast(tree, ray, ignoredMesh, ignoredFace);
  const Hit want = BruteForce(tree, ray, ignoredMesh, ignoredFace);
  const Hit literal = Literal{tree, ray, ignoredMesh, ignoredFace}.Cast();
  ++agreement->rays;
  const auto where = [&] {
    return testing::Message() << "ray (" << ray.origin.x << ", " << ray.origin.y << ", " << ray.origin.z
                              << ") -> (" << ray.direction.x << ", " << ray.direction.y << ", "
                              << ray.direction.z << ") ignoring (" << ignoredMesh << ", " << ignoredFace
                              << ")";
  };
  ASSERT_TRUE(got == literal) << where() << ": octree (" << got.mesh << ", " << got.face << ", "
                              << got.distance << "), literal (" << literal.mesh << ", " << literal.face
                              << ", " << literal.distance << ")";
  ASSERT_EQ(got.face >= 0, want.face >= 0)
      << where() << ": oracle (" << want.mesh << ", " << want.face << ", " << want.distance << ")";
  if (want.face < 0) return;
  ++agreement->hits;
  ASSERT_EQ(got.distance, want.distance) << where();
  if (got.mesh == want.mesh && got.face == want.face) {
    ++agreement->samePair;
  } else {
    ++agreement->tiesTaken;
  }
}

Mesh RandomSoup(Random& rnd, int count, double lo, double hi, double maxEdge) {
  Mesh mesh;
  for (int i = 0; i < count; ++i) {
    const T_Vector3d a = rnd.Point(lo, hi);
    const double size = rnd.Uniform(0.01, 1.0) * maxEdge;
    T_Vector3d b, c, e1 = rnd.Direction(), e2 = rnd.Direction();
    Vector3d_AddScaled(&b, &a, &e1, size);
    Vector3d_AddScaled(&c, &a, &e2, size);
    mesh.AddTriangle(a, b, c);
  }
  return mesh;
}

Mesh Sphere(int rings, int segments, double radius, const T_Vector3d& centre) {
  Mesh mesh;
  for (int i = 0; i <= rings; ++i) {
    const double theta = M_PI * i / rings;
    for (int j = 0; j < segments; ++j) {
      const double phi = 2 * M_PI * j / segments;
      mesh.AddVertex(centre.x + radius * std::sin(theta) * std::cos(phi),
                     centre.y + radius * std::sin(theta) * std::sin(phi),
                     centre.z + radius * std::cos(theta));
    }
  }
  for (int i = 0; i < rings; ++i) {
    for (int j = 0; j < segments; ++j) {
      const uint32_t a = i * segments + j, b = i * segments + (j + 1) % segments;
      const uint32_t c = a + segments, d = b + segments;
      if (i > 0) mesh.AddFace(a, b, d);
      if (i < rings - 1) mesh.AddFace(a, d, c);
    }
  }
  return mesh;
}

// Rays from outside, from inside, aimed at the meshes and along the axes, plus shadow rays
// leaving the faces that primary rays hit.
Agreement CompareMany(const T_MeshOctree& tree, Random& rnd, int count, double lo, double hi) {
  Agreement agreement;
  for (int i = 0; i < count && !testing::Test::HasFatalFailure(); ++i) {
    T_Ray3d ray;
    switch (i % 4) {
      case 0: ray = MakeRay(rnd.Point(lo - 2, hi + 2), rnd.Direction()); break;
      case 1: ray = MakeRay(rnd.Point(lo, hi), rnd.Direction()); break;
      case 2: {
        T_Vector3d o = rnd.Point(lo - 3, hi + 3), target = rnd.Point(lo, hi), d;
        ray = MakeRay(o, *Vector3d_Subtract(&d, &target, &o));
        break;
      }
      default: ray = MakeRay(rnd.Point(lo, hi), rnd.AxisDirection()); break;
    }
    Compare(tree, ray, &agreement);
    const Hit hit = Cast(tree, ray);
    if (hit.face >= 0) {
      // A shadow ray as the tracer casts it: from just off the face on the incoming side, the
      // face it leaves ignored; some directions run back into that face.
      const T_Matrix4x4d& frame = tree.meshes[hit.mesh].frames[hit.face];
      const T_Vector3d normal{frame.m20, frame.m21, frame.m22};
      T_Vector3d origin;
      Vector3d_AddScaled(&origin, &hit.point, &normal,
                         Vector3d_Dot(&ray.direction, &normal) > 0 ? -1e-4 : 1e-4);
      Compare(tree, MakeRay(origin, rnd.Direction()), &agreement, hit.mesh, hit.face);
    }
  }
  return agreement;
}

void ExpectAgreement(const Agreement& a) {
  EXPECT_GT(a.hits, a.rays / 20);
  // Ties between different faces at exactly the same distance happen only on shared edges.
  EXPECT_LE(a.tiesTaken, a.hits / 100 + 1);
}

// ---- Structure ----

TEST(MeshOctree, FacesCarryTheirFrameAndInverse) {
  Mesh mesh;
  mesh.AddTriangle({1, 2, 3}, {3, 2, 3}, {1, 6, 3});
  Octree octree({&mesh});
  ASSERT_EQ(octree.status, kStatusOk);
  const T_MeshOctreeMesh& m = octree.tree.meshes[0];
  ASSERT_EQ(m.valid[0], 1);
  const T_Matrix4x4d& f = m.frames[0];
  EXPECT_EQ(f.m00, 2);
  EXPECT_EQ(f.m11, 4);
  EXPECT_EQ(f.m22, 1);  // unit normal (0, 0, 1)
  EXPECT_EQ(f.m30, 1);
  EXPECT_EQ(f.m31, 2);
  EXPECT_EQ(f.m32, 3);
  EXPECT_EQ(f.m33, 1);
  T_Matrix4x4d expected;
  Matrix4x4d_Inverse(&expected, nullptr, &f);
  EXPECT_EQ(std::memcmp(&expected, MeshOctree_InverseFrame(&octree.tree, 0, 0), sizeof expected), 0);
  // The inverse frame's last column is (0, 0, 0, m33) for every face that can be hit, so the
  // ray cast may take w = m33 for any finite origin.
  Random rnd(14);
  Mesh soup = RandomSoup(rnd, 2000, -1000, 1000, 300);
  Octree many({&soup});
  for (uint32_t f = 0; f < many.tree.meshes[0].faceCount; ++f) {
    const T_Matrix4x4d& inverse = *MeshOctree_InverseFrame(&many.tree, 0, static_cast<int32_t>(f));
    ASSERT_TRUE(inverse.m03 == 0 && inverse.m13 == 0 && inverse.m23 == 0 && inverse.m33 != 0) << f;
  }
  // A point 0.5 above the face's corner 2 has face coordinates (0, 1, 0.5).
  T_Vector3d p{1, 6, 3.5};
  Vector3d_TransformCoord(&p, &p, MeshOctree_InverseFrame(&octree.tree, 0, 0));
  EXPECT_DOUBLE_EQ(p.x, 0);
  EXPECT_DOUBLE_EQ(p.y, 1);
  EXPECT_DOUBLE_EQ(p.z, 0.5);
}

TEST(MeshOctree, InvalidFacesAreNeverListedAndNaNVerticesDoNotPoisonTheCube) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Mesh mesh;
  mesh.AddTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});  // 0 valid
  mesh.AddTriangle({0, 0, 1}, {1, 1, 1}, {2, 2, 1});  // 1 collinear
  mesh.AddTriangle({0, 0, 2}, {0, 0, 2}, {1, 0, 2});  // 2 two corners equal
  mesh.AddTriangle({0, 0, 3}, {1, 0, 3}, {0, 1, 3});  // 3 NaN corner, below
  mesh.positions.back().x = nan;
  mesh.AddTriangle({0, 0, 4}, {1, 0, 4}, {0, 1, 4});  // 4 infinite corner, below
  mesh.positions.back().y = inf;
  mesh.AddFace(0, 1, 20);                                   // 5 index out of range
  mesh.AddFace(0, 1, 0xFFFFFFFFu);                          // 6 index far out of range
  mesh.AddTriangle({0, 0, 1.5}, {2, 0, 1.5}, {0, 2, 1.5});  // 7 valid
  Octree octree({&mesh});
  ASSERT_EQ(octree.status, kStatusOk);
  const T_MeshOctreeMesh& m = octree.tree.meshes[0];
  const uint8_t expected[] = {1, 0, 0, 0, 0, 0, 0, 1};
  for (int f = 0; f < 8; ++f) {
    EXPECT_EQ(m.valid[f], expected[f]) << f;
    if (!expected[f]) {
      T_Matrix4x4d identity;
      Matrix4x4d_Identity(&identity);
      EXPECT_EQ(std::memcmp(&identity, MeshOctree_InverseFrame(&octree.tree, 0, f), sizeof identity), 0) << f;
    }
  }
  // The cube spans the finite vertices only: x and y from 0 to 2, z from 0 to 4; edge 4.
  EXPECT_DOUBLE_EQ(octree.tree.cubeMin.x, -0.2);
  EXPECT_DOUBLE_EQ(octree.tree.cubeMin.z, -0.2);
  EXPECT_DOUBLE_EQ(octree.tree.cubeSize.x, 4.4);
  const auto* root = static_cast<const T_MeshOctreeNode*>(SubdivTree3D_GetData(octree.tree.root));
  ASSERT_EQ(root->triCount, 2);
  EXPECT_EQ(root->tris[0].face, 0);
  EXPECT_EQ(root->tris[1].face, 7);
  // Rays still find the valid faces; none finds an invalid one.
  EXPECT_EQ(Cast(octree.tree, MakeRay({0.2, 0.2, 10}, {0, 0, -1})).face, 7);
  EXPECT_EQ(Cast(octree.tree, MakeRay({0.2, 0.2, 1.2}, {0, 0, -1})).face, 0);
  EXPECT_EQ(Cast(octree.tree, MakeRay({0.2, 0.2, 3.5}, {0, 0, 1})).face, -1);
}

TEST(MeshOctree, BuildTreeIsFreedUnlessKeptAndCastsAreTheSame) {
  Random rnd(16);
  Mesh soup = RandomSoup(rnd, 3000, 0, 10, 1.0);
  Mesh sphere = Sphere(12, 16, 2.0, {5, 5, 5});
  Octree kept({&soup, &sphere});
  Octree lean({&soup, &sphere}, kMeshOctreeRenderPasses, 0);
  ASSERT_EQ(lean.status, kStatusOk);
  // Only the root stays, with its box and count.
  EXPECT_EQ(SubdivTree3D_GetChildMask(lean.tree.root), 0);
  const auto* root = static_cast<const T_MeshOctreeNode*>(SubdivTree3D_GetData(lean.tree.root));
  EXPECT_EQ(root->tris, nullptr);
  EXPECT_EQ(root->children, nullptr);
  EXPECT_EQ(root->triCount, static_cast<int32_t>(soup.faces.size() / 3 + sphere.faces.size() / 3));
  const T_Vector3d *lo, *hi, *keptLo, *keptHi;
  MeshOctree_GetNodeBounds(lean.tree.root, &lo, &hi);
  MeshOctree_GetNodeBounds(kept.tree.root, &keptLo, &keptHi);
  EXPECT_EQ(std::memcmp(lo, keptLo, sizeof *lo), 0);
  EXPECT_EQ(std::memcmp(hi, keptHi, sizeof *hi), 0);
  for (int32_t m = 0; m < 2; ++m) {
    for (uint32_t f = 0; f < lean.tree.meshes[m].faceCount; ++f) {
      ASSERT_EQ(
          std::memcmp(MeshOctree_InverseFrame(&lean.tree, m, static_cast<int32_t>(f)),
                      MeshOctree_InverseFrame(&kept.tree, m, static_cast<int32_t>(f)), sizeof(T_Matrix4x4d)),
          0);
    }
  }
  Agreement agreement;
  for (int i = 0; i < 1000 && !HasFatalFailure(); ++i) {
    const T_Ray3d ray = MakeRay(rnd.Point(-1, 11), rnd.Direction());
    ASSERT_TRUE(Cast(lean.tree, ray) == Cast(kept.tree, ray));
    Compare(kept.tree, ray, &agreement);
  }
  EXPECT_GT(agreement.hits, 300);
  // Out of range, the identity.
  T_Matrix4x4d identity;
  Matrix4x4d_Identity(&identity);
  for (const auto& [m, f] : {std::pair{-1, 0}, std::pair{2, 0}, std::pair{0, -1}, std::pair{0, 3000}}) {
    EXPECT_EQ(std::memcmp(MeshOctree_InverseFrame(&lean.tree, m, f), &identity, sizeof identity), 0);
  }
}

TEST(MeshOctree, RootCubeAndNodeBoxes) {
  Mesh mesh;
  mesh.AddTriangle({0, 0, 0}, {1, 2, 0}, {0, 2, 0.5});
  Octree octree({&mesh});
  // Extents 1, 2, 0.5: a cube of edge 2 pushed out by 0.1 on every side.
  EXPECT_DOUBLE_EQ(octree.tree.cubeMin.x, -0.1);
  EXPECT_DOUBLE_EQ(octree.tree.cubeMin.y, -0.1);
  EXPECT_DOUBLE_EQ(octree.tree.cubeMin.z, -0.1);
  EXPECT_DOUBLE_EQ(octree.tree.cubeSize.y, 2.2);
  const T_Vector3d *lo, *hi;
  MeshOctree_GetNodeBounds(octree.tree.root, &lo, &hi);
  // Grown by 0.0005 / 2 of the edge on each side.
  EXPECT_DOUBLE_EQ(lo->x, -0.1 - 2.2 * 0.00025);
  EXPECT_DOUBLE_EQ(hi->z, 2.1 + 2.2 * 0.00025);
  const auto* record = static_cast<const T_MeshOctreeNode*>(SubdivTree3D_GetData(octree.tree.root));
  EXPECT_DOUBLE_EQ(record->edge, 2.2 * 1.0005);
  EXPECT_DOUBLE_EQ(record->radius, record->edge * 0.8660254037844386);
  EXPECT_DOUBLE_EQ(record->boxCentre.y, 1.0);
}

TEST(MeshOctree, SmallMeshesKeepARootLeaf) {
  for (int count : {1, 8}) {
    Random rnd(7);
    Mesh mesh = RandomSoup(rnd, count, 0, 1, 0.5);
    Octree octree({&mesh}, 20);
    EXPECT_EQ(SubdivTree3D_GetChildMask(octree.tree.root), 0) << count;
  }
  Random rnd(7);
  Mesh nine = RandomSoup(rnd, 9, 0, 1, 0.5);
  Octree octree({&nine}, 1);
  EXPECT_EQ(SubdivTree3D_GetChildMask(octree.tree.root), 255);
}

// Every leaf lists, in the parent's order, exactly the faces overlapping its box; split nodes
// keep their count but no list; only leaves at the last pass's level may hold more than eight.
void CheckNode(const T_MeshOctree& tree, const void* node, const std::vector<T_MeshOctreeFaceRef>& parentList,
               int passes) {
  const auto* record = static_cast<const T_MeshOctreeNode*>(SubdivTree3D_GetData(node));
  std::vector<T_MeshOctreeFaceRef> expected;
  for (const T_MeshOctreeFaceRef& ref : parentList) {
    const T_MeshOctreeMesh& mesh = tree.meshes[ref.mesh];
    T_Vector3d v[3];
    for (int k = 0; k < 3; ++k) Vector3d_FromVector3f(&v[k], &mesh.positions[mesh.faces[3 * ref.face + k]]);
    if (Triangle3d_OverlapsBox(&record->boxMin, &record->boxMax, &v[0], &v[1], &v[2]))
      expected.push_back(ref);
  }
  ASSERT_EQ(record->triCount, static_cast<int32_t>(expected.size()));
  if (SubdivTree3D_GetChildMask(node) == 0) {
    EXPECT_EQ(record->children, nullptr);
    EXPECT_TRUE(record->triCount <= 8 || SubdivTree3D_GetLevel(node) == passes);
    for (int32_t j = 0; j < record->triCount; ++j) {
      ASSERT_EQ(record->tris[j].mesh, expected[j].mesh);
      ASSERT_EQ(record->tris[j].face, expected[j].face);
    }
    return;
  }
  EXPECT_EQ(record->tris, nullptr);
  EXPECT_GT(record->triCount, 8);
  // The split node links to its children's records, one block in child order.
  for (unsigned i = 0; i < 8; ++i) {
    ASSERT_EQ(SubdivTree3D_GetData(SubdivTree3D_GetChild(node, i)), &record->children[i]);
  }
  for (unsigned i = 0; i < 8; ++i) CheckNode(tree, SubdivTree3D_GetChild(node, i), expected, passes);
}

TEST(MeshOctree, LeavesListExactlyTheOverlappingFaces) {
  Random rnd(11);
  // Large enough that the build spreads its passes over several threads.
  Mesh soup = RandomSoup(rnd, 6000, 0, 4, 0.3);
  Mesh sphere = Sphere(12, 16, 1.5, {2, 2, 2});
  for (int passes : {0, 3, 15}) {
    Octree octree({&soup, &sphere}, passes);
    ASSERT_EQ(octree.status, kStatusOk);
    const auto* root = static_cast<const T_MeshOctreeNode*>(SubdivTree3D_GetData(octree.tree.root));
    std::vector<T_MeshOctreeFaceRef> all;
    for (int32_t m = 0; m < 2; ++m) {
      for (uint32_t f = 0; f < octree.tree.meshes[m].faceCount; ++f)
        all.push_back({m, static_cast<int32_t>(f)});
    }
    ASSERT_EQ(root->triCount, static_cast<int32_t>(all.size()));
    CheckNode(octree.tree, octree.tree.root, all, passes);
  }
}

// ---- Ray casts against the oracle ----

TEST(MeshOctreeRaycast, RandomSoupsAgreeWithTheOracle) {
  Random rnd(1);
  for (int scene = 0; scene < 3; ++scene) {
    Mesh a = RandomSoup(rnd, 900, 0, 10, 2.0);
    Mesh b = RandomSoup(rnd, 300, 3, 7, 0.3);
    Octree octree({&a, &b});
    ASSERT_EQ(octree.status, kStatusOk);
    const Agreement agreement = CompareMany(octree.tree, rnd, 700, 0, 10);
    ExpectAgreement(agreement);
  }
}

TEST(MeshOctreeRaycast, SphereFromOutsideAndInside) {
  Random rnd(2);
  Mesh sphere = Sphere(24, 32, 3.0, {1, -2, 0.5});
  Octree octree({&sphere});
  const Agreement agreement = CompareMany(octree.tree, rnd, 1500, -2.5, 4.5);
  ExpectAgreement(agreement);
  // From the centre every direction hits the sphere at about its radius.
  for (int i = 0; i < 200; ++i) {
    const Hit hit = Cast(octree.tree, MakeRay({1, -2, 0.5}, rnd.Direction()));
    ASSERT_GE(hit.face, 0);
    EXPECT_NEAR(hit.distance, 3.0, 0.05);
  }
}

TEST(MeshOctreeRaycast, ManyMeshesWithEmptyOnesBetween) {
  // Faces are numbered across all meshes in the builds; empty meshes must not shift them.
  Random rnd(17);
  std::vector<Mesh> meshes(40);
  std::vector<const Mesh*> pointers;
  for (size_t m = 0; m < meshes.size(); ++m) {
    if (m % 3 != 1) meshes[m] = RandomSoup(rnd, rnd.Int(1, 60), 0, 6, 0.8);
    pointers.push_back(&meshes[m]);
  }
  Octree octree(pointers);
  ASSERT_EQ(octree.status, kStatusOk);
  ExpectAgreement(CompareMany(octree.tree, rnd, 400, 0, 6));
}

TEST(MeshOctreeRaycast, ShallowTreesWithCrowdedLeavesAgree) {
  // Few passes leave leaves of many faces (long lists beside short ones in one node), none
  // leaves the root a leaf.
  Random rnd(13);
  Mesh dense = RandomSoup(rnd, 700, 0, 4, 0.8);
  Mesh sparse = RandomSoup(rnd, 40, -3, 7, 0.5);
  for (int passes : {0, 1, 2, 3}) {
    Octree octree({&dense, &sparse}, passes);
    ASSERT_EQ(octree.status, kStatusOk);
    const Agreement agreement = CompareMany(octree.tree, rnd, 300, -1, 5);
    ExpectAgreement(agreement);
  }
}

TEST(MeshOctreeRaycast, TrianglesMeetingAtTheCubeCentre) {
  // A fan of triangles round the point where all eight children of the root meet, in three
  // planes through it, so that every child holds a share of them.
  Mesh fan;
  const T_Vector3d c{0, 0, 0};
  for (int plane = 0; plane < 3; ++plane) {
    for (int j = 0; j < 12; ++j) {
      const double a0 = 2 * M_PI * j / 12, a1 = 2 * M_PI * (j + 1) / 12;
      T_Vector3d p0{0, 0, 0}, p1{0, 0, 0};
      double* q0 = &p0.x;
      double* q1 = &p1.x;
      q0[plane] = std::cos(a0);
      q0[(plane + 1) % 3] = std::sin(a0);
      q1[plane] = std::cos(a1);
      q1[(plane + 1) % 3] = std::sin(a1);
      fan.AddTriangle(c, p0, p1);
    }
  }
  // More passes than a render's split the cells round the centre deeper than the levels whose
  // cell boxes the casts keep ready: the deeper ones are worked out during the cast.
  for (const int passes : {kMeshOctreeRenderPasses, 22}) {
    SCOPED_TRACE(passes);
    Octree octree({&fan}, passes);
    ASSERT_NE(SubdivTree3D_GetChildMask(octree.tree.root), 0);
    Random rnd(3);
    Agreement agreement;
    for (int i = 0; i < 1500 && !HasFatalFailure(); ++i) {
      // Aimed at points within a hair of the centre, from everywhere.
      const T_Vector3d o = rnd.Point(-3, 3);
      T_Vector3d target = rnd.Point(-1e-3, 1e-3), d;
      if (i % 3 == 0) target = {0, 0, 0};
      if (i % 3 == 1) target = rnd.Point(-1e-6, 1e-6);
      Compare(octree.tree, MakeRay(o, *Vector3d_Subtract(&d, &target, &o)), &agreement);
    }
    EXPECT_GT(agreement.hits, 1000);
  }
}

TEST(MeshOctreeRaycast, CoplanarDuplicatesGiveTheFirstFace) {
  Random rnd(4);
  Mesh a = RandomSoup(rnd, 200, 0, 5, 1.0);
  // Mesh b holds a's triangles twice; its copy of face f is face 2f and 2f + 1.
  Mesh b;
  for (size_t f = 0; f < a.faces.size() / 3; ++f) {
    T_Vector3d v[3];
    for (int k = 0; k < 3; ++k) Vector3d_FromVector3f(&v[k], &a.positions[a.faces[3 * f + k]]);
    b.AddTriangle(v[0], v[1], v[2]);
    b.AddTriangle(v[0], v[1], v[2]);
  }
  Octree octree({&a, &b});
  Agreement agreement;
  int hits = 0;
  for (int i = 0; i < 800 && !HasFatalFailure(); ++i) {
    const T_Ray3d ray = MakeRay(rnd.Point(-2, 7), rnd.Direction());
    Compare(octree.tree, ray, &agreement);
    const Hit hit = Cast(octree.tree, ray);
    if (hit.face < 0) continue;
    ++hits;
    // The first of the coincident faces wins: mesh 0; ignoring it, mesh 1's first copy.
    EXPECT_EQ(hit.mesh, 0);
    const Hit second = Cast(octree.tree, ray, hit.mesh, hit.face);
    EXPECT_EQ(second.mesh, 1);
    EXPECT_EQ(second.face, 2 * hit.face);
    EXPECT_EQ(second.distance, hit.distance);
  }
  EXPECT_GT(hits, 50);
  ExpectAgreement(agreement);
}

TEST(MeshOctreeRaycast, AxisAlignedRaysOnCellBoundaries) {
  // A grid of unit squares in the plane z = 0 and walls x = 0, 1, .. 4: cell planes of the
  // octree fall on triangle edges, and rays run along them.
  Mesh grid;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      grid.AddTriangle({double(i), double(j), 0}, {i + 1.0, double(j), 0}, {i + 1.0, j + 1.0, 0});
      grid.AddTriangle({double(i), double(j), 0}, {i + 1.0, j + 1.0, 0}, {double(i), j + 1.0, 0});
      grid.AddTriangle({double(i), double(j), 0.5}, {double(i), j + 1.0, 0.5}, {double(i), j + 1.0, 4});
    }
  }
  Octree octree({&grid});
  Random rnd(5);
  Agreement agreement;
  for (int i = 0; i < 2000 && !HasFatalFailure(); ++i) {
    // Origins on quarter-unit lattice points: on grid lines, cell planes and face planes.
    T_Vector3d o{rnd.Int(-4, 20) * 0.25, rnd.Int(-4, 20) * 0.25, rnd.Int(-4, 20) * 0.25};
    Compare(octree.tree, MakeRay(o, rnd.AxisDirection()), &agreement);
  }
  EXPECT_GT(agreement.hits, 150);
  ExpectAgreement(agreement);
}

TEST(MeshOctreeRaycast, BuildTakesTheWidestFaceTestTheProcessorRuns) {
  Random rnd(15);
  Mesh soup = RandomSoup(rnd, 50, 0, 1, 0.3);
  Octree octree({&soup});
  const int32_t built = MeshOctree_GetKernel(&octree.tree);
  for (int32_t kernel = kMeshOctreeKernelScalar; kernel <= kMeshOctreeKernelAvx512; ++kernel) {
    EXPECT_EQ(MeshOctree_SetKernel(&octree.tree, kernel), kernel <= built) << kernel;
  }
  EXPECT_FALSE(MeshOctree_SetKernel(&octree.tree, -1));
  EXPECT_FALSE(MeshOctree_SetKernel(&octree.tree, kMeshOctreeKernelAvx512 + 1));
  T_MeshOctree empty{};
  EXPECT_FALSE(MeshOctree_SetKernel(&empty, kMeshOctreeKernelScalar));
#if defined(__x86_64__)
  __builtin_cpu_init();
  EXPECT_EQ(built >= kMeshOctreeKernelAvx2, __builtin_cpu_supports("avx2") != 0);
#endif
}

TEST(MeshOctreeRaycast, ConcurrentCastsAgree) {
  Random rnd(6);
  Mesh soup = RandomSoup(rnd, 2000, 0, 10, 1.0);
  Octree octree({&soup});
  std::vector<T_Ray3d> rays;
  for (int i = 0; i < 2000; ++i) rays.push_back(MakeRay(rnd.Point(0, 10), rnd.Direction()));
  std::vector<Hit> serial;
  for (const T_Ray3d& r : rays) serial.push_back(Cast(octree.tree, r));
  std::vector<Hit> parallel(rays.size());
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      for (size_t i = t; i < rays.size(); i += 4) parallel[i] = CastAsBuilt(octree.tree, rays[i]);
    });
  }
  for (std::thread& w : workers) w.join();
  EXPECT_TRUE(serial == parallel);
}

// ---- Edge cases ----

TEST(MeshOctreeRaycast, ShadowRayLeavingAFaceFindsTheBlockerBehindIt) {
  // The ray leaves face 0 at a grazing angle into it (as when a shading normal leans away from
  // the geometric one), so face 0 is the leaf's nearest hit; face 1, below, blocks the light.
  for (int extra : {0, 40}) {
    Mesh mesh;
    mesh.AddTriangle({-5, -5, 0}, {5, -5, 0}, {-5, 5, 0});
    mesh.AddTriangle({-5, -5, -0.125}, {5, -5, -0.125}, {-5, 5, -0.125});
    Random rnd(8);
    for (int i = 0; i < extra; ++i) {
      // Far away clutter, so that the tree splits and both faces share a deep leaf.
      T_Vector3d a = rnd.Point(20, 30), b = a, c = a;
      b.x += 0.5;
      c.y += 0.5;
      mesh.AddTriangle(a, b, c);
    }
    Octree octree({&mesh});
    EXPECT_EQ(SubdivTree3D_GetChildMask(octree.tree.root) != 0, extra > 0);
    const T_Ray3d ray = MakeRay({-2, -2, 1e-4}, {1, 0, -0.05});
    ASSERT_EQ(Cast(octree.tree, ray).face, 0);
    const Hit shadow = Cast(octree.tree, ray, 0, 0);
    EXPECT_EQ(shadow.mesh, 0) << extra;
    EXPECT_EQ(shadow.face, 1) << extra;
    EXPECT_NEAR(shadow.point.z, -0.125, 1e-12);
  }
}

TEST(MeshOctreeRaycast, NearHitsAndGrazingRaysAreIgnored) {
  Mesh mesh;
  mesh.AddTriangle({0, 0, 0}, {4, 0, 0}, {0, 4, 0});
  mesh.AddTriangle({0, 0, 2}, {4, 0, 2}, {0, 4, 2});
  Octree octree({&mesh});
  // Starting on face 0 (distance 0): the next face up is found.
  EXPECT_EQ(Cast(octree.tree, MakeRay({1, 1, 0}, {0, 0, 1})).face, 1);
  // Just above the minimum distance it counts; just below it does not.
  EXPECT_EQ(Cast(octree.tree, MakeRay({1, 1, 0.00102}, {0, 0, -1})).face, 0);
  EXPECT_EQ(Cast(octree.tree, MakeRay({1, 1, 0.00100}, {0, 0, -1})).face, -1);
  // Parallel within 1e-7 in face coordinates: a miss, even from within the plane.
  EXPECT_EQ(Cast(octree.tree, MakeRay({-1, 1, 0.5e-7}, {1, 0, -0.5e-8})).face, -1);
  EXPECT_EQ(Cast(octree.tree, MakeRay({-1, 1, 0}, {1, 0, 0})).face, -1);
  // Leading away from the plane.
  EXPECT_EQ(Cast(octree.tree, MakeRay({1, 1, 3}, {0, 0, 1})).face, -1);
  // Back faces are hit like front faces.
  const Hit below = Cast(octree.tree, MakeRay({1, 1, -1}, {0, 0, 1}));
  EXPECT_EQ(below.face, 0);
  EXPECT_DOUBLE_EQ(below.distance, 1.0);
}

TEST(MeshOctreeRaycast, OutputsAndNormalising) {
  Mesh mesh;
  mesh.AddTriangle({0, 0, 0}, {4, 0, 0}, {0, 4, 0});
  Octree octree({&mesh});
  T_Ray3d ray{{1, 1, 5}, {0, 0, -3}};
  T_Vector2i pair;
  T_Vector3d point{7, 7, 7};
  double distance = 7;
  MeshOctree_Raycast(&pair, &octree.tree, nullptr, nullptr, &ray, -1, -1, 0, 0, 0);
  EXPECT_EQ(pair.x, 0);
  EXPECT_EQ(pair.y, 0);
  // The distance is Euclidean whatever the direction's length.
  MeshOctree_Raycast(&pair, &octree.tree, &point, &distance, &ray, -1, -1, 0, 1, 0);
  EXPECT_EQ(distance, 5.0);
  EXPECT_EQ(point.z, 0.0);
  // A miss leaves the outputs alone.
  ray.origin.x = 10;
  point = {7, 7, 7};
  distance = 7;
  MeshOctree_Raycast(&pair, &octree.tree, &point, &distance, &ray, -1, -1, 0, 0, 1);
  EXPECT_EQ(pair.x, -1);
  EXPECT_EQ(pair.y, -1);
  EXPECT_EQ(distance, 7);
  EXPECT_EQ(point.x, 7);
  // A very short direction fails the parallel test unless normalised.
  ray = {{1, 1, 5}, {0, 0, -1e-8}};
  MeshOctree_Raycast(&pair, &octree.tree, nullptr, nullptr, &ray, -1, -1, 0, 0, 0);
  EXPECT_EQ(pair.y, -1);
  MeshOctree_Raycast(&pair, &octree.tree, nullptr, &distance, &ray, -1, -1, 0, 0, 1);
  EXPECT_EQ(pair.y, 0);
  EXPECT_EQ(distance, 5.0);
}

TEST(MeshOctreeRaycast, LevelLimitStopsAtDeepSplitNodes) {
  Random rnd(9);
  Mesh soup = RandomSoup(rnd, 3000, 0, 1, 0.05);
  Octree octree({&soup}, 4);
  int limited = 0, hits = 0;
  for (int i = 0; i < 300; ++i) {
    const T_Vector3d o = rnd.Point(-1, 2), target = rnd.Point(0, 1);
    T_Vector3d d;
    const T_Ray3d ray = MakeRay(o, *Vector3d_Subtract(&d, &target, &o));
    T_Vector2i all, shallow, deep;
    MeshOctree_Raycast(&all, &octree.tree, nullptr, nullptr, &ray, -1, -1, 0, 0, 0);
    MeshOctree_Raycast(&shallow, &octree.tree, nullptr, nullptr, &ray, -1, -1, 1, 0, 0);
    MeshOctree_Raycast(&deep, &octree.tree, nullptr, nullptr, &ray, -1, -1, 15, 0, 0);
    EXPECT_EQ(deep.y, all.y);
    hits += all.y >= 0;
    limited += shallow.y >= 0;
  }
  EXPECT_GT(hits, 50);
  // Every child of the root is split, so limit 1 finds nothing.
  EXPECT_EQ(limited, 0);
}

TEST(MeshOctree, EmptyAndRefusedOctreesMissEveryRay) {
  const T_Ray3d ray = MakeRay({0, 0, -5}, {0, 0, 1});
  T_Vector2i pair;
  // No mesh at all.
  {
    Octree octree({});
    EXPECT_EQ(octree.status, kStatusOk);
    EXPECT_EQ(octree.tree.root, nullptr);
    MeshOctree_Raycast(&pair, &octree.tree, nullptr, nullptr, &ray, -1, -1, 0, 0, 0);
    EXPECT_EQ(pair.x, -1);
  }
  // Meshes without a valid face (all NaN, or no faces at all).
  {
    Mesh nans, empty;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < 3; ++i) nans.positions.push_back({nan, nan, nan});
    nans.AddFace(0, 1, 2);
    Octree octree({&nans, &empty});
    EXPECT_EQ(octree.status, kStatusOk);
    MeshOctree_Raycast(&pair, &octree.tree, nullptr, nullptr, &ray, -1, -1, 0, 0, 1);
    EXPECT_EQ(pair.y, -1);
  }
  // Refused inputs leave an empty octree that may still be cast into and freed.
  T_MeshOctree tree;
  EXPECT_EQ(MeshOctree_Build(nullptr, nullptr, 0, 15), kStatusInvalid);
  EXPECT_EQ(MeshOctree_Build(&tree, nullptr, 2, 15), kStatusInvalid);
  MeshOctree_Raycast(&pair, &tree, nullptr, nullptr, &ray, -1, -1, 0, 0, 0);
  EXPECT_EQ(pair.x, -1);
  MeshOctree_Free(&tree);
  const T_MeshOctreeInput broken{nullptr, nullptr, 3, 1};
  EXPECT_EQ(MeshOctree_Build(&tree, &broken, 1, 15), kStatusInvalid);
  EXPECT_EQ(MeshOctree_Build(&tree, &broken, -1, 15), kStatusInvalid);
  MeshOctree_Free(&tree);
  MeshOctree_Free(nullptr);
  MeshOctree_Raycast(&pair, nullptr, nullptr, nullptr, &ray, -1, -1, 0, 0, 0);
  EXPECT_EQ(pair.x, -1);
}

TEST(MeshOctreeRaycast, HostileRaysAndHugeCoordinates) {
  Mesh mesh;
  mesh.AddTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  // A face spanning the float range: the cube stays finite and small faces are still found.
  mesh.AddTriangle({-3e38, -3e38, 5}, {3e38, -3e38, 5}, {-3e38, 3e38, 5});
  Random rnd(12);
  Mesh soup = RandomSoup(rnd, 50, 0, 1, 0.2);
  Octree octree({&mesh, &soup});
  ASSERT_EQ(octree.status, kStatusOk);
  EXPECT_TRUE(std::isfinite(octree.tree.cubeSize.x));
  EXPECT_EQ(BruteForce(octree.tree, MakeRay({0.2, 0.2, -1}, {0, 0, 1})).face, 0);
  EXPECT_EQ(Cast(octree.tree, MakeRay({0.2, 0.2, -1}, {0, 0, 1})).face, 0);
  EXPECT_EQ(Cast(octree.tree, MakeRay({0.2, 0.2, 4}, {0, 0, 1})).face, 1);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const T_Ray3d hostile[] = {{{nan, 0, 0}, {0, 0, 1}},      {{0.2, 0.2, -1}, {nan, 0, 1}},
                             {{0.2, 0.2, -1}, {0, 0, 0}},   {{inf, 0.2, -1}, {-1, 0, 0}},
                             {{0.2, 0.2, -inf}, {0, 0, 1}}, {{0.2, 0.2, -1}, {0, 0, inf}}};
  for (const T_Ray3d& ray : hostile) {
    for (int normalize : {0, 1}) {
      T_Vector2i pair;
      MeshOctree_Raycast(&pair, &octree.tree, nullptr, nullptr, &ray, -1, -1, 0, 0, normalize);
      EXPECT_EQ(pair.y, -1);
    }
  }
}

TEST(MeshOctreeRaycast, TriangleTestMatchesTheFreshlyInvertedFrame) {
  Random rnd(10);
  int hits = 0;
  for (int i = 0; i < 20000; ++i) {
    T_Vector3d v[3] = {rnd.Point(-1, 1), rnd.Point(-1, 1), rnd.Point(-1, 1)};
    Mesh mesh;
    mesh.AddTriangle(v[0], v[1], v[2]);
    // The octree's frames come from float positions; the literal test reads the same floats.
    T_MeshOctreeMesh m{};
    m.positions = mesh.positions.data();
    m.faces = mesh.faces.data();
    T_MeshOctree tree{};
    tree.meshes = &m;
    tree.meshCount = 1;
    T_Vector3d w[3];
    for (int k = 0; k < 3; ++k) Vector3d_FromVector3f(&w[k], &mesh.positions[k]);
    T_Matrix4x4d frame = Literal::Frame(w[0], w[1], w[2]), inverse;
    Matrix4x4d_Inverse(&inverse, nullptr, &frame);
    // Half aimed at a point of the face, half anywhere; half of unit length, half not.
    T_Vector3d o = rnd.Point(-2, 2), d = rnd.Point(-1, 1);
    if (i % 2) {
      const double a = rnd.Uniform(0, 1), b = rnd.Uniform(0, 1 - a);
      T_Vector3d target = w[0], e1, e2;
      Vector3d_AddScaled(&target, &target, Vector3d_Subtract(&e1, &w[1], &w[0]), a);
      Vector3d_AddScaled(&target, &target, Vector3d_Subtract(&e2, &w[2], &w[0]), b);
      Vector3d_Subtract(&d, &target, &o);
    }
    const T_Ray3d ray = i % 4 < 2 ? MakeRay(o, d) : T_Ray3d{o, d};
    Literal literal{tree, ray, -1, -1};
    double d1 = -1, d2 = -1;
    T_Vector3d p1{}, p2{};
    const bool want = literal.Triangle(0, 0, &d1, &p1);
    const bool got = MeshOctree_IntersectTriangle(&d2, &p2, &ray, &frame, &inverse) != 0;
    ASSERT_EQ(got, want) << i;
    if (!got) continue;
    ++hits;
    ASSERT_EQ(d1, d2) << i;
    ASSERT_EQ(std::memcmp(&p1, &p2, sizeof p1), 0) << i;
  }
  EXPECT_GT(hits, 1000);
}

// ---- Memory running out ----

// The octree's allocations fail as asked while this lives.
class AllocFailures {
 public:
  AllocFailures(int64_t skip, int64_t count) { MeshOctree_SetDebugAllocFailures(skip, count); }
  ~AllocFailures() { MeshOctree_SetDebugAllocFailures(-1, 0); }
  // Ends the failures; the allocations counted meanwhile.
  int64_t End() { return MeshOctree_SetDebugAllocFailures(-1, 0); }
};

// Memory that runs out anywhere in a build either fails it (the render then fails) or leaves
// an octree whose every face keeps its inverse frame and whose casts find what the complete
// octree's faces give: never an octree that quietly misses faces. Each allocation in turn
// fails alone, or with every one after it.
TEST(MeshOctree, MemoryRunningOutFailsTheBuildOrChangesNoHit) {
  Random rnd(21);
  const Mesh soup = RandomSoup(rnd, 80, 0, 1, 0.3);
  const Mesh sphere = Sphere(6, 8, 0.3, {0.5, 0.5, 0.5});
  const std::vector<T_MeshOctreeInput> inputs = {soup.Input(), sphere.Input()};
  std::vector<T_Ray3d> rays;
  for (int i = 0; i < 64; ++i) {
    const T_Vector3d o = rnd.Point(-1, 2), target = rnd.Point(0, 1);
    T_Vector3d d;
    rays.push_back(MakeRay(o, *Vector3d_Subtract(&d, &target, &o)));
  }
  T_MeshOctree complete;
  ASSERT_EQ(MeshOctree_Build(&complete, inputs.data(), 2, kMeshOctreeRenderPasses, 1), kStatusOk);
  std::vector<Hit> want;
  for (const T_Ray3d& ray : rays) want.push_back(BruteForce(complete, ray));

  for (const uint32_t flags : {0u, kMeshOctreeKeepBuildTree}) {
    for (const int64_t failing : {int64_t{1}, INT64_MAX}) {
      int failed = 0, kept = 0, shallow = 0;
      for (int64_t skip = 0;; ++skip) {
        SCOPED_TRACE(testing::Message() << "flags " << flags << ", " << failing << " failing after " << skip);
        AllocFailures failures(skip, failing);
        T_MeshOctree tree;
        const T_EngineStatus status =
            MeshOctree_Build(&tree, inputs.data(), 2, kMeshOctreeRenderPasses, 1, flags);
        const int64_t allocations = failures.End();
        if (status == kMeshOctreeStatusNoMemory) {
          ++failed;
        } else {
          EXPECT_TRUE(status == kStatusOk || status == kMeshOctreeStatusShallow) << status;
          ++kept;
          shallow += status == kMeshOctreeStatusShallow;
          for (int32_t m = 0; m < 2; ++m) {
            for (int32_t f = 0; f < static_cast<int32_t>(inputs[m].faceCount); ++f) {
              ASSERT_EQ(std::memcmp(MeshOctree_InverseFrame(&tree, m, f),
                                    MeshOctree_InverseFrame(&complete, m, f), sizeof(T_Matrix4x4d)),
                        0)
                  << "mesh " << m << ", face " << f;
            }
          }
          for (size_t r = 0; r < rays.size(); ++r) {
            const Hit got = CastAsBuilt(tree, rays[r]);
            ASSERT_EQ(got.face >= 0, want[r].face >= 0) << "ray " << r;
            if (got.face >= 0) {
              ASSERT_EQ(got.distance, want[r].distance) << "ray " << r;
            }
          }
        }
        MeshOctree_Free(&tree);
        if (allocations <= skip) break;  // nothing failed: every allocation has had its turn
      }
      // The sweep reached every outcome: in the pass-by-pass build, a leaf that could
      // not be split stays larger.
      EXPECT_GT(failed, 0);
      EXPECT_GT(kept, 0);
      if (flags == kMeshOctreeKeepBuildTree && failing == 1) {
        EXPECT_GT(shallow, 0);
      }
    }
  }
  MeshOctree_Free(&complete);
}

}  // namespace
