// Raising the order of a curve without changing it.
//
// Each polynomial piece is written in Bezier form, raised there, and the new
// vertices are read off the raised pieces as blossom values at the new knots: a
// spline's vertex is the blossom of any of its pieces under that vertex's basis
// function, taken at the function's inner knots.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pedestal/model/SplineRoutines.h"

namespace {

// Blossom of the piece on [et[l], et[l + 1]] of the curve (et, ecoef, order k)
// at args[0 ... k - 2], by the de Boor recursion with one argument per level.
// work: k * dim doubles; the result is written to out.
void PieceBlossom(const double* et, const double* ecoef, int k, int dim, int l, const double* args, double* work,
                  double* out)
{
    const int d = k - 1;
    std::memcpy(work, ecoef + static_cast<std::size_t>(l - d) * dim, static_cast<std::size_t>(k) * dim * sizeof(double));
    // work[i] holds the vertex l - d + i.
    for (int r = 1; r <= d; ++r) {
        const double u = args[r - 1];
        for (int i = d; i >= r; --i) {
            const int g = l - d + i;
            const double a = (u - et[g]) / (et[g + d + 1 - r] - et[g]);
            for (int c = 0; c < dim; ++c) {
                work[i * dim + c] = (1 - a) * work[(i - 1) * dim + c] + a * work[i * dim + c];
            }
        }
    }
    std::memcpy(out, work + static_cast<std::size_t>(d) * dim, static_cast<std::size_t>(dim) * sizeof(double));
}

double Binomial(int n, int k)
{
    double b = 1.0;
    for (int i = 1; i <= k; ++i) b = b * (n - k + i) / i;
    return b;
}

}  // namespace

void s1753(const double et[], const double ecoef[], int in, int ik, int idim, const double etd[], int ind, int ikd,
           double ecoefd[], int* jstat)
{
    *jstat = 0;
    const int raise = ikd - ik;
    if (ik < 1 || in < ik || idim < 1 || raise < 0 || ind < ikd) return FailSpline("s1753", -112, jstat);
    int distinct = 1;
    for (int i = 1; i < in + ik; ++i) {
        if (et[i] != et[i - 1]) ++distinct;
    }
    if (ind + ikd != in + ik + distinct * raise) return FailSpline("s1753", -112, jstat);
    if (!(et[ik - 1] < et[in])) return FailSpline("s1753", -112, jstat);

    const int d = ik - 1, dd = ikd - 1;
    const std::size_t dimz = static_cast<std::size_t>(idim);
    // Bezier vertices of one piece (d + 1), raised (dd + 1), the blossom work
    // table (max(ik, ikd)) and the arguments (max(d, dd)).
    const std::size_t need = (static_cast<std::size_t>(d + 1) + (dd + 1) + std::max(ik, ikd)) * dimz +
                             static_cast<std::size_t>(std::max(d, dd) + 1);
    auto* scratch = static_cast<double*>(std::malloc(need * sizeof(double)));
    if (!scratch) return FailSpline("s1753", -101, jstat);
    double* bez = scratch;
    double* raised = bez + static_cast<std::size_t>(d + 1) * dimz;
    double* work = raised + static_cast<std::size_t>(dd + 1) * dimz;
    double* args = work + static_cast<std::size_t>(std::max(ik, ikd)) * dimz;

    const double lo = et[ik - 1], hi = et[in];
    for (int j = 0; j < ind; ++j) {
        // A nonempty new interval under the function j, inside the old range when one
        // is; the longest such, as blossoms far outside their piece lose precision.
        int pick = -1;
        bool inside = false;
        for (int lp = j; lp <= j + dd; ++lp) {
            if (!(etd[lp] < etd[lp + 1])) continue;
            const bool in = etd[lp] >= lo && etd[lp] < hi;
            const bool longer = pick < 0 || etd[lp + 1] - etd[lp] > etd[pick + 1] - etd[pick];
            if ((in && !inside) || (in == inside && longer)) {
                pick = lp;
                inside = in;
            }
        }
        double at = pick >= 0 ? etd[pick] : etd[j];
        at = std::clamp(at, lo, hi);
        // The old piece that starts at that knot (the last piece at the end of the range).
        int l = ik - 1;
        while (l < in - 1 && et[l + 1] <= at) ++l;
        while (l > ik - 1 && !(et[l] < et[l + 1])) --l;
        const double a = et[l], b = et[l + 1];

        // The piece's Bezier vertices: blossom values at (a ... a, b ... b).
        for (int i = 0; i <= d; ++i) {
            for (int r = 0; r < d; ++r) args[r] = r < d - i ? a : b;
            PieceBlossom(et, ecoef, ik, idim, l, args, work, bez + static_cast<std::size_t>(i) * dimz);
        }
        // Raised to degree dd.
        for (int i = 0; i <= dd; ++i) {
            for (std::size_t c = 0; c < dimz; ++c) raised[i * dimz + c] = 0.0;
            for (int q = std::max(0, i - raise); q <= std::min(d, i); ++q) {
                const double w = Binomial(d, q) * Binomial(raise, i - q) / Binomial(dd, i);
                for (std::size_t c = 0; c < dimz; ++c) raised[i * dimz + c] += w * bez[q * dimz + c];
            }
        }
        // Blossom of the raised piece at the new function's inner knots (de Casteljau).
        std::memcpy(work, raised, static_cast<std::size_t>(dd + 1) * dimz * sizeof(double));
        for (int r = 1; r <= dd; ++r) {
            const double t = (etd[j + r] - a) / (b - a);
            for (int i = 0; i <= dd - r; ++i) {
                for (std::size_t c = 0; c < dimz; ++c) {
                    work[i * dimz + c] = (1 - t) * work[i * dimz + c] + t * work[(i + 1) * dimz + c];
                }
            }
        }
        std::memcpy(ecoefd + static_cast<std::size_t>(j) * dimz, work, dimz * sizeof(double));
    }
    std::free(scratch);
}

