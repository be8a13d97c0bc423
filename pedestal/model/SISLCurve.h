#pragma once
#include <memory>

// Cached cone of tangents of a curve. Nothing fills it yet; a curve releases it.
struct SISLCurveDirection {
    double* ecoef = nullptr;
    double* esmooth = nullptr;
};

// Cached bounding boxes of a curve. Nothing fills it yet; a curve releases it.
struct SISLCurveBox {
    double* emax = nullptr;
    double* emin = nullptr;
};

// A B-spline curve: `in` vertices of dimension `idim`, order `ik`, knots `et`
// (in + ik values, non-decreasing). Rational curves keep their homogeneous
// vertices (each followed by its weight) in `rcoef` and the divided ones in `ecoef`.
struct SISLCurve {
    int ik = 0;
    int in = 0;
    double* et = nullptr;
    double* ecoef = nullptr;
    double* rcoef = nullptr;
    int ikind = 1;  // 1 polynomial B-spline, 2 rational, 3 polynomial Bezier, 4 rational Bezier
    int idim = 0;
    int icopy = 0;  // 0 borrowed arrays, 1 copied, 2 handed over; owned unless 0
    SISLCurveDirection* pdir = nullptr;
    SISLCurveBox* pbox = nullptr;
    int cuopen = 1;  // 1 open, 0 closed, -1 periodic
};

// Makes a curve record. For a rational kind `coef` holds the homogeneous vertices.
// Vertices whose basis functions lie wholly outside the parameter range
// [et[ik - 1], et[in]] are dropped with their knots. With icopy 1 the arrays are
// copied; with 0 or 2 they are kept (and with 2 owned from then on). Returns null,
// leaving the arrays with the caller, when fewer than ik vertices remain, an
// argument is out of range or memory runs out. Never throws.
SISLCurve* NewSplineCurve(int in, int ik, double* et, double* coef, int ikind, int idim, int icopy);

// Releases a curve with the arrays it owns; null is ignored.
void ReleaseSplineCurve(SISLCurve* curve);

// One curve shared by its users; the last reference releases it, arrays included.
using CurveHandle = std::shared_ptr<SISLCurve>;

// Hands `curve` to a new handle. Empty (and the curve released) when the handle
// cannot be made.
CurveHandle AdoptCurve(SISLCurve* curve) noexcept;

// Writes a failed routine's status to standard error.
void ReportSplineError(const char* routine, int status, int position);

bool IsRationalKind(int ikind);

// Sets *jstat to `status` and reports it under `routine`.
void FailSpline(const char* routine, int status, int* jstat, int position = 0);

// Two values coincide when they differ by at most 1e-12 times the larger
// magnitude (or 1e-12 below magnitude 1).
bool SplineValuesCoincide(double a, double b);
