#include "pedestal/model/tests/support/JawFixtures.h"

#include <array>
#include <cmath>
#include <vector>

#include <vtkAppendPolyData.h>
#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkSphereSource.h>

namespace {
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

vtkSmartPointer<vtkPolyData> MakeJawCap(int nTheta, int nRadius, double z0, double scale)
{
    const double pi = std::acos(-1.0);
    auto points = vtkSmartPointer<vtkPoints>::New();
    for (int j = 0; j <= nRadius; ++j) {
        const double t = static_cast<double>(j) / nRadius;
        const double r = 1.0 + t;
        for (int i = 0; i <= nTheta; ++i) {
            const double a = pi * i / nTheta;
            points->InsertNextPoint(scale * r * std::cos(a), scale * 0.6 * r * std::sin(a),
                                    scale * (z0 - 0.4 * std::sin(pi * t)));
        }
    }
    std::vector<std::array<vtkIdType, 3>> tris;
    for (int j = 0; j < nRadius; ++j) {
        for (int i = 0; i < nTheta; ++i) {
            const vtkIdType a = j * (nTheta + 1) + i, b = a + 1, c = a + nTheta + 1, d = c + 1;
            // Wound so the normals face -z, as an upper jaw's teeth face down.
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
    return FromTriangles(points, {{0, 2, 1}, {0, 3, 4}});
}
