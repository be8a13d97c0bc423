#pragma once
#include <array>

#include <vtkProp3D.h>

#include "pedestal/app/PWRendererBase.h"
#include "pedestal/app/RenderOptions.h"

// The pedestal creation view: the region meshes, their pedestals and the
// placement frame (axes with arrow tips, and the three frame planes).
class PreviewBaseRenderer : public PWRendererBase<PreviewBaseRenderOptions>
{
public:
    PreviewBaseRenderer() { name_ = "PreviewBaseRenderer"; }

    void Update() override;
    // Looks along the placement's y axis with its z axis up, in parallel projection.
    void ResetView() override;
    // The x, y and z arrow tips that the placement handlers pick; empty before
    // the frame was first drawn.
    const std::array<vtkSmartPointer<vtkProp3D>, 3>& GetArrows() const { return arrows_; }

private:
    void DrawAxes(const PedestalPlacement& placement, const double rotation[3][3]);
    void DrawPlanes(const PedestalPlacement& placement, const double rotation[3][3]);

    std::array<vtkSmartPointer<vtkProp3D>, 3> shafts_;
    std::array<vtkSmartPointer<vtkProp3D>, 3> arrows_;
};

// The rotation matrix of a quaternion stored x, y, z, w (columns: the frame's axes).
void PlacementRotation(const PedestalPlacement& placement, double rotation[3][3]);
