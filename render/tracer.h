#pragma once
// The tracer: turns one bucket of the sample buffer into colours. Every pixel gets n x n
// primary rays through the centres of a regular grid of sub-pixel cells; a ray's colour is
// its nearest hit shaded by the hit's material from the render's lights: area lights with
// shadow rays, the sky light with distance-weighted occlusion, and indirect light from
// further traces along sky directions up to the settings' global-light level.
//
// Threads: every worker traces its own bucket at the same time. Everything a trace reads
// is shared and only read; each pixel's samples are written by the worker that owns the
// bucket. Tracing allocates nothing: a worker brings its own scratch.

#include <cstdint>

#include "core/matrix.h"
#include "core/vector.h"
#include "render/bucket_queue.h"
#include "render/mesh_octree.h"
#include "render/render_interfaces.h"
#include "render/sample_buffer.h"
#include "scene/light_samples.h"
#include "scene/mesh_buffer.h"
#include "scene/render_settings.h"
#include "scene/scene3d.h"

// What a hit reads of its geometry's mesh (mesh_buffer.h): the vertex normals and map
// channel 0, read in place.
using T_TraceChannel = T_MeshChannelView;
using T_TraceMesh = T_MeshView;

// A light sample set as the traces read it; a set that cannot be read gives no light.
struct T_TraceLight {
  bool Usable = false;
  bool Sky = false;
  T_Vector4d Color{};  // alpha: intensity
  uint32_t PatternCount = 0;
  uint32_t SamplesPerPattern = 0;
  const T_LightSample* Samples = nullptr;
};

// What every trace of one render shares; built once by the renderer.
struct T_TraceScene {
  const T_MeshOctree* Octree = nullptr;  // octree mesh m is render geometry m
  const T_RenderData* RenderData = nullptr;
  T_RenderSettings Settings{};  // the renderer's clamped copy
  int32_t BorderedWidth = 0;
  int32_t BorderedHeight = 0;
  // Asked before every indirect trace, so that a stopped render ends within one ray
  // tree; null never stops.
  _I_RENDER_MANAGER* Manager = nullptr;
  // One record per geometry and per light of the render data, made by TraceScene_Prepare:
  // the meshes and light sets do not change during a render, so every hit reads them in
  // place instead of asking their accessors again.
  T_TraceMesh* Meshes = nullptr;
  T_TraceLight* Lights = nullptr;
};

struct T_TraceResult {
  T_Vector4d Color;  // alpha 1 on a hit, 0 on a miss
  double Distance;   // to the first hit, -1 on a miss
};

// One worker's working memory, made once per worker.
struct T_TraceScratch {
  T_PixelLockScratch Lock;
  T_Vector4f Colors[kSampleBufferMaxSamplesPerSide * kSampleBufferMaxSamplesPerSide];
};

inline constexpr int kTraceStatusStopped = -2;  // the render stopped; the result is partial

// Makes the mesh and light records of the scene's render data: 0, -1 without render data,
// or kRenderStatusNoMemory. Before any trace; TraceScene_Release frees them.
int TraceScene_Prepare(T_TraceScene* scene);
void TraceScene_Release(T_TraceScene* scene);

// Traces the bucket (sample-buffer coordinates) into the target's sample buffer, with the
// manager's bucket callbacks around the part of it that lies in the image. 0, or
// kTraceStatusStopped when the render stopped before the bucket began or while it was traced:
// the bucket then ends where the stop found it, without OnBucketEnd, and its pixels not
// traced (or cut short) keep their previous samples.
int TraceScene_RenderBucket(_I_RENDERER* renderer, const T_TraceScene* scene, _I_RENDER_MANAGER* manager,
                            _I_RENDER_TARGET* target, const T_RenderSettings* settings,
                            const T_Bucket* bucket, T_TraceScratch* scratch);

// The colour of a ray; depth 0 is a primary ray. 0; -1 for a scene that has not been
// prepared (nothing is cast) or a null result (the ray is cast all the same);
// kTraceStatusStopped when an indirect trace was skipped because the render stopped (the
// colour is then incomplete).
int TraceScene_TraceRay(T_TraceResult* result, const T_TraceScene* scene, const T_Ray3d* ray, uint32_t depth);
