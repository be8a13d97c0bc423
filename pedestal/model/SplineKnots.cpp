// Knot vectors: making them from parameter values, locating parameters in them,
// multiplicities, periodicity and the knots of an order raise.
#include <cmath>
#include <cstdlib>

#include "pedestal/model/SplineRoutines.h"

namespace {

// The knot vector is usable: non-decreasing and no value more than ik times.
bool KnotsValid(const double* et, int count, int ik)
{
    // run counts how often the current value has occurred in a row; with ik = 4, a fifth equal
    // knot makes it 5 and the vector is refused.
    int run = 1;
    for (int i = 1; i < count; ++i) {
        // The negated comparison also refuses NaN, which a plain less-than test would let through.
        if (!(et[i] >= et[i - 1])) return false;
        run = et[i] == et[i - 1] ? run + 1 : 1;
        if (run > ik) return false;
    }
    return count > 0;
}

// Open and closed types: interior knots between the k end knots at each side.
void OpenKnots(const double* par, int n, int k, double* et)
{
    const int s = k / 2;
    // The first k slots are kept for the start knots, so n - k interior places remain. With n < k
    // there are none, and put stores nothing.
    int pos = k;
    // Interior values that land at position n or beyond give way to the end knots.
    auto put = [&](double v) {
        if (pos < n) et[pos] = v;
        ++pos;
    };
    // p counts the leading values equal to the first and q the trailing ones equal to the last. If
    // all values are equal, both reach n, the interior step is skipped, and the resulting n + k
    // equal knots fail KnotsValid.
    int p = 1;
    while (p < n && par[p] == par[0]) ++p;
    int q = 1;
    while (q < n && par[n - 1 - q] == par[n - 1]) ++q;
    if (p < n && q < n) {
        const bool odd = k % 2 == 1;
        double lead = 0.0, trail = 0.0;
        if (!odd) {
            lead = (par[0] + par[p]) / 2;
            trail = (par[n - 1] + par[n - q - 1]) / 2;
            // Both midpoints coincide when, for instance, only two distinct values exist. The
            // third points keep them apart: k = 4 with values 0, 0, 0, 1, 1, 1 gives the interior
            // knots 1/3 and 2/3 rather than 1/2 twice.
            if (lead == trail) {
                lead = (2 * par[0] + par[p]) / 3;
                trail = (2 * par[n - 1] + par[n - q - 1]) / 3;
            }
        }
        // More than s equal values at the start leave p - s knots to be made up before the first
        // distinct value. Odd orders spread them evenly, even orders repeat lead.
        if (p > s) {
            const double step = (par[p] - par[0]) / (p - s + 1);
            for (int i = 1; i <= p - s; ++i) put(odd ? par[0] + i * step : lead);
        }
        // For k = 4 and values 0, 1, 2, 3, 4 only u = 2 qualifies, so the knots are 0 four times,
        // 2, and 4 four times.
        for (int u = std::max(s, p); u <= n - 1 - std::max(s, q); ++u) {
            put(odd ? (par[u] + par[u + 1]) / 2 : par[u]);
        }
        if (q > s) {
            const double step = (par[n - 1] - par[n - q - 1]) / (q - s + 1);
            for (int i = 1; i <= q - s; ++i) put(odd ? par[n - q - 1] + i * step : trail);
        }
    }
    for (int i = pos; i < n; ++i) et[i] = par[n - 1];  // only when the values ran out early
    for (int i = 0; i < k; ++i) et[i] = par[0];
    // This must follow the start knots: with n < k the two ranges overlap and the end value has to
    // win. For n = 2 and k = 4 that gives two start knots and four end knots.
    for (int i = 0; i < k; ++i) et[n + i] = par[n - 1];
}

// Periodic type: the values (or their midpoints for odd orders) continued by
// whole periods on both sides.
void PeriodicKnots(const double* par, int n, int k, double* et)
{
    const double period = par[n] - par[0];
    const int s = k / 2;
    auto value = [&](int h) {
        // Integer division truncates towards zero, so negative positions are rounded down by hand.
        // With n = 5, h = -1 gives wraps = -1 and idx = 4, the last value one period earlier.
        int wraps = h >= 0 ? h / n : -((-h + n - 1) / n);
        const int idx = h - wraps * n;
        return par[idx] + wraps * period;
    };
    const int count = n + 2 * k - 1;
    for (int j = 0; j < count; ++j) {
        if (k % 2 == 1) {
            const int h = j - s - 1;
            et[j] = (value(h) + value(h + 1)) / 2;
        } else {
            // The shift by s puts par[0] at et[s], so for k = 4 the knot et[ik - 1] is par[1], not
            // par[0].
            et[j] = value(j - s);
        }
    }
}

}  // namespace

void s1902(const double epar[], int in, int ik, int cuopen, double** gknot, int* jstat)
{
    *gknot = nullptr;
    *jstat = 0;
    if (in < 1 || ik < 1) {
        FailSpline("s1902", -112, jstat);
        return;
    }
    const bool periodic = cuopen == -1;
    const int count = periodic ? in + 2 * ik - 1 : in + ik;
    auto* et = static_cast<double*>(std::malloc(static_cast<std::size_t>(count) * sizeof(double)));
    if (!et) {
        FailSpline("s1902", -101, jstat);
        return;
    }
    if (periodic) {
        PeriodicKnots(epar, in, ik, et);
    } else {
        OpenKnots(epar, in, ik, et);
    }
    // Too many repeated parameter values only show up here. The array is released and *gknot stays
    // null.
    if (!KnotsValid(et, count, ik)) {
        std::free(et);
        FailSpline("s1902", -112, jstat);
        return;
    }
    *gknot = et;
}

