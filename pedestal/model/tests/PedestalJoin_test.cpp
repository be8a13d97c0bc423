#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkFeatureEdges.h>
#include <vtkPoints.h>
#include <vtkPolyDataConnectivityFilter.h>
#include <vtkTriangle.h>

#include "pedestal/model/BasicModelLoader.h"
#include "pedestal/model/MeshBoundary.h"
#include "pedestal/model/PWDataSet.h"
#include "pedestal/model/PedestalFolds.h"
#include "pedestal/model/PedestalHoles.h"
#include "pedestal/model/PlacementFit.h"
#include "pedestal/model/SmoothBridgeVertices.h"
#include "pedestal/model/SplineCurves.h"
#include "pedestal/model/ZUDBasePlinthwright.h"
#include "pedestal/model/tests/support/JawFixtures.h"
#include "pedestal/model/tests/support/JawPairRegions.h"
#include "pedestal/model/tests/support/LogCapture.h"
#include "pedestal/model/tests/support/SelfIntersection.h"
#include "pedestal/model/tests/support/TestMeshes.h"

namespace {

using Vec3 = std::array<double, 3>;

// The page never sets a pedestal top nearer than 15 below the placement: a
// nearer one cuts the wall through the jaw.
constexpr double kH = 6, kD = 15;

// The jaw cap with a small opening in the middle of the band, far from its border.
vtkSmartPointer<vtkPolyData> CapWithOpening()
{
    constexpr int nTheta = 40, nRadius = 10;
    vtkSmartPointer<vtkPolyData> cap = MakeJawCap(nTheta, nRadius, 0.0, 25.0);
    auto polys = vtkSmartPointer<vtkCellArray>::New();
    const vtkIdType skip = 2 * (5 * nTheta + 20);  // the two triangles of one quad at j = 5, i = 20
    for (vtkIdType c = 0; c < cap->GetNumberOfCells(); ++c) {
        if (c == skip || c == skip + 1) continue;
        vtkIdType npts = 0;
        const vtkIdType* pts = nullptr;
        cap->GetCellPoints(c, npts, pts);
        polys->InsertNextCell(npts, pts);
    }
    auto mesh = vtkSmartPointer<vtkPolyData>::New();
    mesh->SetPoints(cap->GetPoints());
    mesh->SetPolys(polys);
    return mesh;
}

vtkSmartPointer<vtkPolyData> Edges(vtkPolyData* mesh, bool border)
{
    auto edges = vtkSmartPointer<vtkFeatureEdges>::New();
    edges->SetInputData(mesh);
    edges->SetBoundaryEdges(border);
    edges->SetNonManifoldEdges(!border);
    edges->FeatureEdgesOff();
    edges->ManifoldEdgesOff();
    edges->Update();
    return edges->GetOutput();
}

Vec3 PointOf(vtkPolyData* mesh, vtkIdType id)
{
    Vec3 p{};
    mesh->GetPoint(id, p.data());
    return p;
}

double Distance(const Vec3& a, const Vec3& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Through single precision, as the smoothing writes every vertex back.
Vec3 Rounded(const Vec3& p)
{
    volatile float f[3];  // kept in memory: the optimiser would fold the round trip away
    for (int c = 0; c < 3; ++c) f[c] = static_cast<float>(p[c]);
    return {f[0], f[1], f[2]};
}

// A preprocessed upper jaw cap (with the extra opening) and its fitted placement.
struct FittedJaw {
    FittedJaw()
    {
        jaw.upper = true;
        jaw.model = std::make_shared<PWJawModel>();
        jaw.model->polyData = CapWithOpening();
        EXPECT_TRUE(jaw.Preprocess());
        vtkSmartPointer<vtkPolyData> reduced = jaw.model->polyData;
        EXPECT_TRUE(FitOneJawPlacement(reduced, true, placement));
    }
    std::shared_ptr<ZUDBasePlinthwright> Builder(std::shared_ptr<PWJawModel> model = nullptr) const
    {
        auto builder = std::make_shared<ZUDBasePlinthwright>();
        builder->SetJoinJaw(true);
        builder->SetJaw(true);
        builder->SetJawModel(model ? model : jaw.model);
        builder->SetPlacement(placement);
        builder->SetOffset(kD);
        builder->SetHeight(kH);
        return builder;
    }
    // The pedestal frame of the placement for the upper jaw: L, X, Y.
    std::array<Vec3, 3> Frame() const
    {
        const auto [x, y, z, w] = placement.orientation;
        const Vec3 c0{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)};
        const Vec3 c1{2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)};
        const Vec3 c2{2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)};
        return {{{-c2[0], -c2[1], -c2[2]}, c0, {-c1[0], -c1[1], -c1[2]}}};
    }
    Vec3 InFrame(double x, double y, double l = 0) const
    {
        const auto [L, X, Y] = Frame();
        Vec3 p = placement.position;
        for (int c = 0; c < 3; ++c) p[c] += x * X[c] + y * Y[c] + l * L[c];
        return p;
    }

    PWJaw jaw;
    PedestalPlacement placement;
};

