#include "render/tracer.h"

#include <algorithm>
#include <cstddef>

#include "core/color.h"
#include "core/engine_object.h"
#include "core/random.h"
#include "scene/light_samples.h"
#include "scene/material.h"
#include "scene/render_camera.h"

// ---- Tracing ----

namespace {

constexpr double kHitOffset = 1e-4;       // along the normal, so that light rays leave the surface
constexpr double kIndirectOffset = 1e-5;  // along an indirect ray's direction
constexpr double kSkyOcclusionScale = 1000.0;
// One sky sample in eight is a full test that may spawn an indirect ray.
constexpr uint32_t kFullSkyTestMask = 7;
// Guards the division by the indirect weight; a single-precision constant.
constexpr double kIndirectWeightGuard = static_cast<double>(1e-16f);
constexpr int kShadowLevelLimit = 15;
constexpr int kShadowMode = 1;

// False for a set that cannot be read (it then gives no light).
bool ReadLight(const T_LightSampleSet* set, T_TraceLight* out) {
  T_LightSampleParams params;
  if (LightSamples_GetParams(set, &params) != kStatusOk) return false;
  out->Sky = params.Kind == kLightSamplesKindDirections;
  Color_Float4ToDouble4(&out->Color, &params.Color);
  out->PatternCount = LightSamples_GetPatternCount(set);
  out->SamplesPerPattern = LightSamples_GetSamplesPerPattern(set);
  out->Samples = LightSamples_GetSampleArray(set);
  return out->PatternCount > 0 && out->SamplesPerPattern > 0 && out->Samples;
}

// A pattern for each shading point: the shared sequence times a constant of the light.
uint32_t PickPattern(uint32_t lightIndex, uint32_t patternCount) {
  const int32_t r1 = static_cast<int16_t>(Rnd16_Next());
  const int32_t r2 = Rnd16_At(lightIndex);
  // |r1 x r2| < 2^31: the product is an exact int32, its remainder taken unsigned.
  return static_cast<uint32_t>(r1 * r2) % patternCount;
}

bool IsPrepared(const T_TraceScene& scene) { return scene.RenderData && scene.Meshes && scene.Lights; }

const _I_MATERIAL* MaterialOf(const T_TraceScene& scene, int32_t mesh) {
  return scene.RenderData->Geometries[mesh].Material;
}

// The shading record of hit (mesh, face) with the light sums at their starting values.
void FillShadeHit(T_ShadeHit* hit, const T_TraceScene& scene, const T_Vector2i& meshFace,
                  const T_Vector3d& point, double distance, const T_Ray3d& ray) {
  *hit = T_ShadeHit{};
  const T_MeshOctreeMesh& octreeMesh = scene.Octree->meshes[meshFace.x];
  hit->Mesh = scene.RenderData->Geometries[meshFace.x].Mesh;
  hit->Face = meshFace.y;
  hit->Distance = distance;
  hit->Point = point;
  hit->FaceFrame = &octreeMesh.frames[meshFace.y];
  hit->InverseFaceFrame = MeshOctree_InverseFrame(scene.Octree, meshFace.x, meshFace.y);
  hit->Ray = ray;
  MeshView_InterpolateNormal(&hit->Normal, &hit->Uv, scene.Meshes[meshFace.x], hit->Face, &point,
                             hit->FaceFrame, hit->InverseFaceFrame);
}

// The diffuse colour of what blocks a sky sample; white without a material, as such a hit
// is shaded.
T_Vector4d BlockerDiffuse(const T_TraceScene& scene, const T_Vector2i& blocker, const T_Vector3d& point,
                          double distance, const T_Ray3d& shadowRay) {
  T_Vector4d diffuse{1.0, 1.0, 1.0, 1.0};
  const _I_MATERIAL* material = MaterialOf(scene, blocker.x);
  if (material) {
    T_ShadeHit hit;
    FillShadeHit(&hit, scene, blocker, point, distance, shadowRay);
    material->GetDiffuse(&diffuse, &hit);
  }
  return diffuse;
}

bool RenderStopped(const T_TraceScene& scene) { return scene.Manager && scene.Manager->IsRendering() != 1; }

void AddScaledRgb(T_Vector4d* sum, double scale, const T_Vector4d& color) {
  sum->x += scale * color.x;
  sum->y += scale * color.y;
  sum->z += scale * color.z;
}

// One hit being lit: what every light sample of it reads.
struct T_LitHit {
  const T_TraceScene& scene;
  T_ShadeHit& hit;
  const _I_MATERIAL& material;
  T_Vector2i meshFace;
  uint32_t depth;
  T_Vector3d mirror;  // the incoming direction mirrored at the normal, normalised
};

// Adds the light of one set to the hit's sums. kTraceStatusStopped when the render stopped
// before an indirect trace.
int GatherLight(const T_LitHit& lit, uint32_t lightIndex) {
  const T_TraceLight& light = lit.scene.Lights[lightIndex];
  if (!light.Usable) return kStatusOk;
  const T_ShadeHit& hit = lit.hit;
  const uint32_t n = light.SamplesPerPattern;
  const T_LightSample* pattern =
      light.Samples + static_cast<size_t>(PickPattern(lightIndex, light.PatternCount)) * n;
  const double intensity = light.Color.w;
  const bool mayGoIndirect = lit.depth < static_cast<uint32_t>(lit.scene.Settings.GILevel);
  T_Vector4d direct{0.0, 0.0, 0.0, 0.0};    // H
  T_Vector4d indirect{0.0, 0.0, 0.0, 0.0};  // I, its weight in w
  double specular = 0.0;                    // Q

  for (uint32_t k = 0; k < n; ++k) {
    const T_Vector3d& s = pattern[k].Point;
    // Only an area light's samples are points at a distance.
    T_Vector3d toSample = s;
    double sampleDistance = 0.0;
    if (!light.Sky) {
      Vector3d_Subtract(&toSample, &s, &hit.Point);
      sampleDistance = Vector3d_Length(&toSample);
    }
    T_Vector3d dir;
    Vector3d_Normalize(&dir, &toSample);
    const double w = Vector3d_Dot(&dir, &hit.Normal);
    // Written so that a NaN weight counts as facing away.
    if (!(w > 0.0)) continue;

    const T_Ray3d shadowRay{hit.Point, dir};
    T_Vector2i blocker;
    T_Vector3d blockerPoint{};
    double blockerDistance = -1.0;
    MeshOctree_Raycast(&blocker, lit.scene.Octree, &blockerPoint, &blockerDistance, &shadowRay,
                       lit.meshFace.x, lit.meshFace.y, kShadowLevelLimit, kShadowMode, 0);
    const bool blocked = blocker.y >= 0;
    const bool fullSkyTest = (k & kFullSkyTestMask) == 0;

    if (light.Sky && (lit.depth == 0 || fullSkyTest)) {
      const bool spawnsIndirect = fullSkyTest && mayGoIndirect;
      if (blocked) {
        // Occlusion fades with the blocker's distance and takes the blocker's colour.
        const double occlusion = w * (1.0 - 1.0 / (blockerDistance / kSkyOcclusionScale + 1.0));
        AddScaledRgb(&direct, occlusion,
                     BlockerDiffuse(lit.scene, blocker, blockerPoint, blockerDistance, shadowRay));
        direct.w += occlusion;
        if (spawnsIndirect) {
          if (RenderStopped(lit.scene)) return kTraceStatusStopped;
          T_Ray3d bounce;
          Vector3d_AddScaled(&bounce.origin, &hit.Point, &dir, kIndirectOffset);
          bounce.direction = dir;
          T_TraceResult bounced;
          if (TraceScene_TraceRay(&bounced, &lit.scene, &bounce, lit.depth + 1) == kTraceStatusStopped) {
            return kTraceStatusStopped;
          }
          AddScaledRgb(&indirect, w, bounced.Color);
          indirect.w += w;
        }
        continue;
      }
      if (spawnsIndirect) {
        AddScaledRgb(&indirect, w, light.Color);
        indirect.w += w;
      }
    } else if (blocked && !(!light.Sky && blockerDistance > sampleDistance)) {
      // Occluded, unless an area light's blocker lies beyond the light sample.
      continue;
    }

    specular += lit.material.SpecularCurve(std::max(0.0, Vector3d_Dot(&dir, &lit.mirror)), &hit);
    direct.x += w;
    direct.y += w;
    direct.z += w;
    direct.w += w;
  }

  // Averages over all N samples, those facing away included.
  const double count = static_cast<double>(n);
  AddScaledRgb(&lit.hit.SpecularSum, specular / count * intensity, light.Color);
  direct = T_Vector4d{std::max(direct.x / count, 0.0), std::max(direct.y / count, 0.0),
                      std::max(direct.z / count, 0.0), std::max(direct.w / count, 0.0)};
  if (!light.Sky) {
    const double coverage = direct.w * intensity;
    lit.hit.AreaSum.x += light.Color.x * coverage;
    lit.hit.AreaSum.y += light.Color.y * coverage;
    lit.hit.AreaSum.z += light.Color.z * coverage;
    return kStatusOk;
  }
  lit.hit.SkySum.x += intensity * direct.x * light.Color.x;
  lit.hit.SkySum.y += intensity * direct.y * light.Color.y;
  lit.hit.SkySum.z += intensity * direct.z * light.Color.z;
  const double weight = indirect.w + kIndirectWeightGuard;
  lit.hit.IndirectSum.x += indirect.x / weight;
  lit.hit.IndirectSum.y += indirect.y / weight;
  lit.hit.IndirectSum.z += indirect.z / weight;
  return kStatusOk;
}

// Traces the n x n samples of one locked pixel into the scratch colours; false when the
// render stopped on the way.
bool TracePixelSamples(const T_TraceScene& scene, const _I_CAMERA& camera, int32_t imageX, int32_t imageY,
                       int32_t n, double width, double height, T_TraceScratch* scratch) {
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      const double px = imageX + (j + 0.5) / n;
      const double py = imageY + (i + 0.5) / n;
      T_Ray3d ray;
      camera.GenerateRay(&ray, px, py, width, height);
      Vector3d_Normalize(&ray.direction, &ray.direction);
      T_TraceResult result;
      if (TraceScene_TraceRay(&result, &scene, &ray, 0) == kTraceStatusStopped) return false;
      Color_Double4ToFloat4(&scratch->Colors[i * n + j], &result.Color);
    }
  }
  return true;
}

