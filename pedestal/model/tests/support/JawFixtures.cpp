/*
 * Generates the test meshes in code, with no files and no shared state. The two jaw shapes lay out
 * a grid of points row by row and split each grid cell into two triangles, so a point's id follows
 * from its row and column. The hand-made and mirrored meshes go through the same triangle helper,
 * while the sphere and the joined mesh come from VTK filters.
 */
#include "pedestal/model/tests/support/JawFixtures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <vtkAppendPolyData.h>
#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkSphereSource.h>

namespace {
// The mesh refers to the given points rather than copying them. The ids are not checked, so each
// must be a valid index into those points.
vtkSmartPointer<vtkPolyData> FromTriangles(vtkPoints* points, const std::vector<std::array<vtkIdType, 3>>& tris)
{
    auto polys = vtkSmartPointer<vtkCellArray>::New();
    for (const auto& t : tris) {
        polys->InsertNextCell(3, t.data());
    }
    auto mesh = vtkSmartPointer<vtkPolyData>::New();
    mesh->SetPoints(points);
    mesh->SetPolys(polys);
    return mesh;
}
}  // namespace

// Both counts must be at least 1, as they are divided by. With scale 25 the band spans x from -50
// to 50 and y from 0 to 30, and sags by 10.
vtkSmartPointer<vtkPolyData> MakeJawCap(int nTheta, int nRadius, double z0, double scale)
{
    const double pi = std::acos(-1.0);
    auto points = vtkSmartPointer<vtkPoints>::New();
    for (int j = 0; j <= nRadius; ++j) {
        const double t = static_cast<double>(j) / nRadius;
        const double r = 1.0 + t;
        for (int i = 0; i <= nTheta; ++i) {
            const double a = pi * i / nTheta;
            // sin(pi * t) is 0 at t = 0 and t = 1, so both rims lie at z0 and the sag is deepest
            // midway.
            points->InsertNextPoint(scale * r * std::cos(a), scale * 0.6 * r * std::sin(a),
                                    scale * (z0 - 0.4 * std::sin(pi * t)));
        }
    }
    std::vector<std::array<vtkIdType, 3>> tris;
    for (int j = 0; j < nRadius; ++j) {
        for (int i = 0; i < nTheta; ++i) {
            // A row holds nTheta + 1 points. With 40 steps, j = 1 and i = 0 give a = 41, b = 42, c
            // = 82, d = 83.
            const vtkIdType a = j * (nTheta + 1) + i, b = a + 1, c = a + nTheta + 1, d = c + 1;
            // Wound so the normals face -z, as an upper jaw's teeth face down.
            tris.push_back({a, b, d});
            // Runs along the diagonal a-d against the first triangle's direction, so both normals
            // agree.
            tris.push_back({a, d, c});
        }
    }
    return FromTriangles(points, tris);
}

