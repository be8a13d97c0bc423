/*
 * Checks the mesh helpers on small generated patches and caps whose answers can be worked out by
 * hand. Decimation and the two clean-ups are judged by the cells and points that remain. The
 * border search fills a loop of point ids, and that loop is then the input of the distance
 * computation, which leaves its result on the mesh as a named cell array. The mirror measure needs
 * just a mesh and a plane.
 */
#include <cmath>
#include <limits>
#include <set>

#include <gtest/gtest.h>

#include <vtkCellData.h>
#include <vtkDataArray.h>

#include "pedestal/model/MeshBoundary.h"
#include "pedestal/model/MeshCleanup.h"
#include "pedestal/model/PlacementFit.h"
#include "pedestal/model/tests/support/JawFixtures.h"
#include "pedestal/model/tests/support/TestMeshes.h"

namespace {

TEST(Decimate, KeepsSmallMeshesAndReducesLargeOnesToTheTarget)
{
    struct Case {
        int nx, ny;
        bool same;
    };
    // Two triangles per square: 43 x 50 gives 4300 cells and comes back as the same object, while
    // 4400 and 5000 are reduced. The target of 4000 is thus not itself the limit for leaving a
    // mesh alone.
    for (const Case c : {Case{43, 50, true}, Case{44, 50, false}, Case{50, 50, false}}) {
        auto mesh = MakePatch(0, 0, 1, 1, 0, c.nx, c.ny);
        const vtkIdType cells = mesh->GetNumberOfCells();
        auto out = Decimate(mesh, 4000);
        EXPECT_EQ(out.Get() == mesh.Get(), c.same) << cells;
        if (!c.same) {
            EXPECT_NEAR(out->GetNumberOfCells(), 4000, 40) << cells;
        }
    }
}

TEST(CleanUps, RemoveTheCellsOfNonManifoldEdgesAndBowTies)
{
    auto nm = MakeNonManifoldEdge();
    RemoveNonManifoldEdgeCells(nm);
    EXPECT_EQ(nm->GetNumberOfCells(), 1);  // only the ordinary triangle 1-5-2
    // The remaining triangle uses three points, so unused points stay and point ids do not shift.
    EXPECT_EQ(nm->GetNumberOfPoints(), 6);

    auto bow = MakeBowTie();
    RemoveBoundaryFanCells(bow);
    EXPECT_EQ(bow->GetNumberOfCells(), 0);
    EXPECT_EQ(bow->GetNumberOfPoints(), 5);

    auto cap = MakeJawCap(8, 4);
    const vtkIdType before = cap->GetNumberOfCells();
    RemoveBoundaryFanCells(cap);
    RemoveNonManifoldEdgeCells(cap);
    EXPECT_EQ(cap->GetNumberOfCells(), before);  // a clean mesh loses nothing
}

TEST(Boundary, LongestLoopOrNoneForClosedAndEmptyMeshes)
{
    // Starts filled, to show that a failed search empties the loop.
    std::deque<vtkIdType> loop{42};
    EXPECT_FALSE(LongestBoundary(MakeClosedMesh(), loop));
    EXPECT_TRUE(loop.empty());
    EXPECT_FALSE(LongestBoundary(vtkSmartPointer<vtkPolyData>::New(), loop));

    // A grid with two holes: three loops, the outer one is the longest.
    auto mesh = MakePatch(0, 0, 10, 10, 0, 10, 10);
    mesh->BuildLinks();
    // Squares (3, 3) and (6, 6), cells 66, 67, 132 and 133, share no corner, so their borders stay
    // separate loops.
    for (vtkIdType c : {2 * (3 * 10 + 3), 2 * (3 * 10 + 3) + 1, 2 * (6 * 10 + 6), 2 * (6 * 10 + 6) + 1}) {
        mesh->DeleteCell(c);
    }
    mesh->RemoveDeletedCells();
    // Removing the cells renumbers the rest, and IsEdge below reads the links.
    mesh->BuildLinks();
    const auto all = ExtractLongestBoundary(mesh, false);
    ASSERT_EQ(all.size(), 3u);
    ASSERT_TRUE(LongestBoundary(mesh, loop));
    std::size_t longest = 0;
    for (const auto& l : all) longest = std::max(longest, l.size());
    EXPECT_EQ(loop.size(), longest);
    for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
        EXPECT_TRUE(mesh->IsEdge(loop[i], loop[i + 1])) << i;
    }
}

TEST(BoundaryDistances, StripOnTheLoopIsAllZero)
{
    // One square high, so all ten points lie on the border.
    auto strip = MakePatch(0, 0, 4, 1, 0, 4, 1);
    strip->BuildLinks();
    std::deque<vtkIdType> loop;
    ASSERT_TRUE(LongestBoundary(strip, loop));
    ASSERT_TRUE(ComputeBoundaryDistances(strip, loop, "d"));
    vtkDataArray* d = strip->GetCellData()->GetArray("d");
    ASSERT_TRUE(d);
    ASSERT_EQ(d->GetNumberOfTuples(), strip->GetNumberOfCells());
    for (vtkIdType c = 0; c < d->GetNumberOfTuples(); ++c) {
        EXPECT_EQ(d->GetTuple1(c), 0.0) << c;
    }
}

TEST(BoundaryDistances, CapRunsFromZeroOnTheLoopToOne)
{
    auto cap = MakeJawCap(40, 10);
    cap->BuildLinks();
    std::deque<vtkIdType> loop;
    ASSERT_TRUE(LongestBoundary(cap, loop));
    ComputeBoundaryDistances(cap, loop, "cell_dists");
    vtkDataArray* d = cap->GetCellData()->GetArray("cell_dists");
    const std::set<vtkIdType> onLoop(loop.begin(), loop.end());
    int ones = 0;
    for (vtkIdType c = 0; c < cap->GetNumberOfCells(); ++c) {
        const double v = d->GetTuple1(c);
        ASSERT_TRUE(v >= 0.0 && v <= 1.0) << c << " " << v;
        vtkIdType npts = 0;
        const vtkIdType* pts = nullptr;
        cap->GetCellPoints(c, npts, pts);
        bool allOnLoop = true;
        for (vtkIdType k = 0; k < npts; ++k) allOnLoop = allOnLoop && onLoop.count(pts[k]);
        // Zero needs all three corners on the loop; a triangle that merely touches it is already
        // above zero.
        EXPECT_EQ(v == 0.0, allOnLoop) << c;
        ones += v == 1.0;
    }
    EXPECT_GE(ones, 1);
}

TEST(MirrorAsymmetry, ZeroForAMirrorImageAndLargestForAFlatSide)
{
    auto cap = MakeJawCap(40, 10);
    auto plane = vtkSmartPointer<vtkPlane>::New();
    plane->SetOrigin(0, 0, 0);
    plane->SetNormal(1, 0, 0);
    EXPECT_NEAR(MirrorAsymmetry(cap, plane), 0.0, 1e-9);
    plane->SetNormal(0, 1, 0);
    plane->SetOrigin(0, 0.6, 0);
    EXPECT_GT(MirrorAsymmetry(cap, plane), 0.01);

    auto flat = MakePatch(0, 0, 1, 1, 0.005);
    plane->SetOrigin(0, 0, 0);
    plane->SetNormal(0, 0, 1);
    // The whole patch lies 0.005 to one side of the plane; the result is a fixed marker, hence the
    // exact comparison.
    EXPECT_EQ(MirrorAsymmetry(flat, plane), std::numeric_limits<double>::max());
}

}  // namespace
