// Evaluating curves: B-spline values and derivatives, positions and derivatives
// of polynomial and rational curves, curvature.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "pedestal/model/SplineRoutines.h"

namespace {

constexpr int kMaxOrder = 64;  // keeps the recurrences' work tables on the stack

// The hint already names the interval that ends at ax (or holds it, at the ends).
bool IsLeftInterval(const double* et, int ik, int in, int l, double ax)
{
    if (l < ik - 1 || l > in - 1 || !(et[l] < et[l + 1])) return false;
    if (l == ik - 1 && ax <= et[l + 1]) return true;
    if (l == in - 1 && ax > et[l]) return true;
    return et[l] < ax && ax <= et[l + 1];
}

// The interval for evaluation from the left: at an inner knot, the one that ends there.
void LocateLeft(const double* et, int ik, int in, int* ileft, double ax, int* jstat)
{
    s1219(et, ik, in, ileft, ax, jstat);
    if (*jstat < 0 || *ileft == ik - 1 || ax != et[*ileft]) return;
    int hint = *ileft;
    const int mult = s6knotmult(et, ik, in, &hint, ax, jstat);
    if (*jstat < 0) return;
    *ileft = std::max(ik - 1, *ileft - mult);
}

}  // namespace

void s1220(const double et[], int ik, int in, int* ileft, double ax, int ider, double ebiatx[], int* jstat)
{
    *jstat = 0;
    if (ider < 0) return FailSpline("s1220", -178, jstat);
    if (ik < 1) return FailSpline("s1220", -110, jstat);
    if (ik > kMaxOrder) return FailSpline("s1220", -110, jstat);
    if (in < ik) return FailSpline("s1220", -111, jstat);
    if (!IsLeftInterval(et, ik, in, *ileft, ax)) {
        LocateLeft(et, ik, in, ileft, ax, jstat);
        if (*jstat < 0) return ReportSplineError("s1220", *jstat, 0);
    }
    const int l = *ileft;
    if (!(et[l] < et[l + 1])) return FailSpline("s1220", -112, jstat);

    // values[q][m]: the order-(q + 1) B-spline with first knot l - q + m, m = 0 ... q.
    double values[kMaxOrder][kMaxOrder];
    values[0][0] = 1.0;
    for (int q = 1; q < ik; ++q) {
        for (int m = 0; m <= q; ++m) {
            const int g = l - q + m;  // global index of the function
            double v = 0.0;
            if (m > 0) {  // N(g, q) from the lower order, which is nonzero for m - 1 in 0 ... q - 1
                const double den = et[g + q] - et[g];
                if (den > 0) v += (ax - et[g]) / den * values[q - 1][m - 1];
            }
            if (m < q) {
                const double den = et[g + q + 1] - et[g + 1];
                if (den > 0) v += (et[g + q + 1] - ax) / den * values[q - 1][m];
            }
            values[q][m] = v;
        }
    }

    const int k = ik;
    for (int f = 0; f < k; ++f) {
        ebiatx[f * (ider + 1)] = values[k - 1][f];
        // Coefficients of the derivatives of N(g) on the lower orders, over the
        // functions l - k + 1 ... l (those further out do not reach the interval).
        double coef[kMaxOrder];
        for (int m = 0; m < k; ++m) coef[m] = m == f ? 1.0 : 0.0;
        for (int d = 1; d <= ider; ++d) {
            double value = 0.0;
            const int order = k - d + 1;  // order before this differentiation
            if (order >= 2) {
                for (int m = k - 1; m >= 0; --m) {
                    const int gm = l - k + 1 + m;
                    const double den = et[gm + order - 1] - et[gm];
                    const double prev = m > 0 ? coef[m - 1] : 0.0;
                    coef[m] = den > 0 ? (order - 1) * (coef[m] - prev) / den : 0.0;
                }
                // Order order - 1 functions that reach the interval: first knots l - order + 2 ... l.
                const int q = order - 2;
                for (int m = 0; m <= q; ++m) {
                    const int local = m + (k - 1 - q);
                    value += coef[local] * values[q][m];
                }
            }
            ebiatx[f * (ider + 1) + d] = value;
        }
    }
}

