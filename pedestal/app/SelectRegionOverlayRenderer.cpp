/*
 * Draws the brush disc and the polygon outline of the data set over a jaw, each only in the view
 * of the jaw it belongs to. Update marks the actors unused, lets the draw methods claim the ones
 * they still need, then sweeps the rest. When brushState or polygon is gone, its draw method
 * returns early and so leaves its actor unclaimed.
 */
#include "pedestal/app/SelectRegionOverlayRenderer.h"

#include <cmath>

#include <vtkCamera.h>
#include <vtkCellArray.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRegularPolygonSource.h>

namespace {

// Looks the actor up by name and makes one only if none is found. The caller must style and add
// the actor when made is true; setting used claims it before SweepActors runs.
template <typename T>
std::shared_ptr<Actor<vtkActor>> ReuseOrMake(T& renderer, const std::string& name, bool& made)
{
    auto actor = std::dynamic_pointer_cast<Actor<vtkActor>>(renderer.GetActor(name));
    made = !actor;
    if (made) {
        actor = std::make_shared<Actor<vtkActor>>(name);
    }
    actor->used = true;
    return actor;
}

PolyDataMapper MakeRecord(const std::string& name, vtkPolyData* mesh)
{
    PolyDataMapper record;
    record.name = name;
    record.polyData = mesh;
    record.mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    record.mapper->SetInputData(mesh);
    record.mapper->Update();
    return record;
}

}  // namespace

// The argument is true for the upper jaw, and the page sets jawSelection to 1 for upper and 2 for
// lower. With selection 2, a lower-jaw brush (false) matches because selection == 1 is false as
// well.
bool SelectRegionOverlayRenderer::ShowsJawOf(bool view) const
{
    const int selection = options_ ? options_->jawSelection : 0;
    if (selection == 3) {
        return false;
    }
    return view == (selection == 1);
}

void SelectRegionOverlayRenderer::Update()
{
    MarkActorsUnused();
    DrawBrush();
    DrawPolygon();
    SweepActors();
    if (options_ && options_->refresh) {
        // Comes after drawing and sweeping, so ResetCamera fits the actors that remain.
        ResetView();
    }
}

void SelectRegionOverlayRenderer::ResetView()
{
    renderer_->ResetCamera();
    renderer_->GetActiveCamera()->ParallelProjectionOn();
}

void SelectRegionOverlayRenderer::DrawBrush()
{
    if (!dataSet_ || !dataSet_->brushState || !ShowsJawOf(dataSet_->brushState->view)) {
        return;
    }
    const BrushState& brush = *dataSet_->brushState;
    bool made = false;
    auto actor = ReuseOrMake(*this, "brush", made);
    auto source = vtkSmartPointer<vtkRegularPolygonSource>::New();
    source->SetNumberOfSides(50);
    source->SetNormal(0, 0, 1);
    source->SetCenter(brush.position.data());
    // The same pairing as the page's sliders: mode 1 uses radius 0, the unmarking mode radius 1.
    source->SetRadius(dataSet_->brushRadius[brush.mode == 1 ? 0 : 1]);
    source->Update();
    vtkSmartPointer<vtkPolyData> disc = source->GetOutput();
    actor->SetMapper(MakeRecord("brush", disc));
    // An actor found again keeps its colour and its place in the renderer; only its mapper is
    // replaced.
    if (made) {
        actor->Get()->GetProperty()->SetColor(0, 49 / 255.0, 83 / 255.0);
        actor->Get()->GetProperty()->SetOpacity(0.8);
        AddActor(actor);
    }
}

void SelectRegionOverlayRenderer::DrawPolygon()
{
    // One point has no side to draw, so the outline starts with the second.
    if (!dataSet_ || !dataSet_->polygon || dataSet_->polygon->points.size() < 2 ||
        !ShowsJawOf(dataSet_->polygon->view)) {
        return;
    }
    const auto& stroke = dataSet_->polygon->points;
    auto points = vtkSmartPointer<vtkPoints>::New();
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    for (const auto& p : stroke) {
        points->InsertNextPoint(p.data());
    }
    for (vtkIdType i = 0; i + 1 < static_cast<vtkIdType>(stroke.size()); ++i) {
        const vtkIdType ids[2] = {i, i + 1};
        lines->InsertNextCell(2, ids);
    }
    // The closing side is dashed: it is not drawn yet, only implied.
    const auto& first = stroke.front();
    const auto& last = stroke.back();
    const double length = std::hypot(first[0] - last[0], first[1] - last[1], first[2] - last[2]);
    // About one point per 0.005 of length. A gap of 0.032 gives n = 6, with points at 1/7 to 6/7
    // of the way, joined as (0,1), (2,3) and (4,5): three dashes with gaps between them and at
    // both ends. With n below 2 there is no pair to join.
    const auto n = static_cast<long>(std::trunc(length / 0.005));
    if (n > 1) {
        // The dash points follow the stroke's points in the same array, so their ids are offset by
        // start.
        const vtkIdType start = points->GetNumberOfPoints();
        for (long k = 1; k <= n; ++k) {
            const double t = static_cast<double>(k) / static_cast<double>(n + 1);
            points->InsertNextPoint(last[0] + t * (first[0] - last[0]), last[1] + t * (first[1] - last[1]),
                                    last[2] + t * (first[2] - last[2]));
        }
        for (long k = 0; k + 1 < n; k += 2) {
            const vtkIdType ids[2] = {start + k, start + k + 1};
            lines->InsertNextCell(2, ids);
        }
    }
    auto outline = vtkSmartPointer<vtkPolyData>::New();
    outline->SetPoints(points);
    outline->SetLines(lines);
    bool made = false;
    auto actor = ReuseOrMake(*this, "polygon_tool", made);
    actor->SetMapper(MakeRecord("polygon_tool", outline));
    if (made) {
        actor->Get()->GetProperty()->SetColor(1, 0, 0);
        actor->Get()->GetProperty()->SetLineWidth(2);
        AddActor(actor);
    }
}