void TracePixel(const T_TraceScene& scene, T_SampleBuffer* samples, int32_t x, int32_t y, double width,
                double height, T_TraceScratch* scratch) {
  T_PixelLock lock;
  if (SampleBuffer_LockPixel(samples, &lock, x, y, &scratch->Lock) != kStatusOk) return;
  int32_t imageX = 0;
  int32_t imageY = 0;
  SampleBuffer_ToImageCoords(samples, &imageX, &imageY, x, y);
  // A pixel cut short by a stop keeps its previous colours: the lock copy is written only
  // once every sample has been traced.
  if (TracePixelSamples(scene, *scene.RenderData->RenderCamera, imageX, imageY, lock.n, width, height,
                        scratch)) {
    for (int32_t k = 0; k < lock.n * lock.n; ++k) {
      T_PixelSample& sample = lock.samples[k];
      const T_Vector4f& color = scratch->Colors[k];
      sample.red = color.x;
      sample.green = color.y;
      sample.blue = color.z;
      sample.alpha = color.w;
    }
  }
  SampleBuffer_UnlockPixel(samples, x, y);
}

}  // namespace

int TraceScene_Prepare(T_TraceScene* scene) {
  if (!scene || !scene->RenderData) return kStatusInvalid;
  TraceScene_Release(scene);
  const T_RenderData& data = *scene->RenderData;
  const auto geometryCount = static_cast<size_t>(std::max(data.GeometryCount, 0));
  const auto lightCount = static_cast<size_t>(std::max(data.LightCount, 0));
  scene->Meshes =
      static_cast<T_TraceMesh*>(Mem_Calloc(std::max<size_t>(geometryCount, 1), sizeof(T_TraceMesh)));
  scene->Lights =
      static_cast<T_TraceLight*>(Mem_Calloc(std::max<size_t>(lightCount, 1), sizeof(T_TraceLight)));
  if (!scene->Meshes || !scene->Lights) {
    TraceScene_Release(scene);
    return kRenderStatusNoMemory;
  }
  for (size_t i = 0; i < geometryCount; ++i) scene->Meshes[i] = MeshView_Of(data.Geometries[i].Mesh);
  for (size_t i = 0; i < lightCount; ++i) {
    T_TraceLight light;
    light.Usable = ReadLight(data.Lights[i].Set, &light);
    scene->Lights[i] = light;
  }
  return kStatusOk;
}

