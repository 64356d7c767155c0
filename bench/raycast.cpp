// Mesh octree: build time and memory, and rays per second at 1 thread and at all hardware threads for
// primary, shadow and incoherent rays over generated meshes of 10 k, 100 k and 1 M triangles. Built with
// LUNEDRA_BENCH_EMBREE it also casts the same rays through Embree 3 and counts where the two disagree. Prints
// one figure a line; decides nothing.
//
// Usage: bench_raycast [--rays=262144] [--largest=1000000] [--smallest=10000] [--scene=all];
// --help lists the options.

#include <malloc.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_args.h"
#include "core/vector.h"
#include "render/mesh_octree.h"

#ifdef LUNEDRA_HAVE_EMBREE
#include <embree3/rtcore.h>
#endif

// ---- Counting allocations: casting must make none; and the heap's peak ----

extern "C" void* __libc_malloc(size_t);
// glibc's own entry points: the overrides below forward to them so they do not call themselves.
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);
extern "C" void __libc_free(void*);

namespace {
// Counts every allocation call (frees are not counted), the bytes in use and the high-water mark
// of those bytes. Relaxed order is enough because each figure is read only after the threads that
// changed it have joined.
std::atomic<long> g_allocations{0};
std::atomic<long> g_bytes{0};  // in use, by the blocks' usable sizes
std::atomic<long> g_peak{0};

void* Counted(void* p) {
  if (!p) return p;
  const long size = long(malloc_usable_size(p));
  const long now = g_bytes.fetch_add(size, std::memory_order_relaxed) + size;
  // Raises g_peak to `now` only if `now` is larger. A failed compare_exchange_weak reloads `peak`,
  // so the loop ends once another thread has stored a peak at least as large.
  for (long peak = g_peak.load(std::memory_order_relaxed);
       now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed);) {
  }
  return p;
}
void Uncounted(void* p) {
  if (p) g_bytes.fetch_sub(long(malloc_usable_size(p)), std::memory_order_relaxed);
}
}  // namespace

