/*
 * Decides for each input point whether it is seen in the window, by projecting it to display
 * coordinates and comparing its depth with the rendered depth buffer. The camera data is stored
 * through the settings' pointers first, then prepare runs, then the depth buffer is read and the
 * points are visited. The result is a list of point ids; the output only receives an empty vertex
 * array and allocated point data. Conditions that merely leave nothing to test count as success,
 * while a missing renderer or window is a failure.
 */
#include "pedestal/model/VisiblePointSelection.h"

#include <cmath>
#include <memory>

#include <vtkAlgorithm.h>
#include <vtkCamera.h>
#include <vtkCellArray.h>
#include <vtkDataSet.h>
#include <vtkMatrix4x4.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

namespace {

// The error output of vtkErrorMacro, for a filter seen through its base.
void ReportError(vtkAlgorithm* filter, const char* text)
{
    if (vtkObject::GetGlobalWarningDisplay()) {
        vtkErrorWithObjectMacro(filter, << text);
    }
}

}  // namespace

int RunVisiblePointSelection(vtkAlgorithm* filter, vtkDataSet* input, vtkPolyData* output,
                             const VisiblePointSelectionSettings& s, const std::function<void()>& prepare,
                             const std::function<bool(double x, double y)>& inside,
                             vtkSmartPointer<vtkIdList>& selected)
{
    const vtkIdType numPoints = input ? input->GetNumberOfPoints() : 0;
    if (numPoints < 1) {
        return 1;
    }
    if (!s.renderer) {
        ReportError(filter, "Renderer must be set");
        return 0;
    }
    vtkRenderWindow* window = s.renderer->GetRenderWindow();
    if (!window) {
        ReportError(filter, "No render window -- can't get window size to query z buffer.");
        return 0;
    }
    // Without a rendered frame there is no depth to compare with. Asking for the active camera
    // would also create one, hence the check before GetActiveCamera.
    if (window->GetNeverRendered() || !s.renderer->IsActiveCameraCreated()) {
        return 1;
    }
    vtkCamera* camera = s.renderer->GetActiveCamera();

    auto verts = vtkSmartPointer<vtkCellArray>::New();
    output->SetVerts(verts);
    output->GetPointData()->CopyAllocate(input->GetPointData(), 0, 1000);

    camera->GetDirectionOfProjection(s.directionOfProjection);
    // The depth range 0 to 1 matches that of the depth buffer, so the projected z can be compared
    // with it directly.
    s.projection->DeepCopy(camera->GetCompositeProjectionTransformMatrix(s.renderer->GetTiledAspectRatio(), 0, 1));
    // At this point the projection and direction are filled, but the window rectangle is not.
    prepare();

    selected = vtkSmartPointer<vtkIdList>::New();

    const int* size = window->GetSize();
    int* rect = s.windowRectangle;
    rect[0] = 0;
    rect[1] = size[0] - 1;
    rect[2] = 0;
    rect[3] = size[1] - 1;
    if (rect[1] < rect[0] || rect[3] < rect[2]) {
        return 1;
    }
    // The buffer is a new[] array owned by the caller. The arguments go corner by corner, unlike
    // the rectangle's order of x pair and y pair.
    const std::unique_ptr<float[]> depth(window->GetZbufferData(rect[0], rect[2], rect[1], rect[3]));
    if (!depth) {
        return 1;
    }
    const vtkIdType rowLength = rect[1] - rect[0] + 1;
    const double* d = s.directionOfProjection;
    for (vtkIdType id = 0; id < numPoints; ++id) {
        double x[4] = {0, 0, 0, 1.0};
        input->GetPoint(id, x);
        if (s.toleranceWorld > 0.0) {
            for (int k = 0; k < 3; ++k) {
                // Going against the viewing direction brings the point nearer to the camera, so
                // that the surface it lies on does not hide it.
                x[k] -= s.toleranceWorld * d[k];
            }
        }
        double view[4];
        s.projection->MultiplyPoint(x, view);
        bool visible = false;
        if (view[3] != 0.0) {
            s.renderer->SetViewPoint(view[0] / view[3], view[1] / view[3], view[2] / view[3]);
            s.renderer->ViewToDisplay();
            double dp[3];
            s.renderer->GetDisplayPoint(dp);
            // A point whose position is not finite (NaN in a mesh) is never on screen.
            const bool finite = std::isfinite(dp[0]) && std::isfinite(dp[1]) && std::isfinite(dp[2]);
            // These tests must precede the casts and the buffer access, which need finite
            // positions within the rectangle.
            if (finite && inside(dp[0], dp[1]) && dp[0] >= rect[0] && dp[0] <= rect[1] && dp[1] >= rect[2] &&
                dp[1] <= rect[3]) {
                // Fractions are cut off: in a window 100 wide, display position (12.7, 3.2) reads
                // entry 3 * 100 + 12 = 312.
                const vtkIdType column = static_cast<vtkIdType>(dp[0]) - rect[0];
                const vtkIdType row = static_cast<vtkIdType>(dp[1]) - rect[2];
                visible = dp[2] < depth[row * rowLength + column] + s.tolerance;
            }
        }
        // When invisible points are wanted, those outside the region or off screen are selected
        // too, since they also count as not visible.
        if (visible != s.selectInvisible) {
            selected->InsertNextId(id);
        }
    }
    return 1;
}