void TraceScene_Release(T_TraceScene* scene) {
  if (!scene) return;
  Mem_Free(scene->Meshes);
  Mem_Free(scene->Lights);
  scene->Meshes = nullptr;
  scene->Lights = nullptr;
}

int TraceScene_RenderBucket(_I_RENDERER* renderer, const T_TraceScene* scene, _I_RENDER_MANAGER* manager,
                            _I_RENDER_TARGET* target, const T_RenderSettings* settings,
                            const T_Bucket* bucket, T_TraceScratch* scratch) {
  (void)settings;  // the trace scene carries the settings
  if (!scene || !IsPrepared(*scene) || !manager || !target || !bucket || !scratch) return kStatusInvalid;
  const int32_t width = target->GetWidth();
  const int32_t height = target->GetHeight();
  T_SampleBuffer* samples = target->GetSampleBuffer();

  T_ImageRect rect{};
  SampleBuffer_ToImageCoords(samples, &rect.x0, &rect.y0, bucket->x0, bucket->y0);
  SampleBuffer_ToImageCoords(samples, &rect.x1, &rect.y1, bucket->x1, bucket->y1);
  rect = T_ImageRect{std::max(rect.x0, 0), std::max(rect.y0, 0), std::min(rect.x1, width),
                     std::min(rect.y1, height)};
  const bool inImage = rect.x1 > rect.x0 && rect.y1 > rect.y0;

  if (manager->IsRendering() != 1) return kTraceStatusStopped;
  if (inImage) manager->OnBucketBegin(renderer, rect);
  // Border pixels are traced too: they give the filter real neighbours at the image edge.
  // A scene without a camera has nothing to trace.
  if (scene->RenderData && scene->RenderData->RenderCamera) {
    for (int32_t y = bucket->y0; y < bucket->y1; ++y) {
      for (int32_t x = bucket->x0; x < bucket->x1; ++x) {
        // A stop ends the bucket at once, unfinished: copying it out would cost as much as
        // a whole image for the largest buckets.
        if (manager->IsRendering() != 1) return kTraceStatusStopped;
        TracePixel(*scene, samples, x, y, width, height, scratch);
      }
    }
  }
  if (inImage) manager->OnBucketEnd(renderer, rect);
  return kStatusOk;
}