// Defining malloc and the others here replaces the C library's versions for the whole program, the
// octree and Embree included, so a cast that allocates shows up in g_allocations.
extern "C" void* malloc(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return Counted(__libc_malloc(size));
}
extern "C" void* calloc(size_t count, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return Counted(__libc_calloc(count, size));
}
extern "C" void* realloc(void* p, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // The old block's size is taken off first. If the C library keeps it (a null result for a
  // nonzero size), it is added back so g_bytes stays right. With size zero, a null result is not
  // re-counted.
  Uncounted(p);
  void* q = __libc_realloc(p, size);
  if (!q && size) Counted(p);  // the old block stays
  return Counted(q);
}
extern "C" void free(void* p) {
  Uncounted(p);
  __libc_free(p);
}
extern "C" int posix_memalign(void** out, size_t alignment, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  void* p = Counted(__libc_memalign(alignment, size));
  // On failure *out is left untouched and ENOMEM is returned, and the call still adds to
  // g_allocations.
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
extern "C" void* aligned_alloc(size_t alignment, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return Counted(__libc_memalign(alignment, size));
}
extern "C" void* memalign(size_t alignment, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return Counted(__libc_memalign(alignment, size));
}

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// ---- Scenes ----

struct Mesh {
  // Embree reads each float3 vertex as 16 bytes, so the last real vertex would be read 4 bytes
  // past the end without the spare slot.
  std::vector<T_Vector3f> positions;  // one spare element: Embree reads vertices as 16 bytes
  std::vector<uint32_t> faces;
  size_t VertexCount() const { return positions.size() - 1; }
  size_t FaceCount() const { return faces.size() / 3; }
  // Writes into the spare slot, appends a new spare and returns the index just written. From a
  // fresh Mesh (size 1), the first call fills positions[0], grows the vector to 2 and returns 0.
  uint32_t Vertex(double x, double y, double z) {
    positions.back() = {float(x), float(y), float(z)};
    positions.push_back({0, 0, 0});
    return uint32_t(positions.size() - 2);
  }
  Mesh() { positions.push_back({0, 0, 0}); }
};

struct Scene {
  std::string name;
  std::vector<Mesh> meshes;
  T_Vector3d eye, target, light;
};

// A UV sphere of about `triangles` faces (no degenerate faces at the poles).
Mesh Sphere(size_t triangles, double radius, const T_Vector3d& c) {
  // For triangles = 10000: segments = 100 and rings = 10000 / 200 + 1 = 51. Each of the 51 bands
  // gives 2 triangles per segment, less one per segment in the first and last bands, so 2 * 100 *
  // 51 - 200 = 10000 faces.
  const int segments = std::max(4, int(std::sqrt(triangles)));
  const int rings = std::max(2, int(triangles / (2 * segments)) + 1);
  Mesh mesh;
  for (int i = 0; i <= rings; ++i) {
    const double theta = M_PI * i / rings;
    for (int j = 0; j < segments; ++j) {
      const double phi = 2 * M_PI * j / segments;
      mesh.Vertex(c.x + radius * std::sin(theta) * std::cos(phi),
                  c.y + radius * std::sin(theta) * std::sin(phi), c.z + radius * std::cos(theta));
    }
  }
  for (int i = 0; i < rings; ++i) {
    for (int j = 0; j < segments; ++j) {
      const uint32_t a = i * segments + j, b = i * segments + (j + 1) % segments, cc = a + segments,
                     d = b + segments;
      // In band 0, a and b both lie on the north pole (theta = 0), so {a, b, d} would be
      // degenerate. In the last band, cc and d share the south pole, so {a, d, cc} is skipped
      // there.
      if (i > 0) mesh.faces.insert(mesh.faces.end(), {a, b, d});
      if (i < rings - 1) mesh.faces.insert(mesh.faces.end(), {a, d, cc});
    }
  }
  return mesh;
}

// The six walls of an axis-aligned box, two triangles each, facing inwards.
Mesh Room(double half) {
  Mesh mesh;
  // Bit 0 of v picks x, bit 1 picks y and bit 2 picks z, giving the 8 corners at plus or minus
  // `half`.
  for (int v = 0; v < 8; ++v) mesh.Vertex(v & 1 ? half : -half, v & 2 ? half : -half, v & 4 ? half : -half);
  const uint32_t quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  // Each quad becomes (q0, q1, q2) and (q0, q2, q3), 12 faces in all.
  for (const auto& q : quads) mesh.faces.insert(mesh.faces.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
  return mesh;
}

// Each triangle takes three vertices of its own. Vertex returns consecutive indices, so a + 1 and
// a + 2 are the other two.
Mesh Soup(size_t triangles, double extent, std::mt19937& rng) {
  std::uniform_real_distribution<double> pos(0, extent), off(-1, 1);
  // Edges up to about the mean spacing: a dense cloud of separate triangles.
  const double edge = 1.5 * extent / std::cbrt(double(triangles));
  Mesh mesh;
  for (size_t i = 0; i < triangles; ++i) {
    const double x = pos(rng), y = pos(rng), z = pos(rng);
    const uint32_t a = mesh.Vertex(x, y, z);
    mesh.Vertex(x + edge * off(rng), y + edge * off(rng), z + edge * off(rng));
    mesh.Vertex(x + edge * off(rng), y + edge * off(rng), z + edge * off(rng));
    mesh.faces.insert(mesh.faces.end(), {a, a + 1, a + 2});
  }
  return mesh;
}

std::vector<Scene> MakeScenes(size_t triangles, std::mt19937& rng) {
  std::vector<Scene> scenes;
  scenes.push_back({"sphere", {}, {6, -9, 4}, {0, 0, 0}, {10, -4, 12}});
  scenes.back().meshes.push_back(Sphere(triangles, 3.0, {0, 0, 0}));
  scenes.push_back({"object in room", {}, {3, -4.5, 2}, {0, 0, 0}, {20, -30, 40}});
  scenes.back().meshes.push_back(Room(50));
  // Less the room's 12 faces, so the scene's total stays at `triangles`.
  scenes.back().meshes.push_back(Sphere(triangles - 12, 1.0, {0, 0, 0}));
  scenes.push_back({"soup", {}, {-4, -6, 14}, {5, 5, 5}, {15, -5, 20}});
  // The soup consumes the shared generator, so its triangles depend on the draws made before it.
  scenes.back().meshes.push_back(Soup(triangles, 10.0, rng));
  return scenes;
}

// ---- Rays ----

struct Rays {
  // Parallel arrays with one entry per ray, read by index in the casting loops.
  std::vector<T_Ray3d> rays;
  std::vector<int32_t> ignoredMesh, ignoredFace;  // -1 when none
  std::vector<double> maxDistance;                // shadow rays: the light's distance
};

struct Results {
  // x is the mesh and y the face hit. A negative y means a miss, which is how ShadowRays and
  // Disagreements read it.
  std::vector<T_Vector2i> pairs;
  std::vector<double> distances;
  explicit Results(size_t n) : pairs(n), distances(n) {}
};

T_Ray3d UnitRay(const T_Vector3d& o, T_Vector3d d) {
  T_Ray3d r{o, d};
  Vector3d_Normalize(&r.direction, &d);
  return r;
}

// A square camera grid, walked in 8 x 8 tiles as a bucket renderer would.
Rays PrimaryRays(const Scene& scene, size_t count) {
  // The grid is side x side, so a non-square count yields fewer rays: 262144 gives 512 x 512
  // exactly, and 1000 gives 31 x 31 = 961.
  const int side = int(std::sqrt(double(count)));
  T_Vector3d forward, right, up, worldUp{0, 0, 1};
  Vector3d_Normalize(&forward, Vector3d_Subtract(&forward, &scene.target, &scene.eye));
  Vector3d_Normalize(&right, Vector3d_Cross(&right, &forward, &worldUp));
  Vector3d_Cross(&up, &right, &forward);
  Rays rays;
  // The 8 x 8 tiles are clipped at the grid's right and bottom edges by the min() bounds.
  for (int ty = 0; ty < side; ty += 8) {
    for (int tx = 0; tx < side; tx += 8) {
      for (int y = ty; y < std::min(side, ty + 8); ++y) {
        for (int x = tx; x < std::min(side, tx + 8); ++x) {
          // u and v run over (-0.5, 0.5), with v decreasing down the rows. Scaled by 0.7 they span
          // a field of about 2 * atan(0.35), roughly 39 degrees.
          const double u = (x + 0.5) / side - 0.5, v = 0.5 - (y + 0.5) / side;
          T_Vector3d d = forward;
          Vector3d_AddScaled(&d, &d, &right, u * 0.7);
          Vector3d_AddScaled(&d, &d, &up, v * 0.7);
          rays.rays.push_back(UnitRay(scene.eye, d));
        }
      }
    }
  }
  const size_t n = rays.rays.size();
  rays.ignoredMesh.assign(n, -1);
  rays.ignoredFace.assign(n, -1);
  rays.maxDistance.assign(n, kMeshOctreeFarDistance);
  return rays;
}

// The face normal on the side the ray came from.
T_Vector3d FacingNormal(const T_MeshOctree& tree, int32_t mesh, int32_t face, const T_Vector3d& incoming) {
  // The code treats each face frame as rows 0 and 1 for edges, row 2 for the normal and row 3 for
  // a corner.
  const T_Matrix4x4d& f = tree.meshes[mesh].frames[face];
  T_Vector3d n{f.m20, f.m21, f.m22};
  // The normal is flipped when it points along the ray, so it faces back towards the ray's origin.
  if (Vector3d_Dot(&n, &incoming) > 0) Vector3d_Scale(&n, &n, -1);
  return n;
}

// From every primary hit towards the light, leaving the hit face as the tracer does.
Rays ShadowRays(const T_MeshOctree& tree, const Scene& scene, const Rays& primary, const Results& hits) {
  Rays rays;
  for (size_t i = 0; i < primary.rays.size(); ++i) {
    const T_Vector2i hit = hits.pairs[i];
    // A miss gives no shadow ray, so shadow rays can number fewer than primary rays and their
    // indices do not line up.
    if (hit.y < 0) continue;
    T_Vector3d p;
    Vector3d_AddScaled(&p, &primary.rays[i].origin, &primary.rays[i].direction, hits.distances[i]);
    const T_Vector3d n = FacingNormal(tree, hit.x, hit.y, primary.rays[i].direction);
    // The point is pushed 1e-4 off the face, and the face itself is also ignored by the cast, so
    // the ray does not hit the surface it leaves.
    Vector3d_AddScaled(&p, &p, &n, 1e-4);
    T_Vector3d d;
    Vector3d_Subtract(&d, &scene.light, &p);
    rays.rays.push_back(UnitRay(p, d));
    rays.ignoredMesh.push_back(hit.x);
    rays.ignoredFace.push_back(hit.y);
    // Used as the cut-off when judging shadows: a hit beyond the light does not block.
    rays.maxDistance.push_back(Vector3d_Length(&d));
  }
  return rays;
}

// Random directions in the outer hemisphere of random points on random faces.
Rays IncoherentRays(const T_MeshOctree& tree, size_t count, std::mt19937& rng) {
  // Only faces marked valid in the built tree are sampled.
  std::vector<T_MeshOctreeFaceRef> faces;
  for (int32_t m = 0; m < tree.meshCount; ++m) {
    for (uint32_t f = 0; f < tree.meshes[m].faceCount; ++f) {
      if (tree.meshes[m].valid[f]) faces.push_back({m, int32_t(f)});
    }
  }
  std::uniform_int_distribution<size_t> pick(0, faces.size() - 1);
  std::uniform_real_distribution<double> unit(0, 1), signed_unit(-1, 1);
  Rays rays;
  while (rays.rays.size() < count) {
    const T_MeshOctreeFaceRef ref = faces[pick(rng)];
    const T_Matrix4x4d& f = tree.meshes[ref.mesh].frames[ref.face];
    double s = unit(rng), t = unit(rng);
    // Folds the unit square onto the triangle so points are uniform over it. For example, s = 0.7
    // and t = 0.6 become 0.3 and 0.4.
    if (s + t > 1) s = 1 - s, t = 1 - t;
    T_Vector3d p{f.m30 + s * f.m00 + t * f.m10, f.m31 + s * f.m01 + t * f.m11, f.m32 + s * f.m02 + t * f.m12};
    T_Vector3d n{f.m20, f.m21, f.m22}, d;
    // Either side of the face is chosen with equal odds.
    if (unit(rng) < 0.5) Vector3d_Scale(&n, &n, -1);
    // Rejection sampling inside the unit ball gives uniform directions. Near-zero vectors are also
    // rejected so normalising them stays stable.
    do d = {signed_unit(rng), signed_unit(rng), signed_unit(rng)};
    while (Vector3d_LengthSq(&d) > 1 || Vector3d_LengthSq(&d) < 1e-4);
    if (Vector3d_Dot(&d, &n) < 0) Vector3d_Scale(&d, &d, -1);
    Vector3d_AddScaled(&p, &p, &n, 1e-4);
    rays.rays.push_back(UnitRay(p, d));
  }
  rays.ignoredMesh.assign(count, -1);
  rays.ignoredFace.assign(count, -1);
  rays.maxDistance.assign(count, kMeshOctreeFarDistance);
  return rays;
}

// ---- Casting ----

// Runs cast(i % count) for i below count * rounds on `threads` threads, in blocks taken in
// turn; the wall time.
template <class F> double RunRounds(int threads, size_t count, size_t rounds, F& cast) {
  // Threads take 256 indices at a time from the shared counter. With count = 1000 and rounds = 2,
  // total is 2000: seven full blocks and one of 208, each index done modulo 1000.
  constexpr size_t kBlock = 256;
  const size_t total = count * rounds;
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t start; (start = next.fetch_add(kBlock)) < total;) {
      const size_t end = std::min(total, start + kBlock);
      for (size_t i = start; i < end; ++i) cast(i % count);
    }
  };
  const Clock::time_point t0 = Clock::now();
  // A single thread runs on the caller, so no thread is created or allocated for it.
  if (threads == 1) {
    work();
  } else {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();
  }
  return Seconds(t0);
}

