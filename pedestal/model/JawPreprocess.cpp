/*
 * Prepares a loaded jaw for region marking: the mesh is reduced and cleaned first, because the
 * boundary and the distances refer to its final point ids.
 */
#include <vtkCellData.h>
#include <vtkFloatArray.h>

#include "pedestal/model/MeshBoundary.h"
#include "pedestal/model/MeshCleanup.h"
#include "pedestal/model/PWDataSet.h"

bool PWJaw::Preprocess()
{
    if (!model || !model->polyData) {
        return false;
    }
    model->polyData = Decimate(model->polyData, 200000);
    vtkPolyData* mesh = model->polyData;
    RemoveBoundaryFanCells(mesh);
    RemoveNonManifoldEdgeCells(mesh);

    model->polyData = CleanMesh(LargestRegion(CleanMesh(mesh)));
    mesh = model->polyData;
    if (mesh->NeedToBuildCells()) {
        mesh->BuildCells();
    }
    // The distance pass walks from points to their cells, which needs links.
    mesh->BuildLinks();

    // A closed surface has no boundary and fails here, with the cleaned mesh already stored.
    if (!LongestBoundary(mesh, model->boundary)) {
        return false;
    }
    ComputeBoundaryDistances(mesh, model->boundary, "cell_dists");
    auto colors = vtkSmartPointer<vtkFloatArray>::New();
    colors->SetName("colors");
    colors->SetNumberOfComponents(1);
    colors->SetNumberOfTuples(mesh->GetNumberOfCells());
    // All cells start marked, so the whole jaw counts until a threshold narrows it.
    colors->Fill(1.0);
    mesh->GetCellData()->SetScalars(colors);
    return true;
}