void s1219(const double et[], int ik, int in, int* ileft, double ax, int* jstat)
{
    *jstat = 0;
    if (ik < 1) return FailSpline("s1219", -110, jstat);
    if (in < ik) return FailSpline("s1219", -111, jstat);
    // Both end intervals must be nonempty, because the clamped results below return them without a
    // further search.
    if (!(et[ik - 1] < et[ik]) || !(et[in - 1] < et[in])) return FailSpline("s1219", -112, jstat);
    // Values at or past the end use the last interval. This covers ax == et[in], which no
    // half-open interval up to there contains.
    if (ax >= et[in - 1]) {
        *ileft = in - 1;
        return;
    }
    if (ax <= et[ik - 1]) {
        *ileft = ik - 1;
        return;
    }
    auto holds = [&](int l) { return l >= ik - 1 && l <= in - 1 && et[l] <= ax && ax < et[l + 1]; };
    const int hint = *ileft;
    // Successive evaluations tend to stay in or next to the same interval, so these three are
    // tried before bisecting. The index bounds in holds are tested before et is read.
    for (int l : {hint, hint + 1, hint - 1}) {
        if (holds(l)) {
            *ileft = l;
            return;
        }
    }
    // et[lo] <= ax < et[hi]
    int lo = ik - 1, hi = in - 1;
    // Moving lo up on equality ends at the last of several equal knots, so the interval found is
    // never empty. With knots 0, 0, 0, 0, 1, 1, 2, 3, 3, 3, 3, order 4 and ax = 1, the result is
    // 5, not 4.
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        if (et[mid] <= ax) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    *ileft = lo;
}

int s6knotmult(const double et[], int ik, int in, int* ileft, double ax, int* jstat)
{
    s1219(et, ik, in, ileft, ax, jstat);
    if (*jstat < 0) {
        ReportSplineError("s6knotmult", *jstat, 0);
        return 0;
    }
    int mult = 0;
    for (int i = *ileft; i >= 0 && et[i] == ax; --i) ++mult;
    // The upward walk is needed at the end of the range: for ax == et[in] the interval is in - 1,
    // whose knot lies below ax, and every equal knot comes after it.
    for (int i = *ileft + 1; i < in + ik && et[i] == ax; ++i) ++mult;
    return mult;
}

int test_cyclic_knots(const double et[], int in, int ik, int* jstat)
{
    *jstat = 0;
    int hint = ik - 1;
    int status = 0;
    const int m = s6knotmult(et, ik, in, &hint, et[ik - 1], &status);
    int mEnd = 0;
    if (status >= 0) mEnd = s6knotmult(et, ik, in, &hint, et[in], &status);
    if (status < 0) {
        FailSpline("test_cyclic_knots", status, jstat, 1);
        return 0;
    }
    // Ends of full multiplicity ik leave no knots outside the range that could repeat the other
    // end.
    if (m != mEnd || m >= ik) return 0;
    const double period = et[in] - et[ik - 1];
    // The ik - m knots before the start must recur one period later before the end, and those
    // following the start must recur after the end. The largest index read is in + ik - 1, the
    // last knot.
    for (int j = 0; j < ik - m; ++j) {
        if (!SplineValuesCoincide(et[in - (ik - m) + j], et[j] + period)) return 0;
        if (!SplineValuesCoincide(et[in + m + j], et[ik + j] + period)) return 0;
    }
    return in < 2 * ik - m ? 1 : 2;
}

void s1754(const double et[], int in, int ik, int iraise, double** etd, int* ind, int* jstat)
{
    *etd = nullptr;
    *ind = 0;
    *jstat = 0;
    const int count = in + ik;
    if (ik < 1 || in < ik || iraise < 0) return FailSpline("s1754", -112, jstat);
    int distinct = 1;
    for (int i = 1; i < count; ++i) {
        if (!(et[i] >= et[i - 1])) return FailSpline("s1754", -112, jstat);
        if (et[i] != et[i - 1]) ++distinct;
    }
    // Raising every multiplicity along with the degree keeps the continuity at each knot. For
    // order 4, knots 0 four times, 1, and 2 four times have 3 distinct values, so one raise gives
    // 9 + 3 = 12 knots and 12 - 5 = 7 vertices.
    const int newCount = count + distinct * iraise;
    auto* out = static_cast<double*>(std::malloc(static_cast<std::size_t>(newCount) * sizeof(double)));
    if (!out) return FailSpline("s1754", -101, jstat);
    int pos = 0;
    for (int i = 0; i < count; ++i) {
        out[pos++] = et[i];
        if (i + 1 == count || et[i + 1] != et[i]) {
            for (int r = 0; r < iraise; ++r) out[pos++] = et[i];
        }
    }
    *etd = out;
    *ind = newCount - (ik + iraise);
}

void s1755(const double et[], int in, int ik, double** etd, int* ind, int* jstat)
{
    s1754(et, in, ik, 1, etd, ind, jstat);
    if (*jstat < 0) ReportSplineError("s1755", *jstat, 0);
}
