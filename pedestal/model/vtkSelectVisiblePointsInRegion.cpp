/*
 * Projects each input point to display coordinates and collects the ids of those that lie in the
 * subclass's region and are not hidden according to the depth buffer. RequestData first checks the
 * region, renderer and window, then reads the camera, lets the subclass prepare its region,
 * fetches the depth buffer once and loops over the points. The ids go to SelectedIds, not to the
 * poly data output.
 */
#include "pedestal/model/vtkSelectVisiblePointsInRegion.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <vtkCamera.h>
#include <vtkCellArray.h>
#include <vtkDataSet.h>
#include <vtkInformation.h>
#include <vtkInformationVector.h>
#include <vtkMatrix4x4.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>


vtkSelectVisiblePointsInRegion::vtkSelectVisiblePointsInRegion()
    : CompositePerspectiveTransform(vtkSmartPointer<vtkMatrix4x4>::New())
{
}

vtkSelectVisiblePointsInRegion::~vtkSelectVisiblePointsInRegion() { this->SetRenderer(nullptr); }

void vtkSelectVisiblePointsInRegion::SetRenderer(vtkRenderer* renderer)
{
    if (this->Renderer != renderer) {
        this->Renderer = renderer;
        this->Modified();
    }
}

vtkMTimeType vtkSelectVisiblePointsInRegion::GetMTime()
{
    // The renderer's modification time counts as the filter's own, so a modified renderer makes
    // the next update run again.
    const vtkMTimeType own = this->Superclass::GetMTime();
    return this->Renderer ? std::max(own, this->Renderer->GetMTime()) : own;
}

int vtkSelectVisiblePointsInRegion::FillInputPortInformation(int, vtkInformation* info)
{
    // Widens the input from the base class's poly data to any data set, since only point positions
    // and point data are read.
    info->Set(vtkAlgorithm::INPUT_REQUIRED_DATA_TYPE(), "vtkDataSet");
    return 1;
}

int vtkSelectVisiblePointsInRegion::RequestData(vtkInformation*, vtkInformationVector** inputVector,
                                                vtkInformationVector* outputVector)
{
    auto* input = vtkDataSet::GetData(inputVector[0]);
    auto* output = vtkPolyData::GetData(outputVector);
    const vtkIdType numPoints = input ? input->GetNumberOfPoints() : 0;
    if (numPoints < 1) {
        return 1;
    }
    // Without its region there is nothing to test against; an old one is no guess.
    if (this->Renderer) {
        if (const char* missing = this->MissingRegion()) {
            vtkErrorMacro(<< missing);
            return 0;
        }
    }
    if (!this->Renderer) {
        vtkErrorMacro(<< "Renderer must be set");
        return 0;
    }
    vtkRenderWindow* window = this->Renderer->GetRenderWindow();
    if (!window) {
        vtkErrorMacro(<< "No render window -- can't get window size to query z buffer.");
        return 0;
    }
    // Before the first render there is no depth to compare with, and GetActiveCamera would create
    // a camera as a side effect. The run succeeds without touching SelectedIds.
    if (window->GetNeverRendered() || !this->Renderer->IsActiveCameraCreated()) {
        return 1;
    }
    vtkCamera* camera = this->Renderer->GetActiveCamera();

    auto verts = vtkSmartPointer<vtkCellArray>::New();
    output->SetVerts(verts);
    output->GetPointData()->CopyAllocate(input->GetPointData(), 0, 1000);

    camera->GetDirectionOfProjection(this->DirectionOfProjection);
    // The last two arguments map the near and far planes to 0 and 1, the range of the depth
    // buffer, so that projected z can be compared with it.
    this->CompositePerspectiveTransform->DeepCopy(
        camera->GetCompositeProjectionTransformMatrix(this->Renderer->GetTiledAspectRatio(), 0, 1));
    this->PrepareRegion();

    // A new list for each run that gets this far, so a list fetched and held earlier does not
    // change. The exits above leave the previous list in place; those below leave an empty one.
    this->SelectedIds = vtkSmartPointer<vtkIdList>::New();

    const int* size = window->GetSize();
    int* rect = this->WindowRectangle;
    rect[0] = 0;
    rect[1] = size[0] - 1;
    rect[2] = 0;
    rect[3] = size[1] - 1;
    if (rect[1] < rect[0] || rect[3] < rect[2]) {
        return 1;
    }
    // The caller owns the array GetZbufferData returns; the unique_ptr frees it on each way out.
    const std::unique_ptr<float[]> depth(window->GetZbufferData(rect[0], rect[2], rect[1], rect[3]));
    if (!depth) {
        return 1;
    }
    const vtkIdType rowLength = rect[1] - rect[0] + 1;
    const double* d = this->DirectionOfProjection;
    for (vtkIdType id = 0; id < numPoints; ++id) {
        double x[4] = {0, 0, 0, 1.0};
        input->GetPoint(id, x);
        if (this->ToleranceWorld > 0.0) {
            for (int k = 0; k < 3; ++k) {
                // The direction of projection points into the scene, so subtracting moves the
                // point towards the viewer. With direction (0, 0, -1) and tolerance 0.5, z = 2
                // becomes 2.5.
                x[k] -= this->ToleranceWorld * d[k];
            }
        }
        double view[4];
        this->CompositePerspectiveTransform->MultiplyPoint(x, view);
        bool visible = false;
        // With w = 0 the perspective division is impossible, and the point stays not visible.
        if (view[3] != 0.0) {
            // The renderer holds the point between these calls, so they must stay in this order.
            this->Renderer->SetViewPoint(view[0] / view[3], view[1] / view[3], view[2] / view[3]);
            this->Renderer->ViewToDisplay();
            double dp[3];
            this->Renderer->GetDisplayPoint(dp);
            // A point whose position is not finite (NaN in a mesh) is never on screen.
            const bool finite = std::isfinite(dp[0]) && std::isfinite(dp[1]) && std::isfinite(dp[2]);
            // The window limits also keep the depth index below in range, as a region may reach
            // past the window's edge.
            if (finite && this->InsideRegion(dp[0], dp[1]) && dp[0] >= rect[0] && dp[0] <= rect[1] && dp[1] >= rect[2] &&
                dp[1] <= rect[3]) {
                // Cut to the pixel that holds the point: in a window 800 wide, (10.7, 2.9) is
                // column 10, row 2, element 1610.
                const vtkIdType column = static_cast<vtkIdType>(dp[0]) - rect[0];
                const vtkIdType row = static_cast<vtkIdType>(dp[1]) - rect[2];
                visible = dp[2] < depth[row * rowLength + column] + this->Tolerance;
            }
        }
        // SelectInvisible inverts the whole test, so it also selects points outside the region,
        // off the window or with a position that is not finite.
        if (visible != (this->SelectInvisible != 0)) {
            this->SelectedIds->InsertNextId(id);
        }
    }
    return 1;
}

void vtkSelectVisiblePointsInRegion::PrintSelf(ostream& os, vtkIndent indent)
{
    this->Superclass::PrintSelf(os, indent);
    os << indent << "Renderer: " << this->Renderer << "\n";
    os << indent << "Tolerance: " << this->Tolerance << "\n";
    os << indent << "Select Invisible: " << (this->SelectInvisible ? "On" : "Off") << "\n";
}
