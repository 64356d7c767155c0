#pragma once
// Precomputed sample points of one light for the renderer: P patterns of N samples. The sky
// light holds unit directions spread over the sphere (each pattern a random rotation of one
// relaxed pattern), a plane light world-space points stratified over its rectangle and
// jittered differently in each pattern. A set is an engine object: one block, a header, a
// magic and a relative link to its sample array.

#include <cstddef>
#include <cstdint>

#include "core/engine_object.h"
#include "core/matrix.h"
#include "core/vector.h"

// Opaque handle: the address of the set's magic (block + 16).
struct T_LightSampleSet;

inline constexpr uint32_t kLightSamplesMagic = 0xE4171ABB;
inline constexpr uint32_t kLightSamplesStamp = 14020308;

// Status codes besides -1 (null or wrong handle, null argument).
inline constexpr T_EngineStatus kLightSamplesStatusRange = -3;     // pattern or sample index
inline constexpr T_EngineStatus kLightSamplesStatusNoMemory = -4;  // block cannot be made

// Block layout, offsets from the block's start: header and magic, the parameters packed
// without gaps, P, N, the link to the sample array, then P x N records pattern by pattern
// (sample k of pattern p is record p x N + k).
inline constexpr uint32_t kLightSamplesParamsOffset = 20;
inline constexpr uint32_t kLightSampleParamsSize = 220;
inline constexpr uint32_t kLightSamplesPatternCountOffset = 240;
inline constexpr uint32_t kLightSamplesSamplesPerPatternOffset = 244;
inline constexpr uint32_t kLightSamplesArrayLinkOffset = 248;
inline constexpr uint32_t kLightSamplesFixedSize = 256;
// Largest set: the header records the block's size in 32 bits.
inline constexpr uint64_t kLightSamplesMaxSize = UINT32_MAX;

// One sample: a point or a direction, then 16 bytes nobody writes or reads.
struct T_LightSample {
  T_Vector3d Point;
  uint8_t Reserved[16];
};
static_assert(sizeof(T_LightSample) == 40);

// The parameters of a set. The renderer reads the kind and the colour; the other fields
// are only carried with the set. Stored packed in the block (220 bytes).
struct T_LightSampleParams {
  int32_t Kind;  // 0 directions (sky light), 1 positions (area light)
  int32_t Word0;
  T_Vector4f Color;  // R, G, B and the intensity in A
  int32_t Word1;
  double Value0;
  int32_t Word2;
  double Ordered1;
  double Ordered2;
  int32_t Word3;
  double Ordered3;
  double Ordered4;
  T_Matrix4x4d Matrix;
  double Cosine;
  double Value1;
};

inline constexpr int32_t kLightSamplesKindDirections = 0;
inline constexpr int32_t kLightSamplesKindPositions = 1;

T_EngineStatus LightSamples_GetParams(const T_LightSampleSet* set, T_LightSampleParams* out);
T_EngineStatus LightSamples_SetParams(T_LightSampleSet* set, const T_LightSampleParams* params);

// Directions: pattern 0 relaxed `rounds` times over the whole sphere, every other pattern a
// random rotation of it.
T_EngineStatus LightSamples_CreateSphere(T_LightSampleSet** out, uint32_t patterns, uint32_t samples,
                                         uint32_t rounds);
// Positions on a width x length rectangle centred at the origin in z = 0, transformed by
// matrix: `patterns` patterns of columns x rows jittered points (0 columns or rows: 1).
T_EngineStatus LightSamples_CreateRect(T_LightSampleSet** out, uint32_t patterns, double width, double length,
                                       uint32_t columns, uint32_t rows, const T_Matrix4x4d* matrix);
// The bytes of a set of `patterns` patterns of `samples` samples (0 taken as 1) as
// LightSamples_Alloc makes it, counted before it is made; saturating, so a set that no block
// can hold gives what it would need, or UINT64_MAX.
uint64_t LightSamples_MemoryNeeded(uint64_t patterns, uint64_t samples);
// Sets P and N to 0 and releases the block.
T_EngineStatus LightSamples_Free(T_LightSampleSet* set);

// A new set with the default parameters (kind 0) and an uninitialised sample array;
// P and N of 0 are taken as 1; -4 when the block cannot be made.
T_EngineStatus LightSamples_Alloc(T_LightSampleSet** out, uint32_t patterns, uint32_t samples);
// The same, under the name the rest of the family uses.
T_EngineStatus LightSamples_Create(T_LightSampleSet** out, uint32_t patterns, uint32_t samples);
// One relaxation pass over N unit directions inside the cone cos(angle to +z) >= cosLimit.
void LightSamples_Relax(T_LightSample* samples, uint32_t count, double cosLimit);
// The same pass in single precision, step by step, over N packed float directions.
void LightSamples_RelaxF(T_Vector3f* directions, uint32_t count, float cosLimit);
// The pass's cone fit for a set of one direction: its polar angle is stretched or shrunk onto
// the limit acos(cosLimit); a direction at +z stays there.
void LightSamples_FitToCone(T_Vector3d* direction, double cosLimit);
// Writes N records `stride` bytes apart: the source directions turned by one random rotation.
void LightSamples_RotateRandom(void* dest, const void* source, uint32_t count, size_t stride);

int LightSamples_IsValid(const T_LightSampleSet* set);
// P or N; 0 for a bad handle.
uint32_t LightSamples_GetPatternCount(const T_LightSampleSet* set);
uint32_t LightSamples_GetSamplesPerPattern(const T_LightSampleSet* set);
// The P x N records in place, for the renderer; null for a bad handle.
const T_LightSample* LightSamples_GetSampleArray(const T_LightSampleSet* set);
// -3 when pattern >= P or sample >= N.
T_EngineStatus LightSamples_GetSample(const T_LightSampleSet* set, T_Vector3d* out, uint32_t pattern,
                                      uint32_t sample);
// Copy the N records of one pattern; -3 when pattern >= P.
T_EngineStatus LightSamples_GetPattern(const T_LightSampleSet* set, T_LightSample* dest, uint32_t pattern);
T_EngineStatus LightSamples_SetPattern(T_LightSampleSet* set, const T_LightSample* source, uint32_t pattern);
// Makes ordered values 1 to 4 non-negative and ascending, pushing later ones up
// (direction non-zero) or earlier ones down (direction 0).
void LightSamples_OrderValues(T_LightSampleParams* params, int direction);
// The defaults of a new set, but kind 1.
void LightSamples_DefaultParams(T_LightSampleParams* params);