void S1227(const SISLCurve* pc, int ider, double ax, int* ileft, double eder[], int* jstat)
{
    *jstat = 0;
    if (!pc || pc->idim < 1) return FailSpline("S1227", -102, jstat);
    if (pc->ik < 1) return FailSpline("S1227", -110, jstat);
    if (pc->in < pc->ik) return FailSpline("S1227", -111, jstat);
    if (ider < 0) return FailSpline("S1227", -178, jstat);
    const bool rational = IsRationalKind(pc->ikind) && pc->rcoef;
    const int dim = pc->idim;
    const int kdim = rational ? dim + 1 : dim;
    const double* coef = rational ? pc->rcoef : pc->ecoef;
    const int k = pc->ik;

    LocateLeft(pc->et, k, pc->in, ileft, ax, jstat);
    if (*jstat < 0) return ReportSplineError("S1227", *jstat, 0);
    const int l = *ileft;
    if (!(pc->et[l] < pc->et[l + 1])) return FailSpline("S1227", -112, jstat);

    // Derivatives of the polynomial form beyond k - 1 vanish.
    const int nd = std::min(ider, k - 1);
    auto* basis = static_cast<double*>(std::malloc(static_cast<std::size_t>(k) * (nd + 1) * sizeof(double)));
    const std::size_t nout = static_cast<std::size_t>(ider + 1) * kdim;
    double* homog = rational ? static_cast<double*>(std::malloc(nout * sizeof(double))) : eder;
    if (!basis || !homog) {
        std::free(basis);
        if (rational) std::free(homog);
        return FailSpline("S1227", -101, jstat);
    }
    s1220(pc->et, k, pc->in, ileft, ax, nd, basis, jstat);
    if (*jstat < 0) {
        std::free(basis);
        if (rational) std::free(homog);
        return ReportSplineError("S1227", *jstat, 0);
    }
    std::fill(homog, homog + nout, 0.0);
    for (int f = 0; f < k; ++f) {
        const double* v = coef + static_cast<std::size_t>(l - k + 1 + f) * kdim;
        for (int d = 0; d <= nd; ++d) {
            const double b = basis[f * (nd + 1) + d];
            for (int c = 0; c < kdim; ++c) homog[d * kdim + c] += b * v[c];
        }
    }
    std::free(basis);
    if (rational) {
        s6ratder(homog, dim, ider, eder, jstat);
        std::free(homog);
        if (*jstat < 0) return ReportSplineError("S1227", *jstat, 0);
    }
}

void s6ratder(const double eder[], int idim, int ider, double gder[], int* jstat)
{
    *jstat = 0;
    if (ider < 0) return FailSpline("s6ratder", -178, jstat);
    if (idim < 1) return FailSpline("s6ratder", -102, jstat);
    const int kdim = idim + 1;
    double w0 = eder[idim];
    if (std::abs(w0) <= 1e-12 * std::max(1.0, std::abs(w0))) w0 = 1.0;
    for (int j = 0; j <= ider; ++j) {
        for (int c = 0; c < idim; ++c) {
            double sum = eder[j * kdim + c];
            double binom = 1.0;  // binomial(j, i)
            for (int i = 1; i <= j; ++i) {
                binom = binom * (j - i + 1) / i;
                sum -= binom * eder[i * kdim + idim] * gder[(j - i) * idim + c];
            }
            gder[j * idim + c] = sum / w0;
        }
    }
}

void s1226(const SISLCurve* pc, int ider, double ax, int* ileft, double eder[], double ecurv[], double* aradius,
           int* jstat)
{
    *jstat = 0;
    if (!pc || pc->idim < 1) return FailSpline("s1226", -102, jstat);
    if (ider < 0) return FailSpline("s1226", -178, jstat);
    const int dim = pc->idim;
    const int nd = std::max(ider, 2);
    auto* all = static_cast<double*>(std::malloc(static_cast<std::size_t>(nd + 1) * dim * sizeof(double)));
    if (!all) return FailSpline("s1226", -101, jstat);
    S1227(pc, nd, ax, ileft, all, jstat);
    if (*jstat < 0) {
        std::free(all);
        return ReportSplineError("s1226", *jstat, 0);
    }
    std::copy(all, all + static_cast<std::size_t>(ider + 1) * dim, eder);

    const double* d1 = all + dim;
    const double* d2 = all + 2 * dim;
    double len2 = 0.0;
    for (int c = 0; c < dim; ++c) len2 += d1[c] * d1[c];
    const double len = std::sqrt(len2);
    double knorm = 0.0;
    if (len <= 1e-12 * std::max(1.0, len)) {
        // No tangent: the curvature is taken as zero rather than divided by zero.
        for (int c = 0; c < dim; ++c) ecurv[c] = 0.0;
    } else {
        double along = 0.0;
        for (int c = 0; c < dim; ++c) along += d2[c] * d1[c] / len;
        for (int c = 0; c < dim; ++c) {
            ecurv[c] = (d2[c] - along * d1[c] / len) / len2;
            knorm += ecurv[c] * ecurv[c];
        }
        knorm = std::sqrt(knorm);
    }
    *aradius = -1.0;
    if (knorm > 1e-12 * std::max(1.0, knorm) && 1.0 / knorm <= 10000.0) *aradius = 1.0 / knorm;
    std::free(all);
}
