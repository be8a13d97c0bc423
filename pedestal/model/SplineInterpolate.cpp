// Curves from points: control polygons and cubic Hermite interpolation.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "pedestal/model/SplineRoutines.h"

namespace {

double Distance(const double* a, const double* b, int dim)
{
    double s = 0.0;
    for (int c = 0; c < dim; ++c) s += (a[c] - b[c]) * (a[c] - b[c]);
    return std::sqrt(s);
}

// Compares coordinate by coordinate with the tolerance of SplineValuesCoincide, not by the
// distance between the points.
bool VectorsCoincide(const double* a, const double* b, int dim)
{
    for (int c = 0; c < dim; ++c) {
        if (!SplineValuesCoincide(a[c], b[c])) return false;
    }
    return true;
}

}  // namespace

// Uses the points themselves as control vertices, so the curve generally does not pass through the
// inner ones. The accumulated point distances serve only to make the knots.
void s1630(const double epoint[], int inbpnt, double astpar, int iopen, int idim, int ik, SISLCurve** rc,
           int* jstat)
{
    *rc = nullptr;
    *jstat = 0;
    // A curve needs at least as many vertices as its order. Three points with ik = 4 first give a
    // curve of order 3, which is raised to 4 at the end.
    const int k = std::min(inbpnt, ik);
    if (k < 2) return FailSpline("s1630", -109, jstat);
    if (iopen < -1 || iopen > 1) return FailSpline("s1630", -113, jstat);
    if (idim < 1) return FailSpline("s1630", -102, jstat);

    const std::size_t n = static_cast<std::size_t>(inbpnt);
    auto* par = static_cast<double*>(std::malloc((n + 1) * sizeof(double)));
    if (!par) return FailSpline("s1630", -101, jstat);
    par[0] = astpar;
    for (std::size_t i = 1; i < n; ++i) par[i] = par[i - 1] + Distance(epoint + (i - 1) * idim, epoint + i * idim, idim);
    // The extra slot holds the way back from the last point to the first. Points at 0, 3 and 7 on
    // a line with astpar 0 give 0, 3, 7, 14. Only the closed case counts this slot in the call
    // below.
    par[n] = par[n - 1] + Distance(epoint, epoint + (n - 1) * idim, idim);

    double* knots = nullptr;
    s1902(par, iopen == 0 ? inbpnt + 1 : inbpnt, k, iopen, &knots, jstat);
    std::free(par);
    if (*jstat < 0) return ReportSplineError("s1630", *jstat, 0);

    // A closed curve repeats its first point, a periodic one its first k - 1 points. Five points
    // at order 4 thus give 5 vertices when open, 6 when closed and 8 when periodic. As k is at
    // most inbpnt, the copy below stays inside epoint.
    const int extra = iopen == 0 ? 1 : iopen == -1 ? k - 1 : 0;
    const int nvert = inbpnt + extra;
    auto* vertices = static_cast<double*>(std::malloc(static_cast<std::size_t>(nvert) * idim * sizeof(double)));
    if (!vertices) {
        std::free(knots);
        return FailSpline("s1630", -101, jstat);
    }
    std::memcpy(vertices, epoint, n * idim * sizeof(double));
    for (int e = 0; e < extra; ++e) {
        std::memcpy(vertices + (n + e) * idim, epoint + static_cast<std::size_t>(e) * idim, idim * sizeof(double));
    }
    // Mode 2 hands over both arrays: after success they are released with the curve, while after a
    // failure they still belong to this function.
    SISLCurve* curve = NewSplineCurve(nvert, k, knots, vertices, 1, idim, 2);
    if (!curve) {
        std::free(knots);
        std::free(vertices);
        return FailSpline("s1630", -101, jstat);
    }
    curve->cuopen = iopen;
    if (k < ik) {
        SISLCurve* raised = nullptr;
        s1750(curve, ik, &raised, jstat);
        // The raised curve is a separate record, so the lower-order one is released whether or not
        // the raising succeeded.
        ReleaseSplineCurve(curve);
        if (*jstat < 0) return ReportSplineError("s1630", *jstat, 0);
        curve = raised;
    }
    *rc = curve;
}

