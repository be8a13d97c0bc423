/*
 * Links mouse events on the design-region page to the jaw they concern and writes marks into that
 * jaw's mesh. UpdateEvent first replaces a picked overlay with the model renderer below it, and
 * FindView then turns that renderer into a RegionView. The coordinate helpers, MarkedMesh and
 * MarkCells all work from such a view. SetRenderers has to come first, since the scene and the
 * data set are reached through the upper model.
 */
#include "pedestal/app/SelectRegionEventHandler.h"

#include <cmath>

#include <vtkCellData.h>
#include <vtkCoordinate.h>
#include <vtkDataArray.h>
#include <vtkPolyData.h>

#include "pedestal/model/BasicInteractorStyle.h"

void SelectRegionEventHandler::SetRenderers(std::shared_ptr<SelectRegionRenderer> upperModel,
                                            std::shared_ptr<SelectRegionOverlayRenderer> upperOverlay,
                                            std::shared_ptr<SelectRegionRenderer> lowerModel,
                                            std::shared_ptr<SelectRegionOverlayRenderer> lowerOverlay)
{
    upperModel_ = std::move(upperModel);
    upperOverlay_ = std::move(upperOverlay);
    lowerModel_ = std::move(lowerModel);
    lowerOverlay_ = std::move(lowerOverlay);
}

PWDataSet* SelectRegionEventHandler::DataSet() const
{
    // Null until SetRenderers has supplied an upper model; MarkedMesh checks for that.
    return upperModel_ ? upperModel_->GetDataSet().get() : nullptr;
}

void SelectRegionEventHandler::UpdateEvent(InteractorEventState& state, BasicInteractorStyle* style)
{
    InteractorEventHandler::UpdateEvent(state, style);
    if (!style || !style->GetCurrentRenderer() || !upperModel_ || !upperModel_->GetScene()) {
        return;
    }
    auto owner = upperModel_->GetScene()->FindRendererOf(style->GetCurrentRenderer());
    // The overlay lies on the layer above its jaw, so the pick finds it first.
    if (owner && owner == upperOverlay_ && upperModel_) {
        style->SetCurrentRenderer(upperModel_->GetRenderer());
    } else if (owner && owner == lowerOverlay_ && lowerModel_) {
        style->SetCurrentRenderer(lowerModel_->GetRenderer());
    }
}

bool SelectRegionEventHandler::FindView(const InteractorEventState& state, RegionView& view) const
{
    if (!state.style || !state.style->GetCurrentRenderer() || !upperModel_ || !upperModel_->GetScene()) {
        return false;
    }
    auto owner = upperModel_->GetScene()->FindRendererOf(state.style->GetCurrentRenderer());
    if (!owner) {
        return false;
    }
    // Only the model renderer is compared, so UpdateEvent must already have swapped the overlay
    // for it.
    view.upper = owner == upperModel_;
    view.model = view.upper ? upperModel_ : lowerModel_;
    view.overlay = view.upper ? upperOverlay_ : lowerOverlay_;
    return view.model && view.overlay;
}

std::array<double, 3> SelectRegionEventHandler::DisplayToWorld(const RegionView& view, int x, int y)
{
    auto c = vtkSmartPointer<vtkCoordinate>::New();
    c->SetCoordinateSystemToDisplay();
    c->SetValue(x, y, 0.0);
    const double* w = c->GetComputedWorldValue(view.overlay->GetRenderer());
    // The computed depth is dropped because the brush and polygon lie in the plane z = 0. The
    // values are copied out since w points into c, which is released on return.
    return {w[0], w[1], 0.0};
}

std::array<int, 2> SelectRegionEventHandler::WorldToDisplay(const RegionView& view, const double world[3])
{
    auto c = vtkSmartPointer<vtkCoordinate>::New();
    c->SetCoordinateSystemToWorld();
    c->SetValue(world[0], world[1], world[2]);
    const int* d = c->GetComputedDisplayValue(view.overlay->GetRenderer());
    return {d[0], d[1]};
}

vtkPolyData* SelectRegionEventHandler::MarkedMesh(const RegionView& view) const
{
    auto* dataSet = DataSet();
    auto jaw = dataSet ? dataSet->GetJaw(view.upper) : nullptr;
    vtkPolyData* mesh = jaw && jaw->model ? jaw->model->polyData.Get() : nullptr;
    // The marks are the cell scalars, so a mesh without them has nothing to edit and counts as
    // absent.
    return mesh && mesh->GetCellData()->GetScalars() ? mesh : nullptr;
}

void SelectRegionEventHandler::MarkCells(const RegionView& view, int mode, vtkIdList* ids) const
{
    vtkPolyData* mesh = MarkedMesh(view);
    if (!mesh || !ids) {
        return;
    }
    // Opened only after the checks, so a call with nothing to mark reports no change of the jaw.
    DataSetUpdateScope scope(*DataSet(), JawChangeReason(view.upper));
    vtkDataArray* scalars = mesh->GetCellData()->GetScalars();
    const double value = mode == 1 ? 1.0 : 0.0;
    auto cells = vtkSmartPointer<vtkIdList>::New();
    for (vtkIdType i = 0; i < ids->GetNumberOfIds(); ++i) {
        // The ids are points while the marks belong to cells, so every cell touching a point is
        // set. A cell reached through several points just receives the same value again.
        mesh->GetPointCells(ids->GetId(i), cells);
        for (vtkIdType k = 0; k < cells->GetNumberOfIds(); ++k) {
            const vtkIdType cell = cells->GetId(k);
            if (cell < scalars->GetNumberOfTuples()) {
                scalars->SetComponent(cell, 0, value);
            }
        }
    }
    // SetComponent does not update the array's modification time; without this call VTK would not
    // see that the marks changed.
    scalars->Modified();
}