TEST(PedestalJoin, FittedJawCapBecomesOneClosedMeshButForTheJawsOwnOpening)
{
    FittedJaw fitted;
    vtkPolyData* jaw = fitted.jaw.model->polyData;
    const auto loops = ExtractLongestBoundary(jaw, false);
    ASSERT_EQ(loops.size(), 2u);
    const auto& opening = loops[0].size() < loops[1].size() ? loops[0] : loops[1];

    auto builder = fitted.Builder();
    ASSERT_TRUE(builder->Build());
    vtkPolyData* mesh = builder->GetResult()->polyData;

    // All seven holes are closed: what border is left is the opening's loop.
    EXPECT_EQ(Edges(mesh, false)->GetNumberOfCells(), 0);
    vtkSmartPointer<vtkPolyData> border = Edges(mesh, true);
    EXPECT_EQ(border->GetNumberOfCells(), static_cast<vtkIdType>(opening.size()) - 1);  // a closed polyline repeats its start
    constexpr vtkIdType kJaw = 1051;  // rings, inner ring and bottom centre come first
    for (vtkIdType i = 0; i < border->GetNumberOfPoints(); ++i) {
        const Vec3 p = PointOf(border, i);
        double nearest = 1e9;
        for (vtkIdType id : opening) nearest = std::min(nearest, Distance(p, Rounded(PointOf(jaw, id))));
        EXPECT_LT(nearest, 1e-9);
    }

    auto connectivity = vtkSmartPointer<vtkPolyDataConnectivityFilter>::New();
    connectivity->SetInputData(mesh);
    connectivity->SetExtractionModeToAllRegions();
    connectivity->Update();
    EXPECT_EQ(connectivity->GetNumberOfExtractedRegions(), 1);

    int degenerate = 0;
    vtkIdType npts = 0;
    const vtkIdType* pts = nullptr;
    for (mesh->GetPolys()->InitTraversal(); mesh->GetPolys()->GetNextCell(npts, pts);) {
        ASSERT_EQ(npts, 3);
        const Vec3 a = PointOf(mesh, pts[0]), b = PointOf(mesh, pts[1]), c = PointOf(mesh, pts[2]);
        degenerate += pts[0] == pts[1] || pts[1] == pts[2] || pts[0] == pts[2] ||
                      !(vtkTriangle::TriangleArea(a.data(), b.data(), c.data()) > 0);
    }
    EXPECT_EQ(degenerate, 0);

    // The jaw itself does not move: its copy follows the rings, rounded to single precision.
    for (vtkIdType p = 0; p < jaw->GetNumberOfPoints(); ++p) {
        ASSERT_EQ(PointOf(mesh, kJaw + p), Rounded(PointOf(jaw, p))) << p;
    }

    TempDir dir;
    const auto path = dir / "upper_base.ply";
    WritePly(path, mesh);
    PWModel loaded;
    loaded.name = path.string();
    std::string error;
    ASSERT_EQ(BasicModelLoader().Load(loaded, error), 0) << error;
    EXPECT_EQ(loaded.polyData->GetNumberOfPoints(), mesh->GetNumberOfPoints());
    EXPECT_EQ(loaded.polyData->GetNumberOfCells(), mesh->GetNumberOfCells());
}

