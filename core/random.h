#pragma once
// Process-wide pseudo-random tables and the generators that walk them. There is no seed:
// the tables derive from one fixed 16-entry nibble permutation, so every run draws the same
// sequences. Each sequential generator has its own counter, incremented before use (the
// first value is table[1]) and wrapping at its width.

#include <cstdint>

inline constexpr int kPerm8Size = 256;
inline constexpr int kPerm16Size = 65536;

struct T_RandomTables {
  uint8_t perm8[kPerm8Size];
  float perm8Float01[kPerm8Size];  // perm8[i] * 2^-8, in [0, 1)
  double perm8Double01[kPerm8Size];
  float perm8Float11[kPerm8Size];  // 2 * (perm8[i] * 2^-8) - 1, in [-1, 1)
  double perm8Double11[kPerm8Size];
  uint16_t perm16[kPerm16Size];
  float perm16Float01[kPerm16Size];  // perm16[i] * 2^-16
  double perm16Double01[kPerm16Size];
  float perm16Float11[kPerm16Size];  // 2 * (perm16[i] * 2^-16) - 1
  double perm16Double11[kPerm16Size];
};

// The tables are built once, in static storage, and never freed (a render thread may still
// read them while the process ends). Init is kept for the start-up sequence; it does nothing.
void RandomTables_Init();
const T_RandomTables& RandomTables_Get();

// ---- Lookups by index (no state) ----
uint8_t Rnd8_At(uint32_t i);
float Rnd8_FloatAt(uint32_t i);
double Rnd8_DoubleAt(uint32_t i);
// Range mapping in 8 bits: [a, b) when a < b (signed compare), (b, a] when a > b, a when equal.
uint8_t Rnd8_InRangeAt(uint32_t i, uint8_t a, uint8_t b);
float Rnd8_FloatInAt(uint32_t i, float a, float b);
double Rnd8_DoubleInAt(uint32_t i, double a, double b);

uint16_t Rnd16_At(uint32_t i);
float Rnd16_FloatAt(uint32_t i);
double Rnd16_DoubleAt(uint32_t i);
uint16_t Rnd16_InRangeAt(uint32_t i, uint16_t a, uint16_t b);
float Rnd16_FloatInAt(uint32_t i, float a, float b);
double Rnd16_DoubleInAt(uint32_t i, double a, double b);

// perm8[i] computed from the nibble permutation, perm16[i] from perm8, without their tables.
uint8_t Hash8_Of(uint8_t i);
uint16_t Hash16_Of(uint16_t i);

// ---- Sequential generators ----
uint8_t Rnd8_Next();
uint8_t Rnd8_NextInRange(uint8_t a, uint8_t b);
float Rnd8_NextFloat();
float Rnd8_NextFloatIn(float a, float b);
double Rnd8_NextDouble();
double Rnd8_NextDoubleIn(double a, double b);

// Safe to call from several threads at once: its counter advances atomically.
uint16_t Rnd16_Next();
uint16_t Rnd16_NextInRange(uint16_t a, uint16_t b);
float Rnd16_NextFloat();
float Rnd16_NextFloatIn(float a, float b);
double Rnd16_NextDouble();
double Rnd16_NextDoubleIn(double a, double b);

uint32_t Rnd32_Next();

// ---- Counters: save and restore a position in a sequence ----
uint8_t Rnd8_Next_GetCounter();
void Rnd8_Next_SetCounter(uint8_t c);
uint8_t Rnd8_NextInRange_GetCounter();
void Rnd8_NextInRange_SetCounter(uint8_t c);
uint8_t Rnd8_NextFloat_GetCounter();
void Rnd8_NextFloat_SetCounter(uint8_t c);
uint8_t Rnd8_NextFloatIn_GetCounter();
void Rnd8_NextFloatIn_SetCounter(uint8_t c);
uint8_t Rnd8_NextDouble_GetCounter();
void Rnd8_NextDouble_SetCounter(uint8_t c);
uint8_t Rnd8_NextDoubleIn_GetCounter();
void Rnd8_NextDoubleIn_SetCounter(uint8_t c);

uint16_t Rnd16_Next_GetCounter();
void Rnd16_Next_SetCounter(uint16_t c);
uint16_t Rnd16_NextInRange_GetCounter();
void Rnd16_NextInRange_SetCounter(uint16_t c);
uint16_t Rnd16_NextFloat_GetCounter();
void Rnd16_NextFloat_SetCounter(uint16_t c);
uint16_t Rnd16_NextFloatIn_GetCounter();
void Rnd16_NextFloatIn_SetCounter(uint16_t c);
uint16_t Rnd16_NextDouble_GetCounter();
void Rnd16_NextDouble_SetCounter(uint16_t c);
uint16_t Rnd16_NextDoubleIn_GetCounter();
void Rnd16_NextDoubleIn_SetCounter(uint16_t c);

uint32_t Rnd32_Next_GetCounter();
void Rnd32_Next_SetCounter(uint32_t c);