// The wall time of casting every ray once on `threads` threads: one round to learn its length,
// then enough rounds for a quarter of a second in one go, so that starting the threads and the
// last blocks' stragglers weigh little.
template <class F> double RunParallel(int threads, size_t count, F cast) {
  const double once = RunRounds(threads, count, 1, cast);
  // If one round takes 0.01 s, rounds = 25. At 0.25 s or more, rounds = 1. The 1e-6 floor caps
  // rounds at 250000 and avoids dividing by zero.
  const size_t rounds = std::max<size_t>(1, size_t(0.25 / std::max(once, 1e-6)));
  return RunRounds(threads, count, rounds, cast) / double(rounds);
}

double CastOctree(const T_MeshOctree& tree, const Rays& rays, Results* out, int threads) {
  return RunParallel(threads, rays.rays.size(), [&](size_t i) {
    // No maximum distance is passed, so shadow rays also get the closest hit at any distance.
    // Disagreements applies the light's distance afterwards.
    MeshOctree_Raycast(&out->pairs[i], &tree, nullptr, &out->distances[i], &rays.rays[i], rays.ignoredMesh[i],
                       rays.ignoredFace[i], 0, 0, 0);
  });
}

// Bytes allocated and not freed, the large blocks that malloc maps on their own included.
size_t HeapInUse() {
  // Read from the C library itself, not from the counters above, so it also covers memory handed
  // out before counting was reset.
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

void Print(const std::string& what, double value, const char* unit) {
  std::printf("%s: %.6g %s\n", what.c_str(), value, unit);
  // Flushed so each figure appears as it is measured, even when output goes to a pipe.
  std::fflush(stdout);
}

#ifdef LUNEDRA_HAVE_EMBREE

struct Embree {
  // Members initialise in declaration order, so the device exists before the scene is made from
  // it.
  RTCDevice device = rtcNewDevice(nullptr);
  RTCScene scene = rtcNewScene(device);
  Embree(const Scene& s) {
    for (size_t m = 0; m < s.meshes.size(); ++m) {
      const Mesh& mesh = s.meshes[m];
      RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
      // The buffers are shared, not copied, so the Scene's vectors must outlive this object.
      rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, mesh.positions.data(), 0,
                                 sizeof(T_Vector3f), mesh.VertexCount());
      rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, mesh.faces.data(), 0,
                                 3 * sizeof(uint32_t), mesh.FaceCount());
      rtcCommitGeometry(g);
      // The geometry ID equals the mesh index, so Embree's geomID compares directly with the
      // octree's mesh number.
      rtcAttachGeometryByID(scene, g, unsigned(m));
      // The scene keeps its own reference to the geometry.
      rtcReleaseGeometry(g);
    }
    // Without this flag, the filter set on the intersection context at each cast would not be
    // called.
    rtcSetSceneFlags(scene, RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION);
    rtcCommitScene(scene);
  }
  ~Embree() {
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
  }
};