TEST(PedestalJoin, RingsKeepTheFrontProfile)
{
    FittedJaw fitted;
    auto builder = fitted.Builder();
    ASSERT_TRUE(builder->Build());
    vtkPolyData* mesh = builder->GetResult()->polyData;
    const auto [L, X, Y] = fitted.Frame();
    const Vec3& P0 = fitted.placement.position;
    auto along = [&](const Vec3& p) {
        return (p[0] - P0[0]) * L[0] + (p[1] - P0[1]) * L[1] + (p[2] - P0[2]) * L[2];
    };
    // Ring points keep their place (to single precision): tops D below the plane,
    // the front section's tops and rim dipping by 16 t (1 - t), bottoms H + D below.
    for (vtkIdType j = 0; j < 350; ++j) {
        const double t = (j - 150) / 50.0;
        const double dip = j >= 150 && j < 200 ? 16 * t * (1 - t) : 0.0;
        EXPECT_NEAR(along(PointOf(mesh, 2 * j)), -kD - dip, 1e-4) << j;
        EXPECT_NEAR(along(PointOf(mesh, 2 * j + 1)), -kD - kH, 1e-4) << j;
        EXPECT_NEAR(along(PointOf(mesh, 700 + j)), -kD - dip, 1e-4) << j;
    }
    EXPECT_NEAR(along(PointOf(mesh, 700 + 175)), -kD - 4, 1e-4);  // the front's lowest rim point
    EXPECT_NEAR(along(PointOf(mesh, 1050)), -kD - kH, 1e-4);      // bottom centre
}

TEST(PedestalJoin, FrontCornersOnOneBorderPointFailAndKeepTheLastResult)
{
    FittedJaw fitted;
    auto builder = fitted.Builder();
    ASSERT_TRUE(builder->Build());
    const auto good = builder->GetResult();

    // A small triangle far in front of the outline on its mirror line: its apex is
    // the nearest border point to both front corners.
    const double b = fitted.placement.halfExtents[1];
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->InsertNextPoint(fitted.InFrame(0, b + 56).data());
    points->InsertNextPoint(fitted.InFrame(5, b + 66).data());
    points->InsertNextPoint(fitted.InFrame(-5, b + 66).data());
    auto polys = vtkSmartPointer<vtkCellArray>::New();
    const vtkIdType tri[3] = {0, 1, 2};
    polys->InsertNextCell(3, tri);
    auto model = std::make_shared<PWJawModel>();
    model->polyData = vtkSmartPointer<vtkPolyData>::New();
    model->polyData->SetPoints(points);
    model->polyData->SetPolys(polys);

    LogCapture log;
    builder->SetJawModel(model);
    EXPECT_FALSE(builder->Build());
    EXPECT_TRUE(log.Has("pedestal front corners meet the same border point"));
    EXPECT_EQ(builder->GetResult(), good);

    // A cached loop naming points the mesh does not have fails the same way, safely.
    auto stale = std::make_shared<PWJawModel>();
    stale->polyData = model->polyData;
    stale->boundary = {0, 1, 7};
    builder->SetJawModel(stale);
    EXPECT_FALSE(builder->Build());
    EXPECT_EQ(builder->GetResult(), good);
}

// One jaw triangle (loop 0, 1, 2) and an inner-ring edge v0 -> v1 whose far side
// has a face, as the rim leaves it.
struct RibbonFixture {
    RibbonFixture()
    {
        for (const Vec3& p : {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}}) jaw.push_back(mesh.AddVertex(p));
        EXPECT_TRUE(mesh.AddFace({jaw[0], jaw[1], jaw[2]}));
        for (int i = 0; i < 3; ++i) jawToVertex[i] = jaw[i];
        const int v0 = mesh.AddVertex({0, 0, -5}), v1 = mesh.AddVertex({1, 0, -5}), r = mesh.AddVertex({0.5, -1, -5});
        EXPECT_TRUE(mesh.AddFace({v1, v0, r}));
        section.innerRing = {v0, v1};
        section.boundaryIndex = 0;
        EXPECT_TRUE(MakeHermiteCurve(section.bridgeCurve, {{0, 0, 0}, {0, 0, -5}}, {{0, 0, -1}, {0, -1, 0}}));
    }
    PedestalMesh mesh;
    std::vector<int> jaw;
    std::map<vtkIdType, int> jawToVertex;
    std::deque<vtkIdType> loop{0, 1, 2};
    WallSection section;
};

