/*
 * Redraws the pedestal view from the data set and the page's options. Update is the entry point:
 * it marks the existing actors, draws the meshes of the selected jaws and then the placement
 * frame, and sweeps the actors at the end. PlacementRotation turns the stored quaternion into the
 * matrix that DrawAxes, DrawPlanes and ResetView share, so the handles, the planes and the camera
 * agree on the same axes. Frame actors are found again by name and reused between updates.
 */
#include "pedestal/app/PreviewBaseRenderer.h"

#include <algorithm>

#include <vtkAxesActor.h>
#include <vtkCamera.h>
#include <vtkCellArray.h>
#include <vtkMath.h>
#include <vtkPolyDataMapper.h>
#include <vtkPropCollection.h>
#include <vtkProperty.h>

void PlacementRotation(const PedestalPlacement& placement, double rotation[3][3])
{
    const auto& q = placement.orientation;
    // VTK expects the scalar part first, so w moves from the last place to the front: the
    // identity, stored as {0, 0, 0, 1}, becomes {1, 0, 0, 0}.
    const double wxyz[4] = {q[3], q[0], q[1], q[2]};
    vtkMath::QuaternionToMatrix3x3(wxyz, rotation);
}

void PreviewBaseRenderer::Update()
{
    // Marking has to come before any drawing and SweepActors after all of it, because drawing sets
    // `used` again on the frame actors that it finds.
    MarkActorsUnused();
    const int selection = options_ ? options_->jawSelection : 0;
    for (const bool upper : {true, false}) {
        // Bit 1 selects the upper jaw and bit 2 the lower, so 3 draws both. Without options the
        // selection is 0 and every jaw is skipped, which is why options_ can be dereferenced below
        // without another check.
        if ((selection & (upper ? 1 : 2)) == 0 || !dataSet_) {
            continue;
        }
        if (auto region = dataSet_->GetRegion(upper); region && region->model) {
            GetModelActor(*region->model, 1.0);
        }
        if (auto base = dataSet_->GetBase(upper, options_->joined); base && base->model) {
            GetModelActor(*base->model, 1.0);
        }
    }
    if (dataSet_ && dataSet_->placementValid) {
        double rotation[3][3];
        PlacementRotation(dataSet_->placement, rotation);
        DrawAxes(dataSet_->placement, rotation);
        DrawPlanes(dataSet_->placement, rotation);
    }
    SweepActors();
    // The reset waits until the sweep is done so that the camera is fitted to the actors of this
    // update. The flag is not cleared here; as long as the page leaves it set, each update resets
    // the view.
    if (options_ && options_->refresh) {
        ResetView();
    }
}

void PreviewBaseRenderer::DrawAxes(const PedestalPlacement& placement, const double rotation[3][3])
{
    const auto& h = placement.halfExtents;
    // The axes reach 20 percent beyond the largest half extent: half extents of 30, 20 and 10 give
    // a = 36.
    const double a = 1.2 * std::max({h[0], h[1], h[2]});
    auto actor = std::dynamic_pointer_cast<Actor<vtkAssembly>>(GetActor("axes"));
    if (actor) {
        actor->used = true;
    } else {
        actor = std::make_shared<Actor<vtkAssembly>>("axes");
        auto axes = vtkSmartPointer<vtkAxesActor>::New();
        axes->SetTotalLength(a, a, a);
        auto parts = vtkSmartPointer<vtkPropCollection>::New();
        axes->GetActors(parts);
        // The collection lists the x, y, z shafts, then the x, y, z tips.
        for (int i = 0; i < 6 && i < parts->GetNumberOfItems(); ++i) {
            auto* part = vtkProp3D::SafeDownCast(parts->GetItemAsObject(i));
            (i < 3 ? shafts_ : arrows_)[static_cast<std::size_t>(i % 3)] = part;
            // The assembly holds the six parts, so they show and hide as one actor. They are
            // reference counted and outlive the local vtkAxesActor.
            actor->Get()->AddPart(part);
        }
        AddActor(actor);
    }
    // A new vtkMatrix4x4 is the identity, so only the rotation and the translation column need
    // filling in.
    auto matrix = vtkSmartPointer<vtkMatrix4x4>::New();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            matrix->SetElement(r, c, rotation[r][c]);
        }
        matrix->SetElement(r, 3, placement.position[static_cast<std::size_t>(r)]);
    }
    // Scale and position are in frame coordinates, since VTK applies the user matrix after them.
    // With a = 36 the y shaft is scaled by 72 and put at (0, -36, 0) before the matrix carries it
    // to the placement.
    for (int k = 0; k < 3; ++k) {
        if (auto* shaft = shafts_[static_cast<std::size_t>(k)].Get()) {
            shaft->SetScale(2 * a, 2 * a, 2 * a);
            double position[3] = {0, 0, 0};
            position[k] = -a;
            shaft->SetPosition(position);
            shaft->SetUserMatrix(matrix);
        }
        if (auto* tip = arrows_[static_cast<std::size_t>(k)].Get()) {
            tip->SetUserMatrix(matrix);
        }
    }
    // The frame is built even while it is hidden, so the arrow tips exist before the page first
    // turns `arrows` on.
    actor->Get()->SetVisibility(options_ && options_->arrows);
}