// Builds a cubic with two vertices per point, placed before and after it along its derivative.
// Inner parameters become double knots, which keeps the first derivative continuous where
// parameters are distinct. On failure *rc stays null.
void s1379(const double epoint[], const double ederiv[], const double epar[], int inbpnt, int idim, SISLCurve** rc,
           int* jstat)
{
    *rc = nullptr;
    *jstat = 0;
    if (inbpnt < 2) return FailSpline("s1379", -181, jstat);
    if (idim < 1) return FailSpline("s1379", -102, jstat);
    for (int i = 1; i < inbpnt; ++i) {
        // The negated test also rejects NaN. Equal neighbouring parameters are accepted.
        if (!(epar[i] >= epar[i - 1])) return FailSpline("s1379", -112, jstat);
    }
    const int n = inbpnt;
    const std::size_t dim = static_cast<std::size_t>(idim);
    const int nknots = 2 * n + 4;
    const int nvert = 2 * n;
    auto* et = static_cast<double*>(std::malloc(static_cast<std::size_t>(nknots) * sizeof(double)));
    auto* coef = static_cast<double*>(std::malloc(static_cast<std::size_t>(nvert) * dim * sizeof(double)));
    if (!et || !coef) {
        std::free(et);
        std::free(coef);
        return FailSpline("s1379", -101, jstat);
    }
    // Three points at parameters 0, 1, 3 give the knots 0 0 0 0 1 1 3 3 3 3.
    for (int i = 0; i < 4; ++i) {
        et[i] = epar[0];
        et[2 * n + i] = epar[n - 1];
    }
    for (int i = 1; i < n - 1; ++i) et[2 * i + 2] = et[2 * i + 3] = epar[i];

    const double* p0 = epoint;
    const double* pn = epoint + (n - 1) * dim;
    const bool samePoints = VectorsCoincide(p0, pn, idim);
    const bool sameDerivs = VectorsCoincide(ederiv, ederiv + (n - 1) * dim, idim);
    if (samePoints) {
        // A closed loop: the outer knots continue the parameter steps across the seam.
        const double before = epar[0] - (epar[n - 1] - epar[n - 2]);
        const double after = epar[1] + epar[n - 1] - epar[0];
        // With parameters 0, 1, 3 the new outer values are -2 and 4. Matching end derivatives give
        // -2 -2 0 0 1 1 3 3 4 4; differing ones replace just the outermost knot at each end.
        const int outer = sameDerivs ? 2 : 1;
        for (int i = 0; i < outer; ++i) {
            et[i] = before;
            et[nknots - 1 - i] = after;
        }
    }
    for (int i = 0; i < n; ++i) {
        // The offsets are a third of the adjoining knot steps, so the outer knots must be final by
        // now. At parameter 1 of 0, 1, 3 they are 1/3 and 2/3. At an open end the outward step is
        // zero and the vertex is the end point itself.
        const double back = (et[2 * i + 3] - et[2 * i + 1]) / 3;
        const double ahead = (et[2 * i + 4] - et[2 * i + 2]) / 3;
        for (std::size_t c = 0; c < dim; ++c) {
            const double p = epoint[i * dim + c], d = ederiv[i * dim + c];
            coef[(2 * i) * dim + c] = p - back * d;
            coef[(2 * i + 1) * dim + c] = p + ahead * d;
        }
    }
    // Mode 1 copies the arrays, so the local ones are freed in either case. The new curve may have
    // dropped vertices, which is why the code below reads curve->in instead of nvert.
    SISLCurve* curve = NewSplineCurve(nvert, 4, et, coef, 1, idim, 1);
    std::free(et);
    std::free(coef);
    if (!curve) return FailSpline("s1379", -171, jstat);

    // A vertex that repeats its predecessor at a knot of full multiplicity adds
    // nothing: the curve is continuous there anyway.
    for (int j = curve->in - 2; j >= 1; --j) {
        double* t = curve->et;
        double* v = curve->ecoef;
        if (t[j] != t[j + 3] || !VectorsCoincide(v + j * dim, v + (j - 1) * dim, idim)) continue;
        std::memmove(v + j * dim, v + (j + 1) * dim, (curve->in - j - 1) * dim * sizeof(double));
        std::memmove(t + j, t + j + 1, (curve->in + curve->ik - j - 1) * sizeof(double));
        --curve->in;
    }

    if (samePoints) {
        int status = 0;
        // The knots are tested after the removals above, since those change them. Only result 2
        // marks the curve periodic.
        const int cyclic = test_cyclic_knots(curve->et, curve->in, curve->ik, &status);
        if (status < 0) {
            ReleaseSplineCurve(curve);
            return FailSpline("s1379", status, jstat);
        }
        if (cyclic == 2) curve->cuopen = -1;
    }
    *rc = curve;
}

// Chooses the parameters and leaves the curve to s1379: accumulated chord lengths when ipar is 1,
// otherwise 0, 1, 2 and so on. Repeated neighbouring points give equal chord-length parameters,
// which s1379 accepts.
void s1380(const double epoint[], const double ederiv[], int inbpnt, int idim, int ipar, SISLCurve** rc, int* jstat)
{
    *rc = nullptr;
    *jstat = 0;
    if (inbpnt < 2) return FailSpline("s1380", -181, jstat);
    if (idim < 1) return FailSpline("s1380", -102, jstat);
    auto* par = static_cast<double*>(std::malloc(static_cast<std::size_t>(inbpnt) * sizeof(double)));
    if (!par) return FailSpline("s1380", -101, jstat);
    par[0] = 0.0;
    for (int i = 1; i < inbpnt; ++i) {
        par[i] = ipar == 1 ? par[i - 1] + Distance(epoint + (i - 1) * idim, epoint + i * idim, idim) : i;
    }
    s1379(epoint, ederiv, par, inbpnt, idim, rc, jstat);
    std::free(par);
    // s1379 has already set the status and left *rc null; this only adds the calling routine's
    // name to the report.
    if (*jstat < 0) ReportSplineError("s1380", *jstat, 0);
}