TEST(PedestalJoin, EachRibbonAddsFortyVerticesAndFortyTwoFaces)
{
    RibbonFixture f;
    const int vertices = f.mesh.NumberOfVertices(), faces = f.mesh.NumberOfFaces();
    ConnectBridge(f.mesh, f.section, f.loop, f.jawToVertex);
    EXPECT_EQ(f.mesh.NumberOfVertices(), vertices + 40);
    EXPECT_EQ(f.mesh.NumberOfFaces(), faces + 42);
    EXPECT_EQ(f.section.bridgeVertices.size(), 38u);
    EXPECT_EQ(f.section.bridgeStartCopy, vertices);
    EXPECT_EQ(f.section.bridgeEndCopy, vertices + 39);
    const Vec3 copy = f.mesh.Point(f.section.bridgeStartCopy);
    EXPECT_EQ(copy, (Vec3{1e-4, 1e-4, 1e-4}));
    // The strands follow the curve, the first strand a hair off it.
    Vec3 mid{};
    ASSERT_TRUE(EvaluateCurveAt(f.section.bridgeCurve, 10 / 20.0, mid));
    EXPECT_EQ(f.mesh.Point(f.section.bridgeVertices[19]), mid);
    EXPECT_NEAR(f.mesh.Point(f.section.bridgeVertices[18])[2], mid[2] + 1e-4, 1e-12);

    // A loop whose orientation the jaw face contradicts loses the start face only.
    RibbonFixture reversed;
    reversed.loop = {1, 0, 2};
    const int before = reversed.mesh.NumberOfFaces();
    ConnectBridge(reversed.mesh, reversed.section, reversed.loop, reversed.jawToVertex);
    EXPECT_EQ(reversed.mesh.NumberOfFaces(), before + 41);
}

TEST(PedestalJoin, SectionOfHoleLooksForTheMiddleInnerRingVertex)
{
    // A strip of triangles along a row of vertices: one border cycle through all of them.
    PedestalMesh mesh;
    std::vector<int> row, top;
    for (int i = 0; i < 60; ++i) row.push_back(mesh.AddVertex({double(i), 0, 0}));
    for (int i = 0; i < 60; ++i) top.push_back(mesh.AddVertex({double(i), 1, 0}));
    for (int i = 0; i + 1 < 60; ++i) {
        ASSERT_TRUE(mesh.AddFace({row[i], row[i + 1], top[i + 1]}));
        ASSERT_TRUE(mesh.AddFace({row[i], top[i + 1], top[i]}));
    }
    const std::vector<int> cycles = BorderCycles(mesh);
    ASSERT_EQ(cycles.size(), 1u);
    EXPECT_EQ(CycleVertices(mesh, cycles[0]).size(), 120u);

    std::array<WallSection, 7> sections;
    EXPECT_EQ(SectionOfHole(mesh, cycles[0], sections), -1);  // no inner ring touches it
    for (int k : {4, 5}) {
        for (int i = 0; i < 50; ++i) sections[k].innerRing.push_back(1000 + 50 * k + i);
    }
    sections[5].innerRing[24] = row[8];  // a neighbour of the middle does not count
    EXPECT_EQ(SectionOfHole(mesh, cycles[0], sections), -1);
    sections[5].innerRing[25] = row[9];
    EXPECT_EQ(SectionOfHole(mesh, cycles[0], sections), 5);
    sections[4].innerRing[25] = row[30];  // both on the cycle: the first met walking it wins
    const std::vector<int> walk = CycleVertices(mesh, cycles[0]);
    const auto at = [&](int v) { return std::find(walk.begin(), walk.end(), v) - walk.begin(); };
    EXPECT_EQ(SectionOfHole(mesh, cycles[0], sections), at(row[30]) < at(row[9]) ? 4 : 5);
    EXPECT_EQ(SectionOfHole(mesh, -1, sections), -1);
}

