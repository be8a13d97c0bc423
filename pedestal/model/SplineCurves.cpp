/*
 * Builds curve handles from lists of 3D points and evaluates them through the status-reporting
 * spline routines. Both makers pack their input into a flat xyz array, let a routine create a raw
 * curve, and pass that to Take for ownership. A negative status becomes false, and the output
 * handle is assigned only as the last step.
 */
#include "pedestal/model/SplineCurves.h"

#include <cmath>
#include <new>

#include "pedestal/model/SplineRoutines.h"

namespace {

bool Flatten(const std::vector<std::array<double, 3>>& points, std::vector<double>& flat)
{
    try {
        // This is the only allocation: the appends below fit the reserved space, so catching the
        // failure here is enough.
        flat.reserve(points.size() * 3);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (const auto& p : points) flat.insert(flat.end(), p.begin(), p.end());
    return true;
}

bool Take(CurveHandle& out, SISLCurve* curve)
{
    // AdoptCurve takes charge of the raw curve even when it fails, so it must not be released
    // again here.
    CurveHandle handle = AdoptCurve(curve);
    if (!handle) return false;
    out = std::move(handle);
    return true;
}

}  // namespace

bool MakeControlCurve(CurveHandle& out, const std::vector<std::array<double, 3>>& points, int order, bool closed)
{
    std::vector<double> flat;
    if (!Flatten(points, flat)) return false;
    SISLCurve* curve = nullptr;
    int status = 0;
    s1630(flat.data(), static_cast<int>(points.size()), 0.0, closed ? 0 : 1, 3, order, &curve, &status);
    if (status < 0) return false;
    return Take(out, curve);
}

bool EvaluateCurveAt(const CurveHandle& curve, double f, std::array<double, 3>& position,
                     std::array<double, 3>* derivative)
{
    if (!curve) return false;
    const SISLCurve& c = *curve;
    // For knots 0 0 0 0 10 10 10 10 and four vertices, f = 0.25 gives x = 2.5.
    const double x = c.et[0] + f * (c.et[c.in] - c.et[0]);
    const int ider = derivative ? 1 : 0;
    // Room for the position followed by the first derivative, three values each; the curve must
    // therefore be three-dimensional.
    double eder[6];
    double curvature[3];
    double radius = 0.0;
    int hint = 0;
    int status = 0;
    s1226(curve.get(), ider, x, &hint, eder, curvature, &radius, &status);
    if (status < 0) return false;
    for (int i = 0; i < 3; ++i) position[i] = eder[i];
    if (derivative) {
        for (int i = 0; i < 3; ++i) (*derivative)[i] = eder[3 + i];
    }
    return true;
}

bool MakeHermiteCurve(CurveHandle& out, const std::vector<std::array<double, 3>>& points,
                      const std::vector<std::array<double, 3>>& derivatives)
{
    if (points.size() != derivatives.size()) return false;
    std::vector<double> flatPoints, flatDerivs;
    if (!Flatten(points, flatPoints) || !Flatten(derivatives, flatDerivs)) return false;
    for (std::size_t i = 0; i + 2 < flatDerivs.size(); i += 3) {
        const double len = std::sqrt(flatDerivs[i] * flatDerivs[i] + flatDerivs[i + 1] * flatDerivs[i + 1] +
                                     flatDerivs[i + 2] * flatDerivs[i + 2]);
        // Only the direction is kept: (0, 3, 4) becomes (0, 0.6, 0.8). Unit length suits the
        // chord-length parameters requested below. A zero derivative stays zero instead of being
        // divided by its length.
        if (len > 0) {
            for (int c = 0; c < 3; ++c) flatDerivs[i + c] /= len;
        }
    }
    SISLCurve* curve = nullptr;
    int status = 0;
    s1380(flatPoints.data(), flatDerivs.data(), static_cast<int>(points.size()), 3, 1, &curve, &status);
    if (status < 0) return false;
    return Take(out, curve);
}
