/*
 * Marks the usable part of a jaw and cuts it out as a region. ExpandRegion compares the cell
 * distances in "cell_dists" with a threshold and writes 1 into the cell scalars of the largest
 * connected patch, 0 elsewhere. BuildRegions later reads those scalars, drops the cells marked 0
 * from a copy and cleans up the rest. The scalars are the link between the two, so marking has to
 * come before building.
 */
#include <algorithm>
#include <set>
#include <vector>

#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkFloatArray.h>
#include <vtkIdList.h>

#include "pedestal/model/MeshCleanup.h"
#include "pedestal/model/PWDataSet.h"

void PWDataSet::ExpandRegion(bool upper, double threshold)
{
    // Opened ahead of the checks, so an early return still reports the jaw's reason.
    DataSetUpdateScope scope(*this, JawChangeReason(upper));
    auto jaw = GetJaw(upper);
    if (!jaw || !jaw->model || !jaw->model->polyData) {
        return;
    }
    vtkPolyData* mesh = jaw->model->polyData;
    vtkCellData* cd = mesh->GetCellData();
    // A mesh without marks gets one zero per cell, which stays in place even if the distances turn
    // out to be missing.
    if (!cd->GetScalars()) {
        auto colors = vtkSmartPointer<vtkFloatArray>::New();
        colors->SetName("colors");
        colors->SetNumberOfComponents(1);
        colors->SetNumberOfTuples(mesh->GetNumberOfCells());
        colors->Fill(0.0);
        cd->SetScalars(colors);
    }
    vtkDataArray* marks = cd->GetScalars();
    vtkDataArray* dists = cd->GetArray("cell_dists");
    if (!dists) {
        return;
    }
    // Never index past either array or the mesh's cells.
    const vtkIdType n = std::min({dists->GetNumberOfTuples(), marks->GetNumberOfTuples(), mesh->GetNumberOfCells()});
    if (mesh->NeedToBuildCells()) {
        mesh->BuildCells();
    }
    mesh->BuildLinks();  // the neighbour search needs current links

    std::vector<int> flags(static_cast<std::size_t>(n), 0);
    std::set<vtkIdType> candidates;
    for (vtkIdType i = 0; i < n; ++i) {
        // The limit itself counts as inside: with threshold 0.3, distances 0.1, 0.3 and 0.8 give
        // flags 0, 1 and 1.
        if (threshold <= dists->GetComponent(i, 0)) {
            flags[i] = 1;
            candidates.insert(i);
        }
    }

    // Splits the flagged cells into patches joined across shared edges. The flags stay fixed,
    // while candidates shrinks as cells are taken, so each cell ends up in one patch.
    std::vector<std::vector<vtkIdType>> patches;
    auto neighbours = vtkSmartPointer<vtkIdList>::New();
    while (!candidates.empty()) {
        // A set rather than a list: a cell reached from two neighbours is queued once.
        std::set<vtkIdType> work{*candidates.begin()};
        candidates.erase(candidates.begin());
        std::vector<vtkIdType> patch;
        while (!work.empty()) {
            const vtkIdType u = *work.begin();
            work.erase(work.begin());
            candidates.erase(u);
            patch.push_back(u);
            vtkIdType npts = 0;
            const vtkIdType* pts = nullptr;
            mesh->GetCellPoints(u, npts, pts);
            // A cell that is no triangle stays in its patch but does not spread it further.
            if (npts != 3) {
                continue;
            }
            // Copied because VTK may reuse the storage behind pts on a later cell query.
            const vtkIdType p[3] = {pts[0], pts[1], pts[2]};
            for (int k = 0; k < 3; ++k) {
                mesh->GetCellEdgeNeighbors(u, p[k], p[(k + 1) % 3], neighbours);
                for (vtkIdType j = 0; j < neighbours->GetNumberOfIds(); ++j) {
                    const vtkIdType v = neighbours->GetId(j);
                    // The range test must come before the flag lookup, as flags holds n entries
                    // and the mesh may have more cells.
                    if (v == u || v >= n || flags[v] != flags[u]) {
                        continue;
                    }
                    if (candidates.count(v)) {
                        work.insert(v);
                    }
                }
            }
        }
        patches.push_back(std::move(patch));
    }

    // Old marks go first, so the new patch replaces an earlier one instead of adding to it.
    for (vtkIdType i = 0; i < n; ++i) {
        marks->SetComponent(i, 0, 0.0);
    }
    const std::vector<vtkIdType>* best = nullptr;
    for (const auto& patch : patches) {
        // Strictly larger, so a tie keeps the earlier patch: sizes 5, 9 and 9 select the second.
        if (!best || patch.size() > best->size()) {
            best = &patch;
        }
    }
    if (best) {
        for (vtkIdType c : *best) {
            marks->SetComponent(c, 0, 1.0);
        }
    }
    // SetComponent does not touch the time stamps; these calls let the rendering pipeline notice
    // the new marks.
    marks->Modified();
    mesh->Modified();
}

bool PWDataSet::BuildRegions()
{
    DataSetUpdateScope scope(*this, DataChangeReason::Models);
    for (const bool upper : {true, false}) {
        auto jaw = GetJaw(upper);
        if (!jaw) {
            continue;
        }
        // A deep copy, since cells are deleted below and the jaw has to keep its full mesh.
        auto copy = vtkSmartPointer<vtkPolyData>::New();
        if (jaw->model && jaw->model->polyData) {
            copy->DeepCopy(jaw->model->polyData);
        }
        if (vtkDataArray* marks = copy->GetCellData()->GetScalars()) {
            if (copy->NeedToBuildCells()) {
                copy->BuildCells();
            }
            const vtkIdType n = std::min(marks->GetNumberOfTuples(), copy->GetNumberOfCells());
            for (vtkIdType i = 0; i < n; ++i) {
                // The cast drops the fraction, so a mark of 0.9 counts as 0 and its cell goes,
                // while 1.0 stays. A mesh without scalars keeps all its cells up to here.
                if (static_cast<long long>(marks->GetComponent(i, 0)) == 0) {
                    copy->DeleteCell(i);
                }
            }
            // DeleteCell just tags a cell, which keeps the ids valid during the loop; the cells
            // leave the mesh here.
            copy->RemoveDeletedCells();
        }
        RemoveBoundaryFanCells(copy);
        RemoveNonManifoldEdgeCells(copy);

        auto region = std::make_shared<PWJaw>();
        region->upper = upper;
        region->model = std::make_shared<PWJawModel>();
        region->model->polyData = CleanMesh(LargestRegion(copy), false);
        // The cleanup changed the cell count, so the region gets fresh scalars sized to its own
        // mesh.
        auto zeros = vtkSmartPointer<vtkFloatArray>::New();
        zeros->SetNumberOfComponents(1);
        zeros->SetNumberOfTuples(region->model->polyData->GetNumberOfCells());
        zeros->Fill(0.0);
        region->model->polyData->GetCellData()->SetScalars(zeros);

        SetRegion(region);
        ClearBases(upper);
    }
    return true;
}