// An n x n grid of unit squares in the plane z = 0, two triangles each.
PedestalMesh& Grid(PedestalMesh& mesh, int n, const std::vector<std::pair<int, Vec3>>& moved = {})
{
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) mesh.AddVertex({i + 0.1, j + 0.3, 0.0});
    }
    for (const auto& [v, p] : moved) mesh.SetPoint(v, p);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const int a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
            mesh.AddFace({a, b, d});
            mesh.AddFace({a, d, c});
        }
    }
    return mesh;
}

TEST(PedestalJoin, SmoothingFlattensTheSelectionAndRoundsTheRest)
{
    constexpr int n = 6;
    const int centre = 3 * (n + 1) + 3, edge = 3;  // edge: the middle of the bottom border row
    struct Case {
        const char* name;
        std::vector<int> selected;
        std::vector<std::pair<int, Vec3>> moved;
    };
    const std::vector<Case> cases{
        {"bump", {centre, centre - 1, centre + 1, centre + n + 1}, {{centre, {3.1, 3.3, 1.0}}}},
        {"border", {edge, centre}, {{edge, {3.7, 0.3, 0.0}}, {centre, {3.1, 3.3, 0.5}}}},
        {"empty", {}, {{centre, {3.1, 3.3, 1.0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PedestalMesh mesh;
        Grid(mesh, n, c.moved);
        std::vector<Vec3> before;
        for (int v : mesh.Vertices()) before.push_back(mesh.Point(v));
        SmoothBridgeVertices(mesh, c.selected);
        for (int v : mesh.Vertices()) {
            const bool selected = std::count(c.selected.begin(), c.selected.end(), v) > 0;
            const Vec3 now = mesh.Point(v), want = Rounded(before[v]);
            if (!selected) {
                EXPECT_EQ(now, want) << v;
            }
            EXPECT_EQ(mesh.Point(v), Rounded(mesh.Point(v))) << v;
        }
        if (std::string(c.name) == "bump") {
            EXPECT_LT(std::abs(mesh.Point(centre)[2]), 0.05);
            EXPECT_GT(mesh.Point(centre)[2], 0.0);
        }
        if (std::string(c.name) == "border") {
            EXPECT_EQ(mesh.Point(edge)[1], Rounded(before[edge])[1]);  // stays on its border line
            EXPECT_NEAR(mesh.Point(edge)[0], 3.1, 1e-5);               // between its border neighbours
        }
    }

    // Each step shrinks the bump: more steps of the same rule only lower it further.
    double last = 1.0;
    for (int rounds = 1; rounds <= 3; ++rounds) {
        PedestalMesh mesh;
        Grid(mesh, n, {{centre, {3.1, 3.3, 1.0}}});
        for (int r = 0; r < rounds; ++r) SmoothBridgeVertices(mesh, {centre, centre + 1});
        EXPECT_LT(mesh.Point(centre)[2], last);
        last = mesh.Point(centre)[2];
    }
}

TEST(PedestalJoin, FairingNeedsFixedSurroundings)
{
    PedestalMesh sphere;
    vtkSmartPointer<vtkPolyData> closed = MakeClosedMesh();
    for (vtkIdType p = 0; p < closed->GetNumberOfPoints(); ++p) sphere.AddVertex(PointOf(closed, p));
    vtkIdType npts = 0;
    const vtkIdType* pts = nullptr;
    for (closed->GetPolys()->InitTraversal(); closed->GetPolys()->GetNextCell(npts, pts);) {
        sphere.AddFace({int(pts[0]), int(pts[1]), int(pts[2])});
    }
    EXPECT_FALSE(FairVertices(sphere, sphere.Vertices()));
    EXPECT_EQ(sphere.Point(5), PointOf(closed, 5));  // left as it was

    constexpr int n = 6;
    const int centre = 3 * (n + 1) + 3;
    PedestalMesh grid;
    Grid(grid, n, {{centre, {3.1, 3.3, 1.0}}});
    ASSERT_TRUE(FairVertices(grid, {centre}));
    EXPECT_NEAR(grid.Point(centre)[2], 0.0, 1e-9);
}

TEST(PedestalJoin, TriangulateAndRefineClosesAHole)
{
    constexpr int n = 6;
    PedestalMesh grid;
    Grid(grid, n);
    const std::vector<int> cycles = BorderCycles(grid);
    ASSERT_EQ(cycles.size(), 1u);
    std::vector<int> faces, refined;
    ASSERT_TRUE(TriangulateAndRefine(grid, cycles[0], faces, refined));
    EXPECT_FALSE(faces.empty());
    EXPECT_TRUE(BorderCycles(grid).empty());
    EXPECT_FALSE(TriangulateAndRefine(grid, cycles[0], faces, refined));  // no longer a border
}

TEST(PedestalJoin, ALongHoleIsClosedInPieces)
{
    // A 60 x 4 grid without its inner 58 x 2 squares: a hole of 120 border
    // vertices, one long side of them (y = 1) on the "jaw".
    constexpr int nx = 60, ny = 4;
    PedestalMesh mesh;
    for (int j = 0; j <= ny; ++j) {
        for (int i = 0; i <= nx; ++i) mesh.AddVertex({double(i), double(j), 0.1 * std::sin(i * 0.3)});
    }
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            if (i >= 1 && i < nx - 1 && j >= 1 && j < ny - 1) continue;
            const int a = j * (nx + 1) + i, b = a + 1, c = a + nx + 1, d = c + 1;
            ASSERT_TRUE(mesh.AddFace({a, b, d}));
            ASSERT_TRUE(mesh.AddFace({a, d, c}));
        }
    }
    int hole = -1;
    for (int h : BorderCycles(mesh)) {
        if (CycleVertices(mesh, h).size() == 120u) hole = h;
    }
    ASSERT_GE(hole, 0);
    const auto onBottom = [&](int v) { return v / (nx + 1) == 1; };
    const int before = mesh.NumberOfFaces();
    std::vector<int> faces;
    EXPECT_FALSE(CloseHoleInPieces(mesh, hole, [](int) { return false; }, faces)) << "no run to cut from";
    EXPECT_EQ(mesh.NumberOfFaces(), before);
    ASSERT_TRUE(CloseHoleInPieces(mesh, hole, onBottom, faces));
    EXPECT_EQ(faces.size(), 118u);  // a disk of 120 border vertices
    EXPECT_EQ(BorderCycles(mesh).size(), 1u) << "only the outline is left";
    vtkSmartPointer<vtkPolyData> out = vtkSmartPointer<vtkPolyData>::New();
    std::map<int, vtkIdType> map;
    MeshToPolyData(mesh, out, map);
    EXPECT_FALSE(DoesSelfIntersect(out));
}

TEST(PedestalJoin, TheOuterArcIsTheOneFartherFromTheCentre)
{
    // Eight loop points on a square; x = 1 and y = 5 split it into two arcs of four.
    std::vector<Vec3> loop{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}, {0, 2, 0}, {0, 1, 0}};
    struct Case {
        Vec3 centre;
        vtkIdType x, y, start;
        std::size_t size;
    };
    for (const Case& c : {Case{{1, 1.5, 0}, 1, 5, 1, 4},   // the bottom arc 1, 2, 3, 4 is farther
                          Case{{1, 0.5, 0}, 1, 5, 5, 4},   // the top arc 5, 6, 7, 0 is farther
                          Case{{1, 1, 0}, 1, 5, 1, 4},     // a tie keeps x -> y
                          Case{{1, 1, 0}, 6, 2, 6, 4},     // arcs wrap round the loop's end
                          Case{{1, 1, 0}, 3, 3, 3, 0}}) {  // one point for both: both arcs empty
        SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y));
        const BorderArc arc = OuterBorderArc(loop, c.x, c.y, c.centre);
        EXPECT_EQ(arc.start, c.start);
        ASSERT_EQ(arc.points.size(), c.size);
        if (c.size > 0) {
            EXPECT_EQ(arc.points[0], loop[static_cast<std::size_t>(c.start)]);
        }
    }
    EXPECT_EQ(OuterBorderArc(loop, 1, 8, {0, 0, 0}).start, -1);  // out of the loop
}

