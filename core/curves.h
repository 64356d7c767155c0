#pragma once
// Curves and easing: the quadratic ease in-out, cubic Hermite and Bezier curves with the
// Bezier tangent, solving a Bezier easing curve for its parameter, and multilinear
// interpolation over tables of corner values. Pure functions, output first and returned,
// outputs may alias inputs; every double operation has a float twin that computes in float.

#include "core/vector.h"

// Tables of corner values v0, v1, ...: the first fraction blends neighbours (v0-v1, v2-v3, ...),
// the second pairs, the third quadruples, the fourth the two halves of a 16-value table.
struct T_Lerp1d {
  double v[2];
};
struct T_Lerp2d {
  double v[4];
};
struct T_Lerp3d {
  double v[8];
};
struct T_Lerp4d {
  double v[16];
};
struct T_Lerp1f {
  float v[2];
};
struct T_Lerp2f {
  float v[4];
};
struct T_Lerp3f {
  float v[8];
};
struct T_Lerp4f {
  float v[16];
};

// 2t^2 below t = 0.5, t (4 - 2t) - 1 from there on.
double Scalard_EaseInOut(double t);
float Scalarf_EaseInOut(float t);
// a + (b - a) * EaseInOut(t).
double Scalard_LerpEaseInOut(double a, double b, double t);
float Scalarf_LerpEaseInOut(float a, float b, float t);

// Cubic Hermite through p0 (t = 0) and p1 (t = 1) with the tangents m0 and m1.
T_Vector2d* Vector2d_Hermite(T_Vector2d* out, const T_Vector2d* p0, const T_Vector2d* m0,
                             const T_Vector2d* p1, const T_Vector2d* m1, double t);
T_Vector3d* Vector3d_Hermite(T_Vector3d* out, const T_Vector3d* p0, const T_Vector3d* m0,
                             const T_Vector3d* p1, const T_Vector3d* m1, double t);
T_Vector4d* Vector4d_Hermite(T_Vector4d* out, const T_Vector4d* p0, const T_Vector4d* m0,
                             const T_Vector4d* p1, const T_Vector4d* m1, double t);
T_Vector2f* Vector2f_Hermite(T_Vector2f* out, const T_Vector2f* p0, const T_Vector2f* m0,
                             const T_Vector2f* p1, const T_Vector2f* m1, float t);
T_Vector3f* Vector3f_Hermite(T_Vector3f* out, const T_Vector3f* p0, const T_Vector3f* m0,
                             const T_Vector3f* p1, const T_Vector3f* m1, float t);
T_Vector4f* Vector4f_Hermite(T_Vector4f* out, const T_Vector4f* p0, const T_Vector4f* m0,
                             const T_Vector4f* p1, const T_Vector4f* m1, float t);

// Cubic Bezier with the control values p0 ... p3, evaluated in power form.
double Scalard_Bezier(double p0, double p1, double p2, double p3, double t);
float Scalarf_Bezier(float p0, float p1, float p2, float p3, float t);
T_Vector2d* Vector2d_Bezier(T_Vector2d* out, const T_Vector2d* p0, const T_Vector2d* p1, const T_Vector2d* p2,
                            const T_Vector2d* p3, double t);
T_Vector3d* Vector3d_Bezier(T_Vector3d* out, const T_Vector3d* p0, const T_Vector3d* p1, const T_Vector3d* p2,
                            const T_Vector3d* p3, double t);
T_Vector4d* Vector4d_Bezier(T_Vector4d* out, const T_Vector4d* p0, const T_Vector4d* p1, const T_Vector4d* p2,
                            const T_Vector4d* p3, double t);
T_Vector2f* Vector2f_Bezier(T_Vector2f* out, const T_Vector2f* p0, const T_Vector2f* p1, const T_Vector2f* p2,
                            const T_Vector2f* p3, float t);
T_Vector3f* Vector3f_Bezier(T_Vector3f* out, const T_Vector3f* p0, const T_Vector3f* p1, const T_Vector3f* p2,
                            const T_Vector3f* p3, float t);