// An intersection context that skips the face a shadow ray leaves, as the octree does.
struct IgnoringContext {
  // Must stay the first member: the filter receives a pointer to this context and casts it back to
  // IgnoringContext.
  RTCIntersectContext context;
  unsigned geomID, primID;
};

void SkipIgnoredFace(const RTCFilterFunctionNArguments* args) {
  const auto* ignoring = reinterpret_cast<const IgnoringContext*>(args->context);
  for (unsigned k = 0; k < args->N; ++k) {
    if (RTCHitN_geomID(args->hit, args->N, k) == ignoring->geomID &&
        RTCHitN_primID(args->hit, args->N, k) == ignoring->primID) {
      // Rejecting the hit makes Embree go on looking past the ignored face.
      args->valid[k] = 0;
    }
  }
}

// Closest hits, or for shadow rays only whether anything blocks before the light.
double CastEmbree(const Embree& embree, const Rays& rays, Results* out, int threads, bool shadow) {
  return RunParallel(threads, rays.rays.size(), [&](size_t i) {
    const T_Ray3d& r = rays.rays[i];
    // A -1 becomes a huge unsigned value, but the filter is installed only when the ray has a face
    // to ignore.
    IgnoringContext ignoring{{}, unsigned(rays.ignoredMesh[i]), unsigned(rays.ignoredFace[i])};
    RTCIntersectContext& context = ignoring.context;
    rtcInitIntersectContext(&context);
    if (rays.ignoredFace[i] >= 0) context.filter = SkipIgnoredFace;
    RTCRayHit rh{};
    rh.ray.org_x = float(r.origin.x);
    rh.ray.org_y = float(r.origin.y);
    rh.ray.org_z = float(r.origin.z);
    rh.ray.dir_x = float(r.direction.x);
    rh.ray.dir_y = float(r.direction.y);
    rh.ray.dir_z = float(r.direction.z);
    // Embree and the octree use the same near limit, so both skip hits equally close to the
    // origin.
    rh.ray.tnear = float(kMeshOctreeMinHitDistance);
    rh.ray.tfar = shadow ? float(rays.maxDistance[i]) : INFINITY;
    rh.ray.mask = ~0u;
    if (shadow) {
      rtcOccluded1(embree.scene, &context, &rh.ray);
      // rtcOccluded1 sets tfar negative when something blocks. {0, 0} marks blocked (non-negative
      // y) and {-1, -1} marks clear, which is all Disagreements reads.
      out->pairs[i] = rh.ray.tfar < 0 ? T_Vector2i{0, 0} : T_Vector2i{-1, -1};
      return;
    }
    // Embree leaves the hit untouched on a miss, so this preset value is how a miss is detected.
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(embree.scene, &context, &rh);
    if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) {
      out->pairs[i] = {-1, -1};
    } else {
      out->pairs[i] = {int32_t(rh.hit.geomID), int32_t(rh.hit.primID)};
      out->distances[i] = rh.ray.tfar;
    }
  });
}