TEST(PedestalJoin, JoinedPedestalsDoNotPassThroughThemselves)
{
    struct Fixture {
        const char* name;
        std::function<vtkSmartPointer<vtkPolyData>()> make;
    };
    const std::vector<Fixture> fixtures{
        {"smooth cap", [] { return MakeJawCap(40, 10, 0.5, 25.0); }},
        {"scan-like", [] { return MakeScanLikeJaw(150, 40); }},
    };
    for (const Fixture& fixture : fixtures) {
        for (const double threshold : {0.0, 0.1, 0.25}) {
            JawPairRegions pair(fixture.make(), threshold);
            ASSERT_TRUE(pair.fitted);
            for (const bool upper : {true, false}) {
                SCOPED_TRACE(std::string(fixture.name) + " threshold " + std::to_string(threshold) +
                             (upper ? " upper" : " lower"));
                auto builder = pair.Builder(upper, kH);
                ASSERT_TRUE(builder->Build());
                vtkPolyData* mesh = builder->GetResult()->polyData;
                const auto pairs = SelfIntersectingCells(mesh);
                EXPECT_TRUE(pairs.empty()) << pairs.size() << " pairs, the first " << pairs[0].first << " and "
                                           << pairs[0].second;
                EXPECT_EQ(Edges(mesh, false)->GetNumberOfCells(), 0);
                // Only the region's own openings stay open.
                EXPECT_EQ(ExtractLongestBoundary(mesh, false).size() + 1,
                          ExtractLongestBoundary(pair.data.GetRegion(upper)->model->polyData, false).size());
            }
        }
    }
}

