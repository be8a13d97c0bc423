/*
 * Thins out and cleans up meshes, partly by running VTK filters and partly by deleting cells in
 * place. The filter wrappers return their result and leave the input's cells alone, while the two
 * Remove functions change the mesh they are given. Those two follow one path: build the links,
 * extract the edges in question with their original point ids, mark cells as deleted, then compact
 * the mesh once at the end.
 */
#include "pedestal/model/MeshCleanup.h"

#include <unordered_map>
#include <vector>

#include <vtkCellArray.h>
#include <vtkCleanPolyData.h>
#include <vtkPolyDataConnectivityFilter.h>
#include <vtkDataArray.h>
#include <vtkDecimatePro.h>
#include <vtkFeatureEdges.h>
#include <vtkIdFilter.h>
#include <vtkIdList.h>
#include <vtkPointData.h>

vtkSmartPointer<vtkPolyData> Decimate(const vtkSmartPointer<vtkPolyData>& mesh, int target)
{
    const vtkIdType n = mesh->GetNumberOfCells();
    // With a target of 1000, a mesh of 1090 cells comes back as the same object, not as a copy.
    // For a positive target this also keeps an empty mesh away from the division below.
    if (target * 1.1 > static_cast<double>(n)) {
        return mesh;
    }
    auto decimate = vtkSmartPointer<vtkDecimatePro>::New();
    decimate->SetInputData(mesh);
    // The filter takes the share to remove, not a cell count: 4000 cells and a target of 1000 give
    // 0.75.
    decimate->SetTargetReduction(1.0 - static_cast<double>(target) / static_cast<double>(n));
    decimate->PreserveTopologyOn();
    decimate->SplittingOff();
    decimate->Update();
    return decimate->GetOutput();
}

vtkSmartPointer<vtkPolyData> CleanMesh(vtkPolyData* mesh, bool convertPolysToLines)
{
    auto clean = vtkSmartPointer<vtkCleanPolyData>::New();
    clean->SetInputData(mesh);
    clean->SetConvertPolysToLines(convertPolysToLines);
    clean->Update();
    return clean->GetOutput();
}

vtkSmartPointer<vtkPolyData> LargestRegion(vtkPolyData* mesh)
{
    auto largest = vtkSmartPointer<vtkPolyDataConnectivityFilter>::New();
    largest->SetInputData(mesh);
    largest->SetExtractionModeToLargestRegion();
    largest->Update();
    return largest->GetOutput();
}

vtkSmartPointer<vtkPolyData> ExtractEdgesWithIds(vtkPolyData* mesh, bool boundary, bool nonManifold)
{
    // vtkFeatureEdges numbers its output points anew, so the input ids must be attached as point
    // data before it runs.
    auto ids = vtkSmartPointer<vtkIdFilter>::New();
    ids->SetInputData(mesh);
    ids->PointIdsOn();
    ids->CellIdsOff();
    auto edges = vtkSmartPointer<vtkFeatureEdges>::New();
    edges->SetInputConnection(ids->GetOutputPort());
    edges->SetBoundaryEdges(boundary);
    edges->FeatureEdgesOff();
    edges->ManifoldEdgesOff();
    edges->SetNonManifoldEdges(nonManifold);
    edges->Update();
    return edges->GetOutput();
}

namespace {

// Calls f(a, b) with the input mesh's point ids of every two-point line of `edges`.
template <typename F>
void ForEachEdge(vtkPolyData* edges, F&& f)
{
    vtkDataArray* ids = edges->GetPointData()->GetArray("vtkIdFilter_Ids");
    vtkCellArray* lines = edges->GetLines();
    if (!ids || !lines) {
        return;
    }
    vtkIdType npts = 0;
    const vtkIdType* pts = nullptr;
    for (lines->InitTraversal(); lines->GetNextCell(npts, pts);) {
        if (npts == 2) {
            f(static_cast<vtkIdType>(ids->GetTuple1(pts[0])), static_cast<vtkIdType>(ids->GetTuple1(pts[1])));
        }
    }
}

void DeleteCellsAround(vtkPolyData* mesh, vtkIdType point)
{
    vtkIdType ncells = 0;
    vtkIdType* cells = nullptr;
    // Needs the links built by the caller. DeleteCell only marks a cell, so this list stays valid
    // during the loop.
    mesh->GetPointCells(point, ncells, cells);
    for (vtkIdType i = 0; i < ncells; ++i) {
        mesh->DeleteCell(cells[i]);
    }
}

}  // namespace

void RemoveNonManifoldEdgeCells(vtkPolyData* mesh)
{
    mesh->BuildLinks();
    auto edges = ExtractEdgesWithIds(mesh, false, true);
    auto aroundA = vtkSmartPointer<vtkIdList>::New();
    auto aroundB = vtkSmartPointer<vtkIdList>::New();
    ForEachEdge(edges, [&](vtkIdType a, vtkIdType b) {
        // A cell lies on the edge when it is listed around both end points, so the two lists are
        // intersected.
        mesh->GetPointCells(a, aroundA);
        mesh->GetPointCells(b, aroundB);
        for (vtkIdType i = 0; i < aroundB->GetNumberOfIds(); ++i) {
            if (aroundA->IsId(aroundB->GetId(i)) >= 0) {
                mesh->DeleteCell(aroundB->GetId(i));
            }
        }
    });
    // Compacting renumbers the cells, so it has to wait until no id from the links is needed.
    mesh->RemoveDeletedCells();
}

void RemoveBoundaryFanCells(vtkPolyData* mesh)
{
    mesh->BuildLinks();
    auto edges = ExtractEdgesWithIds(mesh, true, true);
    std::unordered_map<vtkIdType, std::vector<vtkIdType>> neighbours;
    ForEachEdge(edges, [&](vtkIdType a, vtkIdType b) {
        neighbours[a].push_back(b);
        neighbours[b].push_back(a);
    });
    for (const auto& [point, list] : neighbours) {
        // A point on one plain border loop has two neighbours; where two loops touch it has four.
        if (list.size() > 2) {
            DeleteCellsAround(mesh, point);
        }
    }
    mesh->RemoveDeletedCells();
}
