/*
 * Tests the spline routines and the curve helpers built on them against facts worked out
 * independently: error codes, hand-computed knots and control points, finite differences and
 * interpolated data. Raw curves returned by the routines are adopted into handles, which then own
 * them, while the raw pointer stays in use as long as its handle lives. Small helpers build a
 * curve from plain vectors, evaluate it, and give the ends of its parameter range. A list of
 * sample curves feeds the checks that should hold for several kinds of curve, and some tests pick
 * from it by index.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pedestal/model/SplineCurves.h"
#include "pedestal/model/SplineRoutines.h"

namespace {

using Vec3 = std::array<double, 3>;

// Rational curves (ikind 2) store a weight after each point's coordinates, so a point takes idim +
// 1 numbers. The point count follows from the coefficients: six numbers in 2D make three points,
// and with order 3 they need 3 + 3 = 6 knots. The vectors die on return, so the curve must hold
// its own copies.
CurveHandle Curve(int ik, std::vector<double> knots, std::vector<double> coef, int idim, int ikind = 1)
{
    const int kdim = ikind == 2 ? idim + 1 : idim;
    const int in = static_cast<int>(coef.size()) / kdim;
    return AdoptCurve(NewSplineCurve(in, ik, knots.data(), coef.data(), ikind, idim, 1));
}

// Returns the position followed by the derivatives, idim numbers each: component k of derivative j
// is at j * idim + k. Positive statuses are warnings and pass; negative ones are errors.
std::vector<double> Eval(const SISLCurve* c, double x, int ider = 0)
{
    std::vector<double> out(static_cast<std::size_t>(ider + 1) * c->idim);
    int hint = 0, status = 0;
    S1227(c, ider, x, &hint, out.data(), &status);
    EXPECT_GE(status, 0);
    return out;
}

// The curve is defined between these two knots, not from the first array entry to the last by
// rule. With knots {0, 0, 0, 1, 1, 1}, order 3 and three points they are et[2] = 0 and et[3] = 1.
double Start(const SISLCurve* c) { return c->et[c->ik - 1]; }
double End(const SISLCurve* c) { return c->et[c->in]; }

TEST(SplineStatus, FailuresReturnTheirStatusAndReportUnderTheRoutine)
{
    const double one[3] = {1, 2, 3};
    const double four[12] = {0, 0, 0, 1, 0, 0, 2, 1, 0, 3, 1, 1};
    const double derivs[3] = {1, 0, 0};
    const double decreasing[4] = {3, 2, 1, 0};
    // Each run calls one routine with a single bad argument and returns its status. Those that
    // would produce a curve or knots also check that the output pointer stayed null.
    struct Case {
        std::string routine;
        int expected;
        std::function<int()> run;
    };
    const std::vector<Case> cases = {
        {"s1630", -109, [&] { SISLCurve* c = nullptr; int st = 0; s1630(one, 1, 0.0, 1, 3, 3, &c, &st); EXPECT_FALSE(c); return st; }},
        {"s1630", -113, [&] { SISLCurve* c = nullptr; int st = 0; s1630(four, 4, 0.0, 2, 3, 3, &c, &st); EXPECT_FALSE(c); return st; }},
        {"s1380", -181, [&] { SISLCurve* c = nullptr; int st = 0; s1380(one, derivs, 1, 3, 1, &c, &st); EXPECT_FALSE(c); return st; }},
        {"s1902", -112, [&] { double* k = nullptr; int st = 0; s1902(decreasing, 4, 3, 1, &k, &st); EXPECT_FALSE(k); return st; }},
        {"s1750", -112, [&] {
             // The curve has order 3 and the call asks for 2: an order can be raised or kept, not
             // lowered.
             auto c = Curve(3, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1, 2, 0}, 2);
             SISLCurve* r = nullptr; int st = 0; s1750(c.get(), 2, &r, &st); EXPECT_FALSE(r); return st; }},
        {"S1227", -178, [&] {
             auto c = Curve(2, {0, 0, 1, 1}, {0, 0, 1, 1}, 2);
             double out[4]; int hint = 0, st = 0; S1227(c.get(), -1, 0.5, &hint, out, &st); return st; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.routine + " " + std::to_string(c.expected));
        // Capturing starts just before the call and ends right after it, so the text belongs to
        // this case alone. The search accepts other output around the message.
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.run(), c.expected);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("\nError status : " + std::to_string(c.expected) + "   Call from routine : " + c.routine +
                           "   Position : 0\n"),
                  std::string::npos)
            << err;
    }
}

TEST(SplineStatus, TooFewPointsForTheOrderGiveALowerCurveRaised)
{
    const double two[6] = {0, 0, 0, 3, 4, 0};
    SISLCurve* c = nullptr;
    int st = 0;
    // Two points can fix only a straight line, yet order 3 is requested. The result must have that
    // order and still be the line.
    s1630(two, 2, 0.0, 1, 3, 3, &c, &st);
    ASSERT_EQ(st, 0);
    CurveHandle h = AdoptCurve(c);
    EXPECT_EQ(h->ik, 3);
    for (double f : {0.0, 0.3, 0.5, 1.0}) {
        const auto p = Eval(h.get(), Start(c) + f * (End(c) - Start(c)));
        EXPECT_NEAR(p[0] * 4 - p[1] * 3, 0.0, 1e-12);  // on the line through both points
        EXPECT_NEAR(p[2], 0.0, 1e-12);
        // Raising the order keeps the parameter linear along the line: halfway through the range x
        // is 1.5.
        EXPECT_NEAR(p[0], 3 * f, 1e-12);
    }
}

TEST(SplineStatus, RepeatedLeadingPointsStillGiveUsableKnots)
{
    // The first two points coincide, so their chord length is zero and adds nothing to the
    // parameter.
    const double pts[15] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 2, 1, 0, 3, 0, 0};
    for (int order : {3, 4}) {
        SISLCurve* c = nullptr;
        int st = 0;
        s1630(pts, 5, 0.0, 1, 3, order, &c, &st);
        ASSERT_EQ(st, 0) << order;
        CurveHandle h = AdoptCurve(c);
        // The knot array holds in + ik values, and none may be smaller than the one before it.
        EXPECT_TRUE(std::is_sorted(c->et, c->et + c->in + c->ik)) << order;
        const auto first = Eval(c, Start(c));
        const auto last = Eval(c, End(c));
        EXPECT_NEAR(first[0], 0.0, 1e-12);
        EXPECT_NEAR(last[0], 3.0, 1e-12);
    }
}

TEST(SplineChecks, ClosedAndPeriodicPolygonsCloseUp)
{
    const double pts[15] = {0, 0, 0, 4, 0, 0, 5, 3, 1, 2, 5, 0, -1, 2, 1};
    for (int order : {3, 4}) {
        for (int flag : {0, -1}) {
            SCOPED_TRACE(std::to_string(order) + (flag ? " periodic" : " closed"));
            SISLCurve* c = nullptr;
            int st = 0;
            s1630(pts, 5, 0.0, flag, 3, order, &c, &st);
            ASSERT_EQ(st, 0);
            CurveHandle h = AdoptCurve(c);
            EXPECT_EQ(c->cuopen, flag);
            // A closed polygon repeats its first point, 5 + 1 = 6. A periodic one wraps order - 1
            // points: 7 in all for order 3, 8 for order 4.
            EXPECT_EQ(c->in, flag ? 5 + order - 1 : 6);
            // A periodic curve joins with all its derivatives, a closed one in position only.
            const auto a = Eval(c, Start(c), order - 2), b = Eval(c, End(c), order - 2);
            // Order - 2 is the highest derivative that stays continuous across a simple knot.
            // Order 4 therefore compares 9 numbers, position and two derivatives in 3D; the closed
            // case compares just the first 3.
            const std::size_t compared = flag ? a.size() : 3;
            for (std::size_t k = 0; k < compared; ++k) EXPECT_NEAR(a[k], b[k], 1e-12) << k;
        }
    }
}

TEST(FrontProfile, KnotsAndHeightsFollowTheParabola)
{
    const double H = 9.0;
    CurveHandle front;
    ASSERT_TRUE(MakeControlCurve(front, {{0, H, 0}, {0.2, H - 4, 0}, {0.8, H - 4, 0}, {1, H, 0}}, 3, false));
    // The outer chords are sqrt(0.2^2 + 4^2) = sqrt(16.04) long and the middle one is 0.6. The one
    // inner knot falls halfway along the total of 2r + 0.6, at r + 0.3.
    const double r = std::sqrt(16.04);
    const std::vector<double> expected{0, 0, 0, r + 0.3, 2 * r + 0.6, 2 * r + 0.6, 2 * r + 0.6};
    ASSERT_EQ(front->in + front->ik, 7);
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(front->et[i], expected[i], 1e-12) << i;
    for (double t : {0.0, 0.25, 0.5, 1.0}) {
        Vec3 p{};
        ASSERT_TRUE(EvaluateCurveAt(front, t, p));
        // With the inner knot in the middle, heights 9, 5, 5, 9 make both pieces one parabola: t =
        // 0.25 gives 9 - 3 = 6, t = 0.5 gives 5. Here t runs from 0 to 1 whatever the knots are.
        EXPECT_NEAR(p[1], H - 16 * t * (1 - t), 1e-12) << t;
    }
    Vec3 p{};
    EXPECT_FALSE(EvaluateCurveAt(CurveHandle(), 0.5, p));
    // A second handle on the same curve: a failed build must leave it pointing there.
    CurveHandle untouched = front;
    EXPECT_FALSE(MakeControlCurve(untouched, {{0, 0, 0}}, 3, false));
    EXPECT_EQ(untouched.get(), front.get());
}

// Curves of several kinds, each checked against facts that do not depend on the
// evaluator: central differences, raised copies, interpolated data.
struct Sample {
    const char* name;
    std::function<CurveHandle()> make;
};

// The order of the entries matters, since other tests take the double knot, the circle and the
// polyline as entries 1, 2 and 3.
std::vector<Sample> SampleCurves()
{
    return {
        {"cubic 3D", [] { return Curve(4, {0, 0, 0, 0, 1, 2.5, 3, 3, 3, 3},
                                       {0, 0, 0, 1, 2, 0, 2, 3, 1, 4, 2, 2, 5, 0, 1, 6, 1, 0}, 3); }},
        {"quadratic with double knot", [] { return Curve(3, {0, 0, 0, 1, 1, 2, 2, 2},
                                                          {0, 0, 1, 2, 2, 0, 3, -1, 4, 1}, 2); }},
        {"rational quarter circle", [] { const double w = std::sqrt(0.5);
                                          // Coordinates are stored already multiplied by their
                                          // weight. The middle control point is (2, 2) with weight
                                          // sqrt(0.5), which makes the curve an exact quarter of a
                                          // circle of radius 2.
                                          return Curve(3, {0, 0, 0, 1, 1, 1}, {2, 0, 1, 2 * w, 2 * w, w, 0, 2, 1}, 2, 2); }},
        {"polyline", [] { return Curve(2, {0, 0, 1, 3, 4, 4}, {0, 0, 0, 1, 1, 0, 2, 2, 1, 0, 1, 2}, 3); }},
    };
}

TEST(SplineChecks, DerivativesAgreeWithCentralDifferences)
{
    for (const Sample& s : SampleCurves()) {
        SCOPED_TRACE(s.name);
        CurveHandle c = s.make();
        ASSERT_TRUE(c);
        const int dim = c->idim;
        const double a = Start(c.get()), b = End(c.get());
        // These fractions keep x more than a step away from the inner knots of the samples. A
        // difference taken across a knot would mix two pieces and not match either derivative.
        for (double f : {0.13, 0.37, 0.61, 0.88}) {
            const double x = a + f * (b - a), step = 1e-4;
            // Room for position, first and second derivative.
            std::vector<double> d(3 * dim), curv(dim);
            double radius = 0;
            int hint = 0, st = 0;
            s1226(c.get(), 2, x, &hint, d.data(), curv.data(), &radius, &st);
            ASSERT_GE(st, 0);
            const auto lo = Eval(c.get(), x - step), mid = Eval(c.get(), x), hi = Eval(c.get(), x + step);
            for (int k = 0; k < dim; ++k) {
                EXPECT_NEAR(d[k], mid[k], 1e-14);
                EXPECT_NEAR(d[dim + k], (hi[k] - lo[k]) / (2 * step), 1e-6);
                // Dividing by step squared, 1e-8, magnifies rounding far more than the first
                // difference does, hence the wider tolerance.
                EXPECT_NEAR(d[2 * dim + k], (hi[k] - 2 * mid[k] + lo[k]) / (step * step), 1e-4);
            }
        }
    }
    // A circle of radius 2 has that radius of curvature; a straight piece has none.
    CurveHandle arc = SampleCurves()[2].make();
    CurveHandle line = SampleCurves()[3].make();
    // Sized for the larger need of the two calls: 2 * 2 numbers for the arc with one derivative, 3
    // for the polyline's position.
    double d[6], curv[3], radius = 0;
    int hint = 0, st = 0;
    s1226(arc.get(), 1, 0.4, &hint, d, curv, &radius, &st);
    EXPECT_NEAR(radius, 2.0, 1e-12);
    EXPECT_NEAR(std::hypot(d[0], d[1]), 2.0, 1e-12);
    s1226(line.get(), 0, 0.5, &hint, d, curv, &radius, &st);
    // -1 is the marker for an infinite radius, not a length.
    EXPECT_EQ(radius, -1.0);
}

TEST(SplineChecks, InnerKnotsAreEvaluatedFromTheLeft)
{
    // At the double knot the curve passes through its third control point (2, 0), where its
    // direction jumps.
    CurveHandle c = SampleCurves()[1].make();  // only continuous at x = 1
    const auto atKnot = Eval(c.get(), 1.0, 1);
    const auto before = Eval(c.get(), 1.0 - 1e-7);
    const auto after = Eval(c.get(), 1.0 + 1e-7);
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(atKnot[2 + k], (atKnot[k] - before[k]) / 1e-7, 1e-5);
    // The left piece ends with slope 2 * (0 - 2) = -4 in y; the right one starts with 2 * (-1 - 0)
    // = -2. Entry 3 is that y derivative, after two position values and the x derivative.
    EXPECT_NEAR(atKnot[3], -4.0, 1e-12);  // the right-hand derivative would be -2
    EXPECT_NEAR((after[1] - atKnot[1]) / 1e-7, -2.0, 1e-5);
}

TEST(SplineChecks, RaisedCurvesAreTheSameCurve)
{
    for (const Sample& s : SampleCurves()) {
        // Raising by 0 asks for the order the curve already has, which must succeed too.
        for (int raise : {0, 1, 3}) {
            SCOPED_TRACE(std::string(s.name) + " +" + std::to_string(raise));
            CurveHandle c = s.make();
            SISLCurve* r = nullptr;
            int st = 0;
            s1750(c.get(), c->ik + raise, &r, &st);
            ASSERT_EQ(st, 0);
            CurveHandle raised = AdoptCurve(r);
            EXPECT_EQ(raised->ik, c->ik + raise);
            EXPECT_EQ(raised->et[raised->ik - 1], Start(c.get()));
            EXPECT_EQ(raised->et[raised->in], End(c.get()));
            for (int i = 0; i < 100; ++i) {
                // Dividing by 99 makes the 100 samples include both ends of the range.
                const double x = Start(c.get()) + (End(c.get()) - Start(c.get())) * i / 99.0;
                const auto p = Eval(c.get(), x), q = Eval(raised.get(), x);
                for (int k = 0; k < c->idim; ++k) EXPECT_NEAR(p[k], q[k], 1e-12) << x;
            }
        }
    }
}

TEST(SplineChecks, HermiteCurvesHitTheirPointsAndDerivatives)
{
    const std::vector<double> pts{0, 0, 0, 1, 2, 0, 3, 2, 1, 4, 0, 1, 6, 1, 3};
    const std::vector<double> ders{1, 1, 0, 1, 0, 0.5, 0, -1, 0, 2, 0, 1, 0, 1, 1};
    const std::vector<double> par{0, 1, 2.5, 3, 5};
    SISLCurve* c = nullptr;
    int st = 0;
    s1379(pts.data(), ders.data(), par.data(), 5, 3, &c, &st);
    ASSERT_EQ(st, 0);
    CurveHandle h = AdoptCurve(c);
    EXPECT_EQ(h->ik, 4);
    EXPECT_EQ(h->cuopen, 1);
    for (int i = 0; i < 5; ++i) {
        // Entries 0 to 2 are the position and 3 to 5 the derivative. At inner parameters the piece
        // on the left is the one evaluated.
        const auto d = Eval(c, par[i], 1);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(d[k], pts[3 * i + k], 1e-12) << i;
            EXPECT_NEAR(d[3 + k], ders[3 * i + k], 1e-12) << i;
        }
    }
}

TEST(SplineChecks, TwoPointsMakeOneBezierArc)
{
    const Vec3 p0{1, 0, 0}, p1{4, 4, 0};
    CurveHandle h;
    ASSERT_TRUE(MakeHermiteCurve(h, {p0, p1}, {{0, 0, -2}, {3, 0, 0}}));  // derivatives are made unit
    ASSERT_EQ(h->in, 4);
    // The distance between the points, from differences 3 and 4. The inner control points lie a
    // third of it along the unit derivatives: forward from p0 to z = -5/3, back from p1 to x = 4 -
    // 5/3.
    const double c = 5.0;
    const std::vector<Vec3> expected{p0, {1, 0, -c / 3}, {4 - c / 3, 4, 0}, p1};
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(h->ecoef[3 * i + k], expected[i][k], 1e-12) << i;
    }
    Vec3 start{}, end{}, d0{}, d1{};
    ASSERT_TRUE(EvaluateCurveAt(h, 0.0, start, &d0));
    ASSERT_TRUE(EvaluateCurveAt(h, 1.0, end, &d1));
    EXPECT_NEAR(d0[2] / std::hypot(d0[0], d0[1], d0[2]), -1.0, 1e-12);
    EXPECT_NEAR(d1[0] / std::hypot(d1[0], d1[1], d1[2]), 1.0, 1e-12);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(end[k], p1[k], 1e-12);
    CurveHandle untouched;
    // Two points with one derivative do not match, so the call fails and the handle stays empty.
    EXPECT_FALSE(MakeHermiteCurve(untouched, {p0, p1}, {{1, 0, 0}}));
    EXPECT_FALSE(untouched);
}

TEST(SplineChecks, ClosedHermiteDataGiveAPeriodicCurve)
{
    for (int n : {3, 4, 7}) {
        SCOPED_TRACE(n);
        std::vector<double> pts, ders;
        for (int i = 0; i < n; ++i) {
            // Dividing by n - 1 brings the last point back to the first: for n = 3 the angles are
            // 0, pi and 2 pi.
            const double a = 2 * M_PI * i / (n - 1);
            pts.insert(pts.end(), {std::cos(a), std::sin(a), 0});
            ders.insert(ders.end(), {-std::sin(a), std::cos(a), 0});
        }
        // In floating point sin(2 pi) is not exactly 0, so the end values are copied to make both
        // ends equal to the last bit.
        pts[3 * (n - 1)] = pts[0];  // the same point and derivative at both ends
        pts[3 * (n - 1) + 1] = pts[1];
        ders[3 * (n - 1)] = ders[0];
        ders[3 * (n - 1) + 1] = ders[1];
        SISLCurve* c = nullptr;
        int st = 0;
        s1380(pts.data(), ders.data(), n, 3, 1, &c, &st);
        ASSERT_EQ(st, 0);
        CurveHandle h = AdoptCurve(c);
        // Matching ends give -1, the mark of the periodic polygons above, where the open Hermite
        // data gave 1.
        EXPECT_EQ(h->cuopen, -1);
        const auto first = Eval(c, Start(c));
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(first[k], pts[k], 1e-12);
    }
}

}  // namespace