int TraceScene_TraceRay(T_TraceResult* result, const T_TraceScene* scene, const T_Ray3d* ray,
                        uint32_t depth) {
  if (!scene || !IsPrepared(*scene) || !ray) return kStatusInvalid;
  T_Vector2i meshFace;
  T_Vector3d point{};
  double distance = -1.0;
  MeshOctree_Raycast(&meshFace, scene->Octree, &point, &distance, ray, -1, -1, 0, 0, 0);
  if (!result) return kStatusInvalid;

  if (meshFace.y < 0) {
    const T_Vector4f& background = scene->Settings.BackgroundColor;
    const double alpha = background.w;
    result->Color = T_Vector4d{background.x * alpha, background.y * alpha, background.z * alpha, 0.0};
    result->Distance = -1.0;
    return kStatusOk;
  }

  result->Distance = distance;
  const _I_MATERIAL* material = MaterialOf(*scene, meshFace.x);
  if (!material) {
    // Nothing to shade with: such a hit is plain white.
    result->Color = T_Vector4d{1.0, 1.0, 1.0, 1.0};
    return kStatusOk;
  }

  T_ShadeHit hit;
  FillShadeHit(&hit, *scene, meshFace, point, distance, *ray);
  T_ShadingFlags flags;
  material->GetShadingFlags(&flags, &hit);
  T_Vector3d normal;
  material->GetShadingNormal(&normal, &hit);
  hit.Normal = normal;
  // Light the side the ray came from.
  const T_Matrix4x4d& frame = *hit.FaceFrame;
  const T_Vector3d faceNormal{frame.m20, frame.m21, frame.m22};
  if (Vector3d_Dot(&ray->direction, &faceNormal) > 0.0) Vector3d_Scale(&hit.Normal, &hit.Normal, -1.0);
  Vector3d_AddScaled(&hit.Point, &hit.Point, &hit.Normal, kHitOffset);
  hit.SkySum = T_Vector4d{0.0, 0.0, 0.0, 1.0};
  hit.IndirectSum = T_Vector4d{0.0, 0.0, 0.0, 1.0};

  T_LitHit lit{*scene, hit, *material, meshFace, depth, {}};
  Vector3d_Reflect(&lit.mirror, &ray->direction, &hit.Normal, 0);
  Vector3d_Normalize(&lit.mirror, &lit.mirror);
  const T_RenderData& data = *scene->RenderData;
  for (int32_t light = 0; light < data.LightCount; ++light) {
    if (GatherLight(lit, static_cast<uint32_t>(light)) == kTraceStatusStopped) return kTraceStatusStopped;
  }

  T_ShadeResult shaded;
  material->Shade(&shaded, &hit);
  result->Color = shaded.Final;
  return kStatusOk;
}
