/*
 * Fits placements to small synthetic jaw caps whose heights are known and compares the resulting
 * frames, origins and extents with those numbers. The separating plane is checked first on
 * hand-solved coefficients, then the two-jaw fit, then the one-jaw fit with both values of its
 * flag. Orientations pass through one helper that turns them into a matrix, so the axes can be
 * read as columns.
 */
#include <cmath>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "pedestal/model/PlacementFit.h"
#include "pedestal/model/tests/support/JawFixtures.h"

namespace {

// The orientation is stored as x, y, z, w, while Eigen's constructor takes w first, hence q[3] in
// front.
Eigen::Matrix3d Frame(const PedestalPlacement& p)
{
    const auto& q = p.orientation;
    return Eigen::Quaterniond(q[3], q[0], q[1], q[2]).toRotationMatrix();
}

TEST(SeparatingPlane, OriginIsAPointOfThePlaneForEveryDirection)
{
    // The expected origin is the plane's point nearest zero, -d * n / |n|^2. For {0, 3, 4, 25}
    // that is -25 / 25 * (0, 3, 4) = (0, -3, -4). A zero normal has no plane and must return
    // false.
    struct Case {
        std::array<double, 4> w;
        bool ok;
        std::array<double, 3> origin;
    };
    for (const Case& c : {Case{{1, 0, 0, -5}, true, {5, 0, 0}}, Case{{0, 0, 2, -2}, true, {0, 0, 1}},
                          Case{{0, 3, 4, 25}, true, {0, -3, -4}}, Case{{0, 0, 0, 1}, false, {}}}) {
        std::array<double, 3> n{}, o{};
        ASSERT_EQ(SeparatingPlane(c.w, n, o), c.ok);
        if (!c.ok) continue;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(o[k], c.origin[k], 1e-12);
        EXPECT_NEAR(std::hypot(n[0], n[1], n[2]), 1.0, 1e-12);
        EXPECT_NEAR(c.w[0] * o[0] + c.w[1] * o[1] + c.w[2] * o[2] + c.w[3], 0.0, 1e-12);
    }
}

TEST(FitTwoJawPlacement, FramePointsFromLowerToUpperOnTheSeparatingPlane)
{
    auto upper = MakeJawCap(40, 10, 0.6);  // z in [0.2, 0.6]
    auto lower = MirrorZ(upper);           // z in [-0.6, -0.2]
    PedestalPlacement out;
    ASSERT_TRUE(FitTwoJawPlacement(upper, lower, out));
    const Eigen::Matrix3d R = Frame(out);
    EXPECT_GT(R.col(2).dot(Eigen::Vector3d::UnitZ()), 0.99);
    EXPECT_NEAR(R.col(1).dot(Eigen::Vector3d::UnitY()), 1.0, 0.01);  // y in the mirror plane x = 0
    // toRotationMatrix does not normalise, so a quaternion that is not of unit length would
    // generally show up here.
    EXPECT_NEAR(R.determinant(), 1.0, 1e-9);
    EXPECT_LT(std::abs(out.position[2]), 0.2);  // between the jaws
    EXPECT_NEAR(out.position[0], 0.0, 0.05);
    EXPECT_NEAR(out.halfExtents[0], 2.0, 0.05);
    EXPECT_NEAR(out.halfExtents[1], 0.6, 0.05);
    EXPECT_NEAR(out.halfExtents[2], 0.6, 0.05);
}

TEST(FitOneJawPlacement, UpperAndMirroredLowerShareTheirZAxis)
{
    auto upper = MakeJawCap(40, 10, 0.6);
    auto lower = MirrorZ(upper);
    auto upperAsUpper = upper, lowerAsLower = lower, lowerAsUpper = MirrorZ(upper);
    PedestalPlacement a, b, c;
    ASSERT_TRUE(FitOneJawPlacement(upperAsUpper, true, a));
    ASSERT_TRUE(FitOneJawPlacement(lowerAsLower, false, b));
    // The same mirrored shape as in b but with the flag set: only the flag differs, and it turns
    // the z axis round.
    ASSERT_TRUE(FitOneJawPlacement(lowerAsUpper, true, c));
    EXPECT_GT(Frame(a).col(2).dot(Eigen::Vector3d::UnitZ()), 0.99);
    EXPECT_GT(Frame(b).col(2).dot(Eigen::Vector3d::UnitZ()), 0.99);
    EXPECT_LT(Frame(c).col(2).dot(Eigen::Vector3d::UnitZ()), -0.99);
    // The origin sits on the occlusal side: the lowest level of the upper jaw.
    EXPECT_NEAR(a.position[2], 0.2, 0.05);
    EXPECT_NEAR(b.position[2], -0.2, 0.05);

    // A mesh without points must fail and leave the caller's placement as it was.
    vtkSmartPointer<vtkPolyData> empty = vtkSmartPointer<vtkPolyData>::New();
    PedestalPlacement untouched;
    untouched.position = {7, 7, 7};
    EXPECT_FALSE(FitOneJawPlacement(empty, true, untouched));
    EXPECT_EQ(untouched.position[0], 7);
}

}  // namespace
