/*
 * Builds pedestals from a synthetic jaw mesh and a placement, and checks the resulting mesh point
 * by point through fixed point ids. The helpers set up a builder completely except for Build(),
 * which each test calls itself. The tests pin down which changed inputs cause a full build, a move
 * of the bottom in place, or no work, and that a failed build leaves the former result standing.
 * Expected heights follow from placement z, offset and height, measured along z because the
 * placements use no rotation.
 */
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkFeatureEdges.h>
#include <vtkPoints.h>

#include "pedestal/model/BasicModelLoader.h"
#include "pedestal/model/PWLog.h"
#include "pedestal/model/PlacementFit.h"
#include "pedestal/model/ZUDBasePlinthwright.h"
#include "pedestal/model/tests/support/JawFixtures.h"
#include "pedestal/model/tests/support/LogCapture.h"
#include "pedestal/model/tests/support/TestMeshes.h"

namespace {

using Vec3 = std::array<double, 3>;
// Ids 0 to 699 are 350 pairs, even ids on top and odd ids at the bottom; 700 is the middle of the
// bottom. The 1051 cells fit this: 700 wall triangles, 350 around the centre and one top polygon.
constexpr vtkIdType kPoints = 701, kCentre = 700;

// The default argument is evaluated on each call, so tests get separate meshes. The model is
// separate too, which matters because Build() can store a boundary loop in it. The mesh may be
// null.
std::shared_ptr<PWJawModel> JawModel(vtkSmartPointer<vtkPolyData> mesh = MakeJawCap(40, 10, 0.0, 25.0))
{
    auto model = std::make_shared<PWJawModel>();
    model->polyData = mesh;
    return model;
}

PedestalPlacement Placement(double a = 30, double b = 25, Vec3 position = {1, 2, 3})
{
    PedestalPlacement p;
    p.position = position;
    p.orientation = {0, 0, 0, 1};
    p.halfExtents = {a, b, 5};
    return p;
}

std::shared_ptr<IBasePlinthwright> Builder(bool upper, bool join, std::shared_ptr<PWJawModel> model,
                                           const PedestalPlacement& placement, double height = 6, double offset = 1)
{
    auto builder = std::make_shared<ZUDBasePlinthwright>();
    builder->SetJoinJaw(join);
    builder->SetJaw(upper);
    builder->SetJawModel(std::move(model));
    builder->SetPlacement(placement);
    builder->SetOffset(offset);
    builder->SetHeight(height);
    return builder;
}

// Returns a copy, so a value read earlier can be compared after the mesh has been changed in
// place.
Vec3 Point(const std::shared_ptr<PWModel>& m, vtkIdType id)
{
    Vec3 p{};
    m->polyData->GetPoint(id, p.data());
    return p;
}

// The centre's id is even and would otherwise pass for a top point.
bool IsBottom(vtkIdType id) { return id == kCentre || id % 2 == 1; }

TEST(ZUDBuild, DecidesWhatToRebuildFromTheChangedInputs)
{
    auto model = JawModel();
    auto builder = std::make_shared<ZUDBasePlinthwright>();
    EXPECT_STREQ(builder->GetName(), "ZUD");
    builder->SetJaw(false);
    builder->SetJoinJaw(false);
    builder->SetJawModel(model);
    EXPECT_FALSE(builder->Build());  // no placement yet
    EXPECT_FALSE(builder->GetResult());

    builder->SetPlacement(Placement());
    builder->SetOffset(1);
    builder->SetHeight(6);
    ASSERT_TRUE(builder->Build());
    const auto first = builder->GetResult();
    ASSERT_TRUE(first);
    const auto id = first->id;
    const Vec3 bottom = Point(first, 1);

    // Success alone does not tell a skipped build from a repeated one; the same object, id and
    // coordinates do.
    auto unchanged = [&] {
        EXPECT_TRUE(builder->Build());
        EXPECT_EQ(builder->GetResult(), first);
        EXPECT_EQ(builder->GetResult()->id, id);
        EXPECT_EQ(Point(first, 1), bottom);
    };
    builder->SetJawModel(model);  // the same object
    unchanged();
    // The setter returns the change from the stored height. A change of 5e-7 is too small to
    // trigger a rebuild.
    EXPECT_NEAR(builder->SetHeight(6 + 5e-7), 5e-7, 1e-12);
    unchanged();
    // Had the small change been dropped, this would return 5e-7 again.
    EXPECT_EQ(builder->SetHeight(6 + 5e-7), 0.0);  // the small change was stored
    builder->SetPlacement(Placement(31, 26));      // half-extents alone
    unchanged();
    // An offset alone triggers nothing, but it is stored and enters the next full build, as the
    // last check shows.
    EXPECT_EQ(builder->SetOffset(3), 2.0);
    unchanged();

    // A failing full build keeps the last result and its flags.
    LogCapture log;
    // The new position asks for a full build, and the half-extents 7 and 0 make it fail.
    builder->SetPlacement(Placement(7, 0, {5, 5, 5}));
    EXPECT_FALSE(builder->Build());
    EXPECT_TRUE(log.Has("pedestal outline crosses itself"));
    EXPECT_EQ(builder->GetResult(), first);
    builder->SetPlacement(Placement(30, 25, {5, 5, 5}));  // position as stored: only the kept flag rebuilds
    ASSERT_TRUE(builder->Build());
    EXPECT_NE(builder->GetResult(), first);
    // Works out to about 5 - 6 - 3 = -4, so the offset of 3 set earlier has taken effect.
    EXPECT_NEAR(Point(builder->GetResult(), kCentre)[2], 5 - (6 + 5e-7) - 3, 1e-12);  // H + D below P0
}

TEST(ZUDBuild, FreeModeIsAClosedSevenSidedBlock)
{
    auto builder = Builder(false, false, JawModel(), Placement());
    ASSERT_TRUE(builder->Build());
    const auto result = builder->GetResult();
    vtkPolyData* mesh = result->polyData;
    ASSERT_EQ(mesh->GetNumberOfPoints(), kPoints);
    ASSERT_EQ(mesh->GetNumberOfCells(), 1051);
    int triangles = 0, big = 0;
    vtkIdType npts = 0;
    const vtkIdType* pts = nullptr;
    for (mesh->GetPolys()->InitTraversal(); mesh->GetPolys()->GetNextCell(npts, pts);) {
        triangles += npts == 3;
        big += npts == 350;
    }
    EXPECT_EQ(triangles, 1050);
    EXPECT_EQ(big, 1);
    // With just boundary and non-manifold edges switched on, zero output cells mean that each edge
    // is shared by exactly two faces.
    auto edges = vtkSmartPointer<vtkFeatureEdges>::New();
    edges->SetInputData(mesh);
    edges->BoundaryEdgesOn();
    edges->NonManifoldEdgesOn();
    edges->FeatureEdgesOff();
    edges->ManifoldEdgesOff();
    edges->Update();
    EXPECT_EQ(edges->GetOutput()->GetNumberOfCells(), 0);

    // Lower jaw, identity rotation: L = +z. Tops 1 below the placement plane, bottoms 6 further.
    for (vtkIdType id = 0; id < kPoints; ++id) {
        // With the plane at z = 3, offset 1 and height 6, tops lie at 2 and bottoms at -4.
        EXPECT_NEAR(Point(result, id)[2], IsBottom(id) ? 3 - 7 : 3 - 1, 1e-12) << id;
    }
    const Vec3 c = Point(result, kCentre);
    EXPECT_NEAR(c[0], 1, 1e-12);
    EXPECT_NEAR(c[1], 2, 1e-12);
    // T0 lies on K0 = P0 - (b + 2) Y with Y = -y: the first ring point.
    EXPECT_NEAR(Point(result, 0)[1], 2 + 27, 1e-12);
    EXPECT_NEAR(Point(result, 0)[0], 1, 1e-12);
}

TEST(ZUDBuild, UpperJawTurnsTheAxisAndMirrorsX)
{
    // Both placements sit at the origin, so the two blocks differ by plain sign changes in x and
    // z.
    auto lower = Builder(false, false, JawModel(), Placement(30, 25, {0, 0, 0}));
    auto upper = Builder(true, false, JawModel(), Placement(30, 25, {0, 0, 0}));
    ASSERT_TRUE(lower->Build());
    ASSERT_TRUE(upper->Build());
    for (vtkIdType id : {vtkIdType(0), vtkIdType(100), vtkIdType(101), vtkIdType(351), kCentre}) {
        const Vec3 l = Point(lower->GetResult(), id), u = Point(upper->GetResult(), id);
        EXPECT_NEAR(u[0], -l[0], 1e-12) << id;
        EXPECT_NEAR(u[1], l[1], 1e-12) << id;
        EXPECT_NEAR(u[2], -l[2], 1e-12) << id;
    }
    // Without this, the x check could pass trivially on points with x = 0.
    EXPECT_GT(std::abs(Point(lower->GetResult(), 100)[0]), 1.0);  // K1 is off the mirror plane
}

TEST(ZUDBuild, ABoundaryLoopIsExtractedOnlyWhenNoneIsCached)
{
    auto cached = JawModel();
    // A planted loop of three ids, far shorter than the cap's border of 2 * 40 + 2 * 10 = 100
    // edges, so an extraction would show.
    cached->boundary = {3, 1, 2};
    ASSERT_TRUE(Builder(false, false, cached, Placement())->Build());
    EXPECT_EQ(cached->boundary, (std::deque<vtkIdType>{3, 1, 2}));

    auto fresh = JawModel();
    ASSERT_TRUE(Builder(false, false, fresh, Placement())->Build());
    EXPECT_GT(fresh->boundary.size(), 50u);

    LogCapture log;
    // Neither a null mesh nor a closed one has a border to extract, and no result may appear.
    for (auto mesh : {vtkSmartPointer<vtkPolyData>(), MakeClosedMesh()}) {
        auto builder = Builder(false, false, JawModel(mesh), Placement());
        EXPECT_FALSE(builder->Build());
        EXPECT_FALSE(builder->GetResult());
    }
    EXPECT_TRUE(log.Has("failed to extract longest boundary"));
}

TEST(ZUDBuild, HeightAloneMovesTheBottomInPlace)
{
    auto builder = Builder(false, false, JawModel(), Placement());
    ASSERT_TRUE(builder->Build());
    const auto result = builder->GetResult();
    vtkPolyData* mesh = result->polyData;
    const auto id = result->id;
    std::vector<Vec3> before;
    for (vtkIdType i = 0; i < kPoints; ++i) before.push_back(Point(result, i));

    builder->SetHeight(10);
    ASSERT_TRUE(builder->Build());
    EXPECT_EQ(builder->GetResult(), result);
    EXPECT_EQ(result->polyData.GetPointer(), mesh);
    // The object and its mesh stay the same, so the id is what tells a user of the result that the
    // points have moved.
    EXPECT_NE(result->id, id);
    int moved = 0;
    for (vtkIdType i = 0; i < kPoints; ++i) {
        const Vec3 p = Point(result, i);
        const double dz = IsBottom(i) ? -4.0 : 0.0;
        EXPECT_NEAR(p[2] - before[i][2], dz, 1e-12) << i;
        EXPECT_NEAR(p[0], before[i][0], 1e-12);
        EXPECT_NEAR(p[1], before[i][1], 1e-12);
        moved += p != before[i];
    }
    // The 350 odd points and the centre.
    EXPECT_EQ(moved, 351);

    builder->SetOffset(2);
    builder->SetHeight(12);
    ASSERT_TRUE(builder->Build());
    EXPECT_NEAR(Point(result, 1)[2], 3 - 14, 1e-12);        // D + H below the plane
    EXPECT_NEAR(Point(result, kCentre)[2], 3 - 14, 1e-12);
    // Tops still use the old offset of 1 and stay at z = 2 while the bottom drops to -11, so the
    // block is 13 high here although the height is 12.
    EXPECT_NEAR(Point(result, 0)[2], 3 - 1, 1e-12);         // the top stays from the full build
}

TEST(ZUDBuild, OutlinesThatCrossThemselvesFail)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double a, b;
        Vec3 position;
        bool ok;
    };
    // The cases bracket the limits: with b = 20, a = 6 still fails and 6.1 passes; with a = 7, b =
    // 0 fails and 1 passes. The NaN position has to fail as well.
    for (const Case& c : {Case{5.9, 20, {0, 0, 0}, false}, Case{6, 20, {0, 0, 0}, false},
                          Case{7, 0, {0, 0, 0}, false}, Case{30, 25, {nan, 0, 0}, false},
                          Case{6.1, 20, {0, 0, 0}, true}, Case{7, 1, {0, 0, 0}, true},
                          Case{30, 25, {0, 0, 0}, true}}) {
        SCOPED_TRACE(std::to_string(c.a) + ", " + std::to_string(c.b));
        // Starting at (9, 9, 9) makes each case's position a change, which forces the full build
        // that checks the outline.
        auto builder = Builder(false, false, JawModel(), Placement(30, 25, {9, 9, 9}));
        ASSERT_TRUE(builder->Build());
        const auto good = builder->GetResult();
        LogCapture log;
        builder->SetPlacement(Placement(c.a, c.b, c.position));
        EXPECT_EQ(builder->Build(), c.ok);
        // A failure must keep the good result, a success must replace it.
        EXPECT_EQ(builder->GetResult() == good, !c.ok);
        EXPECT_EQ(log.Has("pedestal outline crosses itself"), !c.ok);
    }
}

