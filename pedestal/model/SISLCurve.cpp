/*
 * Creates and frees spline curves on the malloc heap. The icopy value decides who owns the arrays:
 * 0 borrows the caller's, 1 copies them and 2 takes them over, and ReleaseSplineCurve reads it
 * again to know what to free. Small helpers report errors and compare values.
 */
#include "pedestal/model/SISLCurve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

bool IsRationalKind(int ikind)
{
    return ikind == 2 || ikind == 4;
}

namespace {

double* CopyOf(const double* from, std::size_t count)
{
    auto* to = static_cast<double*>(std::malloc(count * sizeof(double)));
    if (to) std::memcpy(to, from, count * sizeof(double));
    return to;
}

}  // namespace

// Returns null for bad arguments, too few useful vertices or lack of memory. The caller's arrays
// are then unchanged and still the caller's, even with icopy 2. Arrays handed over with 2 must
// come from malloc, as they are released with free.
SISLCurve* NewSplineCurve(int in, int ik, double* et, double* coef, int ikind, int idim, int icopy)
{
    if (in < 1 || ik < 1 || idim < 1 || !et || !coef || ikind < 1 || ikind > 4 || icopy < 0 || icopy > 2) {
        return nullptr;
    }
    const bool rational = IsRationalKind(ikind);
    const int kdim = rational ? idim + 1 : idim;

    // Vertices that cannot influence the curve on its parameter range.
    int first = 0;
    while (first < in && et[first + ik] <= et[ik - 1]) ++first;
    int last = in;
    while (last > first && et[last - 1] >= et[in]) --last;
    // With ik = 3 and knots 0 0 0 0 1 1 1, the first of the four vertices has no effect: first is
    // 1, last stays 4 and 3 are kept.
    const int kept = last - first;
    if (kept < ik) return nullptr;

    const std::size_t nknots = static_cast<std::size_t>(kept) + static_cast<std::size_t>(ik);
    const std::size_t ncoef = static_cast<std::size_t>(kept) * static_cast<std::size_t>(kdim);
    double* knots = et + first;
    double* vertices = coef + static_cast<std::size_t>(first) * kdim;

    auto* curve = static_cast<SISLCurve*>(std::malloc(sizeof(SISLCurve)));
    if (!curve) return nullptr;
    // Starts the object's lifetime in malloc memory; ReleaseSplineCurve ends it with an explicit
    // destructor call and free.
    new (curve) SISLCurve();

    double* ownKnots = knots;
    double* ownCoef = vertices;
    if (icopy == 1) {
        ownKnots = CopyOf(knots, nknots);
        ownCoef = CopyOf(vertices, ncoef);
        // Either copy may have failed alone; free accepts the null one.
        if (!ownKnots || !ownCoef) {
            std::free(ownKnots);
            std::free(ownCoef);
            std::free(curve);
            return nullptr;
        }
    }

    double* divided = ownCoef;
    if (rational) {
        divided = static_cast<double*>(std::malloc(static_cast<std::size_t>(kept) * idim * sizeof(double)));
        if (!divided) {
            if (icopy == 1) {
                std::free(ownKnots);
                std::free(ownCoef);
            }
            std::free(curve);
            return nullptr;
        }
        // Each rational vertex ends in its weight: for idim 2, (4, 6, 2) is divided to (2, 3). The
        // curve keeps both forms, rcoef as given and ecoef divided.
        for (int i = 0; i < kept; ++i) {
            double w = ownCoef[static_cast<std::size_t>(i) * kdim + idim];
            // A zero weight would put the vertex at infinity; it is read as 1.
            if (std::abs(w) <= 1e-12 * std::max(1.0, std::abs(w))) w = 1.0;
            for (int c = 0; c < idim; ++c) {
                divided[static_cast<std::size_t>(i) * idim + c] = ownCoef[static_cast<std::size_t>(i) * kdim + c] / w;
            }
        }
    }

    // Comes after the last step that can fail, so a failed call has moved nothing. The ranges can
    // overlap, which memmove allows.
    if (icopy == 2 && first > 0) {
        // Owned arrays keep their start address, so they can be freed later.
        std::memmove(et, knots, nknots * sizeof(double));
        std::memmove(coef, vertices, ncoef * sizeof(double));
        ownKnots = et;
        ownCoef = coef;
        if (!rational) divided = coef;
    }

    curve->ik = ik;
    curve->in = kept;
    curve->et = ownKnots;
    curve->ikind = ikind;
    curve->idim = idim;
    curve->icopy = icopy;
    curve->cuopen = 1;
    if (rational) {
        curve->rcoef = ownCoef;
        curve->ecoef = divided;
    } else {
        curve->ecoef = ownCoef;
    }
    return curve;
}

void ReleaseSplineCurve(SISLCurve* curve)
{
    if (!curve) return;
    if (curve->icopy != 0) {
        std::free(curve->et);
        std::free(curve->ecoef);
        std::free(curve->rcoef);
    } else if (IsRationalKind(curve->ikind)) {
        // The arrays are borrowed, but the divided vertices were allocated by NewSplineCurve and
        // belong to the curve.
        std::free(curve->ecoef);
    }
    if (curve->pdir) {
        std::free(curve->pdir->ecoef);
        std::free(curve->pdir->esmooth);
        std::free(curve->pdir);
    }
    if (curve->pbox) {
        std::free(curve->pbox->emax);
        std::free(curve->pbox->emin);
        std::free(curve->pbox);
    }
    curve->~SISLCurve();
    std::free(curve);
}

CurveHandle AdoptCurve(SISLCurve* curve) noexcept
{
    if (!curve) return {};
    try {
        return CurveHandle(curve, ReleaseSplineCurve);
    } catch (...) {
        // The handle's constructor has already released the curve.
        return {};
    }
}

void ReportSplineError(const char* routine, int status, int position)
{
    std::fprintf(stderr, "\nError status : %d", status);
    std::fprintf(stderr, "   Call from routine : %s", routine);
    std::fprintf(stderr, "   Position : %d\n", position);
}

void FailSpline(const char* routine, int status, int* jstat, int position)
{
    *jstat = status;
    ReportSplineError(routine, status, position);
}

bool SplineValuesCoincide(double a, double b)
{
    // The tolerance is absolute up to size 1 and relative beyond it: 1e-12 for values near 0, 1e-9
    // for values near 1000.
    return std::abs(a - b) <= 1e-12 * std::max({1.0, std::abs(a), std::abs(b)});
}