TEST(PedestalJoin, BridgesMeetTheBorderInSectionOrder)
{
    // Twenty arc points on a line; the sections are met in the order 4, 5, 6, 0, 1, 2, 3.
    std::vector<Vec3> arc;
    for (int i = 0; i < 20; ++i) arc.push_back({double(i), 0, 0});
    const std::array<int, 7> order{4, 5, 6, 0, 1, 2, 3};
    const auto cornersAt = [&](const std::array<double, 7>& x) {
        std::array<Vec3, 7> corners{};
        for (int k = 0; k < 7; ++k) corners[k] = {x[k], 5, 0};
        return corners;
    };
    const auto nearestOf = [&](const std::array<Vec3, 7>& corners) {
        std::array<vtkIdType, 7> nearest{};
        for (int k = 0; k < 7; ++k) nearest[k] = std::clamp<vtkIdType>(std::lround(corners[k][0]), 0, 19);
        return nearest;
    };
    struct Case {
        const char* name;
        std::array<double, 7> x;     // per section
        std::vector<vtkIdType> want;  // per section; empty: only the order is known
    };
    for (const Case& c : {
             Case{"apart and in order: kept", {9, 12, 15, 18, 0, 3, 6}, {9, 12, 15, 18, 0, 3, 6}},
             Case{"in order, unevenly apart: kept", {9, 12, 16, 19, 0, 3.4, 6}, {9, 12, 16, 19, 0, 3, 6}},
             // 6 and 0 on one point: 4, 5 and 6 sit as low as they can, so 0 moves on.
             Case{"two on one point: moved apart", {6, 12, 15, 18, 0, 3, 6}, {9, 12, 15, 18, 0, 3, 6}},
             Case{"too close: moved apart", {7, 12, 15, 18, 0, 3, 6}, {9, 12, 15, 18, 0, 3, 6}},
             Case{"all on one point", {10, 10, 10, 10, 10, 10, 10}, {}},
         }) {
        SCOPED_TRACE(c.name);
        const auto corners = cornersAt(c.x);
        const std::vector<vtkIdType> starts = OrderedBridgeStarts(arc, corners, nearestOf(corners), order, 3);
        ASSERT_EQ(starts.size(), 7u);
        for (int t = 1; t < 7; ++t) EXPECT_GE(starts[order[t]], starts[order[t - 1]] + 3) << t;
        if (!c.want.empty()) {
            EXPECT_EQ(starts, c.want);
        }
    }
    // Too short for seven bridges three points apart.
    arc.resize(18);
    const auto corners = cornersAt({9, 12, 15, 0, 3, 6, 17});
    EXPECT_TRUE(OrderedBridgeStarts(arc, corners, nearestOf(corners), order, 3).empty());
}

