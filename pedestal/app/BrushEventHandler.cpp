/*
 * Turns mouse events into marked cells of the design region. A move stores the brush position in
 * the data set, and while the left button is down it paints first. Paint converts the brush's
 * world radius to pixels, picks the visible points in that circle and hands them to MarkCells. The
 * wheel changes the radius that the next Paint reads.
 */
#include "pedestal/app/BrushEventHandler.h"

#include <cmath>

#include "pedestal/model/vtkSelectVisiblePointsInCircle.h"

bool BrushEventHandler::OnMouseMove(InteractorEventState& state)
{
    RegionView view;
    if (FindView(state, view)) {
        DataSetUpdateScope scope(*DataSet(), DataChangeReason::Selection);
        if (state.leftDown) {
            Paint(state);
        }
        DataSet()->brushState = BrushState{view.upper, mode_, DisplayToWorld(view, state.x, state.y)};
    }
    return true;
}

bool BrushEventHandler::OnLeftButtonDown(InteractorEventState& state)
{
    Paint(state);
    return true;
}

void BrushEventHandler::Paint(InteractorEventState& state)
{
    RegionView view;
    if (!FindView(state, view)) {
        return;
    }
    vtkPolyData* mesh = MarkedMesh(view);
    auto* dataSet = DataSet();
    // Without a brush position, which OnMouseMove stores, there is nothing to measure the radius
    // from.
    if (!mesh || !dataSet->brushState) {
        return;
    }
    const double r = dataSet->brushRadius[mode_ == 1 ? 0 : 1];
    const auto& b = dataSet->brushState->position;
    // The centre and a point r away along x are both projected: (300, 200) and (312, 205) on
    // screen give a radius of 13 pixels.
    const double edge[3] = {b[0] + r, b[1], b[2]};
    const auto centre = WorldToDisplay(view, b.data());
    const auto rim = WorldToDisplay(view, edge);
    const double pixels = std::hypot(double(rim[0] - centre[0]), double(rim[1] - centre[1]));

    // The depth buffer must show the jaw as seen, without the overlay drawn over it.
    view.model->Render();
    auto filter = vtkSmartPointer<vtkSelectVisiblePointsInCircle>::New();
    filter->SetInputData(mesh);
    filter->SetRenderer(view.model->GetRenderer());
    filter->SetCenter(state.x, state.y);
    filter->SetRadius(pixels);
    filter->Update();
    MarkCells(view, mode_, filter->GetSelectedIds());
}

bool BrushEventHandler::OnMouseWheelForward(InteractorEventState&)
{
    if (auto* dataSet = DataSet()) {
        DataSetUpdateScope scope(*dataSet);
        double& radius = dataSet->brushRadius[mode_ == 1 ? 0 : 1];
        // Tested before the step, so the radius can pass the limit by less than one step: 0.19
        // becomes 0.21.
        if (radius < 0.2) {
            radius += 0.02;
            dataSet->AddReasons(DataChangeReason::Selection);
        }
    }
    return true;
}

bool BrushEventHandler::OnMouseWheelBackward(InteractorEventState&)
{
    if (auto* dataSet = DataSet()) {
        DataSetUpdateScope scope(*dataSet);
        double& radius = dataSet->brushRadius[mode_ == 1 ? 0 : 1];
        // Here 0.05 becomes 0.03, and a radius of 0.04 or less stays.
        if (radius > 0.04) {
            radius -= 0.02;
            dataSet->AddReasons(DataChangeReason::Selection);
        }
    }
    return true;
}
