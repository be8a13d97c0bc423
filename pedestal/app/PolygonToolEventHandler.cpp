/*
 * Collects a freehand outline and applies it to the visible cells on release. Presses and drags
 * add world points to the data set's polygon, which remembers the view and mode it began with. The
 * release projects the points back to display coordinates, passes them as a polygon to the
 * visibility filter and hands the found ids to MarkCells.
 */
#include "pedestal/app/PolygonToolEventHandler.h"

#include <vtkPoints.h>
#include <vtkPolygon.h>

#include "pedestal/model/vtkSelectVisiblePointsInPolygon.h"

bool PolygonToolEventHandler::OnMouseMove(InteractorEventState& state)
{
    // AddPolygonPoint would begin a stroke itself, so moves count only once a press has made one.
    if (state.leftDown && DataSet() && DataSet()->polygon) {
        AddPolygonPoint(state);
    }
    return true;
}

bool PolygonToolEventHandler::OnLeftButtonDown(InteractorEventState& state)
{
    AddPolygonPoint(state);
    return true;
}

bool PolygonToolEventHandler::AddPolygonPoint(InteractorEventState& state)
{
    RegionView view;
    if (!FindView(state, view)) {
        return false;
    }
    auto* dataSet = DataSet();
    if (!dataSet->polygon) {
        dataSet->polygon = PolygonStroke{view.upper, mode_, {}};
    } else if (dataSet->polygon->view != view.upper) {
        // A drag that strays into the other jaw's view adds nothing, so one outline holds the
        // points of a single view.
        return false;
    }
    DataSetUpdateScope scope(*dataSet, DataChangeReason::Selection);
    dataSet->polygon->points.push_back(DisplayToWorld(view, state.x, state.y));
    return true;
}

bool PolygonToolEventHandler::OnLeftButtonUp(InteractorEventState& state)
{
    auto* dataSet = DataSet();
    if (!dataSet || !dataSet->polygon) {
        return true;
    }
    DataSetUpdateScope scope(*dataSet);
    RegionView view;
    // The stroke belongs to the view it was started in, wherever the button goes up.
    if (!FindView(state, view) || view.upper != dataSet->polygon->view) {
        view.upper = dataSet->polygon->view;
        view.model = view.upper ? upperModel_ : lowerModel_;
        view.overlay = view.upper ? upperOverlay_ : lowerOverlay_;
    }
    vtkPolyData* mesh = view.model && view.overlay ? MarkedMesh(view) : nullptr;
    if (!mesh) {
        return false;
    }
    auto polygon = vtkSmartPointer<vtkPolygon>::New();
    for (const auto& p : dataSet->polygon->points) {
        const auto d = WorldToDisplay(view, p.data());
        polygon->GetPoints()->InsertNextPoint(d[0], d[1], 0.0);
    }
    const vtkIdType count = polygon->GetPoints()->GetNumberOfPoints();
    // vtkPolygon takes its point count from the id list, so without these ids ComputeArea would
    // see no points.
    polygon->GetPointIds()->SetNumberOfIds(count);
    for (vtkIdType i = 0; i < count; ++i) {
        polygon->GetPointIds()->SetId(i, i);
    }
    // A click or a straight drag encloses nothing; the point test would answer
    // "inside" for such an outline and mark everything under the stroke's bounds.
    const bool encloses = count >= 3 && polygon->ComputeArea() > 0.0;
    if (encloses) {
        view.model->Render();
        auto filter = vtkSmartPointer<vtkSelectVisiblePointsInPolygon>::New();
        filter->SetInputData(mesh);
        filter->SetRenderer(view.model->GetRenderer());
        filter->SetPolygon(polygon);
        filter->Update();
        MarkCells(view, dataSet->polygon->mode, filter->GetSelectedIds());
    }
    // Dropped even when nothing was enclosed, so the next press begins a new stroke instead of
    // extending this one.
    dataSet->polygon.reset();
    dataSet->AddReasons(DataChangeReason::Selection);
    return true;
}