TEST(PedestalJoin, TheJoinLoopRunsAsTheJawTrianglesTurn)
{
    vtkSmartPointer<vtkPolyData> patch = MakePatch(0, 0, 2, 1, 0, 2, 1);  // 3 x 2 points, 4 triangles
    std::deque<vtkIdType> loop;
    ASSERT_TRUE(LongestBoundary(patch, loop));
    ASSERT_EQ(loop.front(), loop.back()) << "the border search closes its loop by repeating the start";
    std::deque<vtkIdType> reversed(loop.rbegin(), loop.rend());
    for (const auto& given : {loop, reversed}) {
        const std::deque<vtkIdType> join = JoinLoop(patch, given);
        ASSERT_EQ(join.size(), 6u);
        EXPECT_EQ(join.front(), given.front());
        // Each border edge a -> b appears in that order in its triangle.
        for (std::size_t i = 0; i < join.size(); ++i) {
            const vtkIdType a = join[i], b = join[(i + 1) % join.size()];
            bool found = false;
            vtkIdType npts = 0;
            const vtkIdType* pts = nullptr;
            for (patch->GetPolys()->InitTraversal(); patch->GetPolys()->GetNextCell(npts, pts);) {
                for (int k = 0; k < 3; ++k) found = found || (pts[k] == a && pts[(k + 1) % 3] == b);
            }
            EXPECT_TRUE(found) << a << " -> " << b;
        }
    }
}

TEST(PedestalJoin, FoldsAreFoundAndWorkedOut)
{
    constexpr int n = 6;
    const int centre = 3 * (n + 1) + 3;
    std::vector<int> faces;
    // The centre pushed past its neighbours: its fan folds over the grid.
    const auto folded = [&](PedestalMesh& mesh) {
        Grid(mesh, n, {{centre, {5.6, 3.3, 0.0}}});
        faces.clear();
        for (int f = 0; f < mesh.NumberOfFaces(); ++f) faces.push_back(f);
    };
    PedestalMesh mesh;
    folded(mesh);
    EXPECT_FALSE(SelfIntersectingFaces(mesh, faces).empty());
    EXPECT_TRUE(SelfIntersectingFaces(mesh, {}).empty()) << "nothing changed, nothing to look at";
    ASSERT_TRUE(UntangleFolds(mesh, {centre}, faces));
    EXPECT_TRUE(SelfIntersectingFaces(mesh, faces).empty());
    EXPECT_NEAR(mesh.Point(centre)[0], 3.1, 0.5);

    // A triangle folded back over its neighbour: only a flip of their edge mends it.
    PedestalMesh ear;
    const int a = ear.AddVertex({0, 0, 0}), b = ear.AddVertex({2, 0, 0}), c = ear.AddVertex({1, 1, 0}),
              d = ear.AddVertex({1, 0.2, 0});
    ASSERT_TRUE(ear.AddFace({a, b, c}));
    ASSERT_TRUE(ear.AddFace({b, a, d}));
    EXPECT_FALSE(SelfIntersectingFaces(ear, {0, 1}).empty());
    EXPECT_FALSE(UntangleFolds(ear, {}, {0})) << "one triangle of the patch: its edge stays";
    ASSERT_TRUE(UntangleFolds(ear, {}, {0, 1}));
    EXPECT_TRUE(SelfIntersectingFaces(ear, {0, 1}).empty());
}

}  // namespace