// Rays on which the two disagree: a different face for closest hits (unless both lie at the
// same distance to within float precision), or a different verdict for shadow rays.
size_t Disagreements(const Rays& rays, const Results& octree, const Results& embree, bool shadow) {
  size_t count = 0;
  for (size_t i = 0; i < rays.rays.size(); ++i) {
    const T_Vector2i a = octree.pairs[i], b = embree.pairs[i];
    if (shadow) {
      // The octree cast had no distance limit, so its hit counts as blocking only before the
      // light.
      const bool blockedA = a.y >= 0 && octree.distances[i] < rays.maxDistance[i];
      count += blockedA != (b.y >= 0);
    } else if (a.x != b.x || a.y != b.y) {
      const bool bothHit = a.y >= 0 && b.y >= 0;
      // Different faces are forgiven when both hit within 1e-4 * (1 + d). At d = 10 that is
      // 0.0011.
      count += !(bothHit &&
                 std::fabs(octree.distances[i] - embree.distances[i]) <= 1e-4 * (1 + octree.distances[i]));
    }
  }
  return count;
}

#endif

// Set once from --kernel in main and applied to each tree after it is built.
int g_kernel = -1;  // --kernel; -1: the build's choice

void BenchScene(const Scene& scene, size_t triangles, size_t rayCount, std::mt19937& rng) {
  // For example, 10000 triangles gives "sphere 10k".
  const std::string label = scene.name + " " + std::to_string(triangles / 1000) + "k";
  std::vector<T_MeshOctreeInput> inputs;
  for (const Mesh& m : scene.meshes) {
    inputs.push_back(
        {m.positions.data(), m.faces.data(), uint32_t(m.VertexCount()), uint32_t(m.FaceCount())});
  }
  const size_t heapBefore = HeapInUse();
  const long bytesBefore = g_bytes.load();
  // The peak restarts at the current byte count, so the build's peak is measured above what was
  // already in use.
  g_peak.store(bytesBefore);
  T_MeshOctree tree;
  const Clock::time_point t0 = Clock::now();
  const T_EngineStatus status =
      MeshOctree_Build(&tree, inputs.data(), int32_t(inputs.size()), kMeshOctreeRenderPasses);
  Print(label + " build time", Seconds(t0), "s");
  Print(label + " build memory", double(HeapInUse() - heapBefore) / (1 << 20), "MiB");
  Print(label + " build peak memory", double(g_peak.load() - bytesBefore) / (1 << 20), "MiB");
  // A failed build is only reported; the timings and casts still run on the tree.
  if (status != kStatusOk) std::printf("%s build status: %d\n", label.c_str(), status);
  if (g_kernel >= 0 && !MeshOctree_SetKernel(&tree, g_kernel)) {
    std::fprintf(stderr, "this processor lacks the leaf test asked for\n");
    std::exit(2);
  }
  static const char* const kKernelNames[] = {"scalar", "avx2", "avx512"};
  std::printf("%s leaf test: %s\n", label.c_str(), kKernelNames[MeshOctree_GetKernel(&tree)]);

  Rays primary = PrimaryRays(scene, rayCount);
  Results primaryHits(primary.rays.size());
  // The primary hits are needed before shadow rays can be aimed, so this cast runs once here,
  // untimed.
  CastOctree(tree, primary, &primaryHits, 1);
  Rays shadow = ShadowRays(tree, scene, primary, primaryHits);
  // The shared generator keeps moving, so each scene gets different incoherent rays.
  Rays incoherent = IncoherentRays(tree, rayCount, rng);

#ifdef LUNEDRA_HAVE_EMBREE
  const Clock::time_point e0 = Clock::now();
  Embree embree(scene);
  Print(label + " embree build time", Seconds(e0), "s");
#endif

  const struct {
    const char* name;
    const Rays* rays;
    bool shadow;
  } kinds[] = {{"primary", &primary, false}, {"shadow", &shadow, true}, {"incoherent", &incoherent, false}};
  for (const auto& kind : kinds) {
    const size_t n = kind.rays->rays.size();
    // Sized per kind, because shadow rays can be fewer than the others.
    Results results(n);
    const std::string what = label + " " + kind.name;
    const long allocationsBefore = g_allocations.load();
    // The allocation check uses the single-thread run, where RunRounds creates no threads and so
    // adds no allocations of its own.
    const double one = CastOctree(tree, *kind.rays, &results, 1);
    Print(what + " allocations while casting", double(g_allocations.load() - allocationsBefore), "");
    const int all = HardwareThreads();
    const std::string allText = std::to_string(all) + " threads";
    const double eight = CastOctree(tree, *kind.rays, &results, all);
    Print(what + " rays/s 1 thread", n / one, "");
    Print(what + " rays/s " + allText, n / eight, "");
    // The ratio of single-thread time to all-thread time, so a value above 1 is speed-up.
    Print(what + " scaling 1 to " + allText, one / eight, "x");
#ifdef LUNEDRA_HAVE_EMBREE
    Results reference(n);
    const double eOne = CastEmbree(embree, *kind.rays, &reference, 1, kind.shadow);
    const double eEight = CastEmbree(embree, *kind.rays, &reference, all, kind.shadow);
    Print(what + " embree rays/s 1 thread", n / eOne, "");
    Print(what + " embree rays/s " + allText, n / eEight, "");
    // A value above 1 means the octree took less time than Embree.
    Print(what + " octree / embree 1 thread", eOne / one, "");
    Print(what + " octree / embree " + allText, eEight / eight, "");
    Print(what + " disagreements with embree",
          double(Disagreements(*kind.rays, results, reference, kind.shadow)),
          ("of " + std::to_string(n)).c_str());
#endif
  }
  // Freed before the next scene, so that scene's heap figures do not include this tree.
  MeshOctree_Free(&tree);
}

}  // namespace

