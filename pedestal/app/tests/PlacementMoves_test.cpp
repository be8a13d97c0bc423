// The arithmetic of the placement handles, on a frame turned away from the
// model axes so that a mixed-up axis or sign shows.
#include <cmath>

#include <gtest/gtest.h>

#include <vtkPoints.h>
#include <vtkPolyData.h>

#include "pedestal/app/PlacementMoves.h"

namespace {

PedestalPlacement TiltedPlacement()
{
    // 30 degrees about (1, 2, 2) / 3.
    const double h = 15.0 * M_PI / 180.0;
    PedestalPlacement p;
    p.position = {1.0, -2.0, 3.0};
    p.orientation = {std::sin(h) / 3.0, 2.0 * std::sin(h) / 3.0, 2.0 * std::sin(h) / 3.0, std::cos(h)};
    p.halfExtents = {30.0, 25.0, 5.0};
    return p;
}

double Dot(const std::array<double, 3>& a, const std::array<double, 3>& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

TEST(PlacementMoves, AxesAreTheOrthonormalColumnsOfTheRotation)
{
    const auto p = TiltedPlacement();
    const auto x = PlacementAxis(p, 0), y = PlacementAxis(p, 1), z = PlacementAxis(p, 2);
    EXPECT_NEAR(Dot(x, x), 1.0, 1e-12);
    EXPECT_NEAR(Dot(x, y), 0.0, 1e-12);
    EXPECT_NEAR(Dot(y, z), 0.0, 1e-12);
    // Right-handed: x cross y is z.
    EXPECT_NEAR(x[1] * y[2] - x[2] * y[1], z[0], 1e-12);
    // A quarter turn about z takes x to y.
    PedestalPlacement quarter;
    quarter.orientation = {0.0, 0.0, std::sqrt(0.5), std::sqrt(0.5)};
    const auto qx = PlacementAxis(quarter, 0);
    EXPECT_NEAR(qx[0], 0.0, 1e-12);
    EXPECT_NEAR(qx[1], 1.0, 1e-12);
}

TEST(PlacementMoves, SeventyTwoTurnsAboutAnAxisComeBackUpToSign)
{
    for (const bool positive : {true, false}) {
        for (int k = 0; k < 3; ++k) {
            auto p = TiltedPlacement();
            const auto start = p.orientation;
            const auto axis = PlacementAxis(p, k);
            TurnPlacement(p, k, positive);
            // The turn is about the frame's own axis: that axis stays put.
            const auto turned = PlacementAxis(p, k);
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(turned[i], axis[i], 1e-9);
            }
            // ... and the other axes move by 5 degrees.
            const auto before = PlacementAxis(TiltedPlacement(), (k + 1) % 3);
            const auto after = PlacementAxis(p, (k + 1) % 3);
            EXPECT_NEAR(Dot(before, after), std::cos(5.0 * M_PI / 180.0), 1e-9);
            for (int n = 1; n < 72; ++n) {
                TurnPlacement(p, k, positive);
            }
            // 360 degrees: the quaternion comes back negated, the same rotation.
            const double sign = Dot({p.orientation[0], p.orientation[1], p.orientation[2]},
                                    {start[0], start[1], start[2]}) + p.orientation[3] * start[3] < 0 ? -1.0 : 1.0;
            for (int i = 0; i < 4; ++i) {
                EXPECT_NEAR(sign * p.orientation[i], start[i], 1e-8) << "axis " << k;
            }
        }
    }
}

TEST(PlacementMoves, MovesFollowTheTurnedAxis)
{
    auto p = TiltedPlacement();
    const auto x = PlacementAxis(p, 0);
    MovePlacement(p, 0, true);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(p.position[i], TiltedPlacement().position[i] + x[i], 1e-12);
    }
    TurnPlacement(p, 2, true);
    const auto start = p.position;
    const auto turnedX = PlacementAxis(p, 0);
    MovePlacement(p, 0, false);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(p.position[i], start[i] - turnedX[i], 1e-12);
    }
}

TEST(PlacementMoves, OffsetIsTheBoundaryReachPlusFourAtLeastFifteen)
{
    const auto p = TiltedPlacement();
    const auto z = PlacementAxis(p, 2);
    // Points at a signed distance d from the placement plane towards the jaw:
    // the upper jaw lies along +z of the frame, the lower along -z.
    auto at = [&](double d, bool upper) {
        const double s = upper ? d : -d;
        return std::array<double, 3>{p.position[0] + s * z[0], p.position[1] + s * z[1], p.position[2] + s * z[2]};
    };
    struct Case {
        std::vector<double> reach;
        double offset;
    };
    const Case cases[] = {
        {{-3.0, -20.0}, 15.0},  // entirely on the far side
        {{2.0, 13.7}, 17.0},    // truncated to 13
        {{10.9, 11.0}, 15.0},   // 11 + 4 is just 15
        {{25.5}, 29.0},
    };
    for (const bool upper : {true, false}) {
        for (const auto& c : cases) {
            auto points = vtkSmartPointer<vtkPoints>::New();
            std::deque<vtkIdType> loop;
            for (const double d : c.reach) {
                const auto q = at(d, upper);
                loop.push_back(points->InsertNextPoint(q.data()));
            }
            loop.push_back(99);  // an id outside the mesh is skipped
            auto mesh = vtkSmartPointer<vtkPolyData>::New();
            mesh->SetPoints(points);
            EXPECT_EQ(PedestalOffset(p, mesh, loop, upper), c.offset) << c.reach.back() << (upper ? " upper" : " lower");
        }
    }
}

}  // namespace