void PreviewBaseRenderer::DrawPlanes(const PedestalPlacement& placement, const double rotation[3][3])
{
    static const char* const names[3] = {"xplane", "yplane", "zplane"};
    const auto& p = placement.position;
    for (int k = 0; k < 3; ++k) {
        // Plane k is spanned by the two other axes and thus perpendicular to axis k: k = 0 gives
        // axes 1 and 2, k = 2 gives axes 0 and 1.
        const int i = (k + 1) % 3;
        const int j = (k + 2) % 3;
        const double hi = placement.halfExtents[static_cast<std::size_t>(i)];
        const double hj = placement.halfExtents[static_cast<std::size_t>(j)];
        auto points = vtkSmartPointer<vtkPoints>::New();
        // The signs walk around the rectangle, so the four points form a simple quad; another
        // order could make its edges cross.
        const double signs[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
        for (const auto& s : signs) {
            double q[3];
            for (int r = 0; r < 3; ++r) {
                // Columns i and j of the rotation are the frame axes in world coordinates, so each
                // corner is the centre plus or minus one half extent along both.
                q[r] = p[static_cast<std::size_t>(r)] + s[0] * hi * rotation[r][i] + s[1] * hj * rotation[r][j];
            }
            points->InsertNextPoint(q);
        }
        auto cells = vtkSmartPointer<vtkCellArray>::New();
        const vtkIdType ids[4] = {0, 1, 2, 3};
        cells->InsertNextCell(4, ids);
        auto plane = vtkSmartPointer<vtkPolyData>::New();
        plane->SetPoints(points);
        plane->SetPolys(cells);

        auto actor = std::dynamic_pointer_cast<Actor<vtkActor>>(GetActor(names[k]));
        if (actor) {
            actor->used = true;
        } else {
            actor = std::make_shared<Actor<vtkActor>>(names[k]);
            AddActor(actor);
        }
        // Only the actor is reused; geometry and mapper are rebuilt on each call, which lets the
        // plane follow a moved or resized placement.
        PolyDataMapper record;
        record.name = names[k];
        record.polyData = plane;
        record.mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
        record.mapper->SetInputData(plane);
        record.mapper->Update();
        actor->SetMapper(record);
        actor->Get()->GetProperty()->SetOpacity(0.3);
        actor->Get()->GetProperty()->SetColor(118 / 255.0, 215 / 255.0, 234 / 255.0);
        actor->Get()->SetVisibility(options_ && options_->arrows);
    }
}

void PreviewBaseRenderer::ResetView()
{
    if (!dataSet_ || !dataSet_->placementValid) {
        return;
    }
    double rotation[3][3];
    PlacementRotation(dataSet_->placement, rotation);
    // ResetCamera comes first because it supplies the focal point, distance and parallel scale
    // that fit the visible actors. The camera then swings around that focal point at the same
    // distance: with an identity placement, focal point (0, 0, 0) and d = 200 it stands at (0,
    // 200, 0) with z up.
    renderer_->ResetCamera();
    auto* camera = renderer_->GetActiveCamera();
    double focal[3];
    camera->GetFocalPoint(focal);
    const double d = camera->GetDistance();
    camera->SetPosition(focal[0] + d * rotation[0][1], focal[1] + d * rotation[1][1], focal[2] + d * rotation[2][1]);
    camera->SetViewUp(rotation[0][2], rotation[1][2], rotation[2][2]);
    camera->ParallelProjectionOn();
    // The camera has moved since ResetCamera, so the near and far planes must be computed again or
    // parts of the model could be cut off.
    renderer_->ResetCameraClippingRange();
}