void s1750(const SISLCurve* pc, int ik, SISLCurve** rc, int* jstat)
{
    *rc = nullptr;
    *jstat = 0;
    if (!pc || ik < pc->ik || pc->ik < 1 || pc->in < pc->ik) return FailSpline("s1750", -112, jstat);
    const bool rational = IsRationalKind(pc->ikind) && pc->rcoef;
    const int kdim = rational ? pc->idim + 1 : pc->idim;
    const double* coef = rational ? pc->rcoef : pc->ecoef;

    double* knots = nullptr;
    int ind = pc->in;
    if (ik == pc->ik) {
        knots = static_cast<double*>(std::malloc(static_cast<std::size_t>(pc->in + pc->ik) * sizeof(double)));
        if (knots) std::memcpy(knots, pc->et, static_cast<std::size_t>(pc->in + pc->ik) * sizeof(double));
    } else if (ik == pc->ik + 1) {
        s1755(pc->et, pc->in, pc->ik, &knots, &ind, jstat);
    } else {
        s1754(pc->et, pc->in, pc->ik, ik - pc->ik, &knots, &ind, jstat);
    }
    if (*jstat < 0) return ReportSplineError("s1750", *jstat, 0);
    if (!knots) return FailSpline("s1750", -101, jstat);

    auto* vertices = static_cast<double*>(std::malloc(static_cast<std::size_t>(ind) * kdim * sizeof(double)));
    if (!vertices) {
        std::free(knots);
        return FailSpline("s1750", -101, jstat);
    }
    if (ik == pc->ik) {
        std::memcpy(vertices, coef, static_cast<std::size_t>(ind) * kdim * sizeof(double));
    } else {
        s1753(pc->et, coef, pc->in, pc->ik, kdim, knots, ind, ik, vertices, jstat);
        if (*jstat < 0) {
            std::free(knots);
            std::free(vertices);
            return ReportSplineError("s1750", *jstat, 0);
        }
    }
    SISLCurve* out = NewSplineCurve(ind, ik, knots, vertices, pc->ikind, pc->idim, 2);
    if (!out) {
        std::free(knots);
        std::free(vertices);
        return FailSpline("s1750", -171, jstat);
    }
    out->cuopen = pc->cuopen;
    *rc = out;
}