TEST(ZUDBuild, FittedJawCapGivesAPedestalThatSurvivesAPlyFile)
{
    PWJaw jaw;
    jaw.upper = true;
    jaw.model = JawModel();
    ASSERT_TRUE(jaw.Preprocess());
    // Read after Preprocess(), so the fit works on the same mesh that the builder gets through
    // jaw.model.
    vtkSmartPointer<vtkPolyData> reduced = jaw.model->polyData;
    PedestalPlacement placement;
    ASSERT_TRUE(FitOneJawPlacement(reduced, true, placement));

    auto builder = Builder(true, false, jaw.model, placement);
    ASSERT_TRUE(builder->Build());
    const auto result = builder->GetResult();

    TempDir dir;
    const auto path = dir / "upper_base.ply";
    WriteLargePolygonPly(path, result->polyData);  // the flat top has 350 corners
    PWModel loaded;
    loaded.name = path.string();
    std::string error;
    // Load() takes the path from the model's name and returns 0 on success.
    ASSERT_EQ(BasicModelLoader().Load(loaded, error), 0) << error;
    EXPECT_EQ(loaded.polyData->GetNumberOfPoints(), kPoints);
    EXPECT_EQ(loaded.polyData->GetNumberOfCells(), 1051);
}

}  // namespace