int main(int argc, char** argv) {
  BenchArgs args(
      "Mesh octree build time, memory and ray casting rates.",
      {{"rays", "262144", "rays of each kind cast per scene"},
       {"largest", "1000000", "largest scene in triangles (scenes grow tenfold from 10000)"},
       {"smallest", "10000", "smallest scene in triangles"},
       {"scene", "all", "only the scenes whose name starts with this (sphere, object, soup), or all"},
       {"kernel", "best", "the leaves' face test: scalar, avx2, avx512, or best (the build's choice)"}});
  args.Parse(argc, argv);
  const size_t rayCount = args.Count("rays");
  const size_t largest = args.Count("largest");
  const size_t smallest = args.Count("smallest");
  const std::string only = args.Text("scene");
  const std::string kernel = args.Text("kernel");
  if (kernel == "scalar") g_kernel = kMeshOctreeKernelScalar;
  if (kernel == "avx2") g_kernel = kMeshOctreeKernelAvx2;
  if (kernel == "avx512") g_kernel = kMeshOctreeKernelAvx512;
  // "best" leaves g_kernel at -1, which keeps the build's choice. Any other unknown word ends the
  // program with code 2.
  if (g_kernel < 0 && kernel != "best") {
    std::fprintf(stderr, "unknown --kernel=%s\n", kernel.c_str());
    return 2;
  }
  std::printf("# takes about %s with the defaults on an 8-core machine\n", "2 minutes");
  // A fixed seed gives the same soups and incoherent rays on every run with the same options.
  std::mt19937 rng(12345);
  // Sizes go 10000, 100000, 1000000 and so on, stopping at the last one not above --largest. A
  // --smallest below 10000 changes nothing.
  for (size_t triangles = 10000; triangles <= largest; triangles *= 10) {
    if (triangles < smallest) continue;
    for (const Scene& scene : MakeScenes(triangles, rng)) {
      // Every scene is built, drawing on the generator, even when --scene skips it. Only scenes
      // that are run draw incoherent rays, so filtering changes the later draws.
      if (only == "all" || scene.name.rfind(only, 0) == 0) BenchScene(scene, triangles, rayCount, rng);
    }
  }
  return 0;
}