vtkSmartPointer<vtkPolyData> MakeScanLikeJaw(int alongArch, int across, double z0)
{
    const double pi = std::acos(-1.0);
    constexpr int kTeeth = 14;
    constexpr double kRx = 24.0, kRy = 28.0;            // the arch's half width and depth
    const double theta0 = -0.1 * pi, theta1 = 1.1 * pi;  // the ends bend back a little
    // 1 at d = 0, falling to 1/e at d = sigma.
    const auto bump = [](double d, double sigma) { return std::exp(-(d * d) / (sigma * sigma)); };

    auto points = vtkSmartPointer<vtkPoints>::New();
    // vtkPoints stores floats unless told otherwise.
    points->SetDataTypeToDouble();
    for (int j = 0; j <= across; ++j) {
        const double v = -1.0 + 2.0 * j / across;  // lingual -1 ... buccal +1
        for (int i = 0; i <= alongArch; ++i) {
            const double s = static_cast<double>(i) / alongArch;
            const double theta = theta0 + s * (theta1 - theta0);
            const double cx = kRx * std::cos(theta), cy = kRy * std::sin(theta);
            // Perpendicular to the ellipse's tangent (-kRx sin, kRy cos) and pointing outwards. It
            // is scaled to length 1 below so that `lateral` is a true distance.
            double nx = kRy * std::cos(theta), ny = kRx * std::sin(theta);
            const double nl = std::hypot(nx, ny);
            nx /= nl;
            ny /= nl;

            // Crowns: one bump per tooth, with cusps by the tooth's kind.
            double crown = 0.0, backness = 0.0;
            for (int t = 0; t < kTeeth; ++t) {
                const double st = (t + 0.5) / kTeeth, ds = s - st, w = 1.0 / kTeeth;
                // Counts from the nearer end, which keeps both sides alike: teeth 0 and 13 give 0,
                // teeth 6 and 7 give 6.
                const int fromBack = std::min(t, kTeeth - 1 - t);  // 0, 1 molars ... 5, 6 incisors
                crown += 2.5 * bump(ds, 0.42 * w);
                if (fromBack <= 1) {
                    for (double cs : {-0.22, 0.22}) {
                        for (double cv : {-0.35, 0.35}) crown += 0.9 * bump(ds - cs * w, 0.12 * w) * bump(v - cv, 0.18);
                    }
                    backness += bump(ds, 0.6 * w);
                } else if (fromBack <= 3) {
                    for (double cv : {-0.3, 0.3}) crown += 0.8 * bump(ds, 0.18 * w) * bump(v - cv, 0.2);
                    backness += 0.5 * bump(ds, 0.6 * w);
                } else if (fromBack == 4) {
                    crown += 1.2 * bump(ds, 0.15 * w) * bump(v, 0.25);
                } else {
                    // Long along the arch and narrow across it, which makes an edge instead of a
                    // cusp.
                    crown += 0.6 * bump(ds, 0.35 * w) * bump(v, 0.12);
                }
            }
            // The gum line scallops between the teeth, in height and in width.
            const double wave = std::cos(2.0 * pi * kTeeth * s);
            const double halfWidth = (4.5 + 1.5 * backness) * (1.0 + 0.06 * wave * v * v);
            const double lateral = v * halfWidth;
            const double fade = (1.0 - v * v);
            // At the border v is -1 or 1 and fade is 0, leaving z0 plus or minus 1.2. In the
            // middle the wave vanishes and z is z0 - 6 - crown.
            const double z = z0 + 1.2 * wave * std::pow(v, 4) - 6.0 * fade - crown * fade * fade;
            points->InsertNextPoint(cx + lateral * nx, cy + lateral * ny, z);
        }
    }
    std::vector<std::array<vtkIdType, 3>> tris;
    tris.reserve(static_cast<std::size_t>(2 * alongArch * across));
    for (int j = 0; j < across; ++j) {
        for (int i = 0; i < alongArch; ++i) {
            const vtkIdType a = j * (alongArch + 1) + i, b = a + 1, c = a + alongArch + 1, d = c + 1;
            // As the cap: the normals face away from the crowns' inside.
            tris.push_back({a, b, d});
            tris.push_back({a, d, c});
        }
    }
    return FromTriangles(points, tris);
}

vtkSmartPointer<vtkPolyData> MirrorZ(vtkPolyData* mesh)
{
    auto points = vtkSmartPointer<vtkPoints>::New();
    for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i) {
        double p[3];
        mesh->GetPoint(i, p);
        points->InsertNextPoint(p[0], p[1], -p[2]);
    }
    std::vector<std::array<vtkIdType, 3>> tris;
    for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c) {
        vtkIdType npts = 0;
        const vtkIdType* pts = nullptr;
        mesh->GetCellPoints(c, npts, pts);
        // Mirroring alone would leave a triangle lying in z = 0 with its old normal; swapping two
        // corners turns it round. Three ids are read from each cell, so the mesh must consist of
        // triangles.
        tris.push_back({pts[0], pts[2], pts[1]});
    }
    return FromTriangles(points, tris);
}

vtkSmartPointer<vtkPolyData> Join(vtkPolyData* a, vtkPolyData* b)
{
    auto append = vtkSmartPointer<vtkAppendPolyData>::New();
    append->AddInputData(a);
    append->AddInputData(b);
    append->Update();
    // The returned smart pointer takes its own reference, so the mesh outlives the filter.
    return append->GetOutput();
}

vtkSmartPointer<vtkPolyData> MakeClosedMesh()
{
    auto sphere = vtkSmartPointer<vtkSphereSource>::New();
    sphere->SetThetaResolution(16);
    sphere->SetPhiResolution(16);
    sphere->Update();
    return sphere->GetOutput();
}

vtkSmartPointer<vtkPolyData> MakeNonManifoldEdge()
{
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->InsertNextPoint(0, 0, 0);   // 0
    points->InsertNextPoint(1, 0, 0);   // 1
    points->InsertNextPoint(0.5, 1, 0); // 2
    points->InsertNextPoint(0.5, -1, 0);// 3
    points->InsertNextPoint(0.5, 0, 1); // 4
    points->InsertNextPoint(2, 1, 0);   // 5
    // The fourth triangle shares edge 1-2 with the first, an ordinary edge beside the triple one.
    return FromTriangles(points, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {1, 5, 2}});
}

vtkSmartPointer<vtkPolyData> MakeBowTie()
{
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->InsertNextPoint(0, 0, 0);
    points->InsertNextPoint(1, 1, 0);
    points->InsertNextPoint(1, -1, 0);
    points->InsertNextPoint(-1, 1, 0);
    points->InsertNextPoint(-1, -1, 0);
    // Point 0 ends four border edges, so a walk along the border has more than one way to go on
    // from there.
    return FromTriangles(points, {{0, 2, 1}, {0, 3, 4}});
}