T_Vector4f* Vector4f_Bezier(T_Vector4f* out, const T_Vector4f* p0, const T_Vector4f* p1, const T_Vector4f* p2,
                            const T_Vector4f* p3, float t);

// One third of the Bezier's derivative: p1 - p0 at t = 0, p3 - p2 at t = 1.
double Scalard_BezierTangent(double p0, double p1, double p2, double p3, double t);
float Scalarf_BezierTangent(float p0, float p1, float p2, float p3, float t);
T_Vector2d* Vector2d_BezierTangent(T_Vector2d* out, const T_Vector2d* p0, const T_Vector2d* p1,
                                   const T_Vector2d* p2, const T_Vector2d* p3, double t);
T_Vector3d* Vector3d_BezierTangent(T_Vector3d* out, const T_Vector3d* p0, const T_Vector3d* p1,
                                   const T_Vector3d* p2, const T_Vector3d* p3, double t);
T_Vector4d* Vector4d_BezierTangent(T_Vector4d* out, const T_Vector4d* p0, const T_Vector4d* p1,
                                   const T_Vector4d* p2, const T_Vector4d* p3, double t);
T_Vector2f* Vector2f_BezierTangent(T_Vector2f* out, const T_Vector2f* p0, const T_Vector2f* p1,
                                   const T_Vector2f* p2, const T_Vector2f* p3, float t);
T_Vector3f* Vector3f_BezierTangent(T_Vector3f* out, const T_Vector3f* p0, const T_Vector3f* p1,
                                   const T_Vector3f* p2, const T_Vector3f* p3, float t);
T_Vector4f* Vector4f_BezierTangent(T_Vector4f* out, const T_Vector4f* p0, const T_Vector4f* p1,
                                   const T_Vector4f* p2, const T_Vector4f* p3, float t);

// The parameter t at which the Bezier with control values x0 ... x3 reaches x: count
// halvings of [0, 1], then one secant step. Meant for easing curves rising from x0 to x3.
// A count below 1 is taken as 1, so there is always a second sample for the secant.
double Scalard_BezierEase(double x, double x0, double x1, double x2, double x3, int count);
float Scalarf_BezierEase(float x, float x0, float x1, float x2, float x3, int count);

T_Lerp1d* Lerp1d_Set(T_Lerp1d* out, double v0, double v1);
T_Lerp2d* Lerp2d_Set(T_Lerp2d* out, double v0, double v1, double v2, double v3);
T_Lerp3d* Lerp3d_Set(T_Lerp3d* out, double v0, double v1, double v2, double v3, double v4, double v5,
                     double v6, double v7);
T_Lerp4d* Lerp4d_Set(T_Lerp4d* out, double v0, double v1, double v2, double v3, double v4, double v5,
                     double v6, double v7, double v8, double v9, double v10, double v11, double v12,
                     double v13, double v14, double v15);
T_Lerp1f* Lerp1f_Set(T_Lerp1f* out, float v0, float v1);
T_Lerp2f* Lerp2f_Set(T_Lerp2f* out, float v0, float v1, float v2, float v3);
T_Lerp3f* Lerp3f_Set(T_Lerp3f* out, float v0, float v1, float v2, float v3, float v4, float v5, float v6,
                     float v7);
T_Lerp4f* Lerp4f_Set(T_Lerp4f* out, float v0, float v1, float v2, float v3, float v4, float v5, float v6,
                     float v7, float v8, float v9, float v10, float v11, float v12, float v13, float v14,
                     float v15);

double Lerp1d_Eval(const T_Lerp1d* table, double u);
double Lerp2d_Eval(const T_Lerp2d* table, double u, double v);
double Lerp3d_Eval(const T_Lerp3d* table, double u, double v, double w);
double Lerp4d_Eval(const T_Lerp4d* table, double u, double v, double w, double s);
float Lerp1f_Eval(const T_Lerp1f* table, float u);
float Lerp2f_Eval(const T_Lerp2f* table, float u, float v);
float Lerp3f_Eval(const T_Lerp3f* table, float u, float v, float w);
float Lerp4f_Eval(const T_Lerp4f* table, float u, float v, float w, float s);
