#include "pedestal/model/vtkSelectVisiblePointsInCircle.h"

#include <algorithm>

#include <vtkDataSet.h>
#include <vtkInformation.h>
#include <vtkInformationVector.h>
#include <vtkMatrix4x4.h>
#include <vtkObjectFactory.h>
#include <vtkPolyData.h>
#include <vtkRenderer.h>

#include "pedestal/model/VisiblePointSelection.h"

vtkStandardNewMacro(vtkSelectVisiblePointsInCircle);

vtkSelectVisiblePointsInCircle::vtkSelectVisiblePointsInCircle()
    : CompositePerspectiveTransform(vtkSmartPointer<vtkMatrix4x4>::New())
{
}

vtkSelectVisiblePointsInCircle::~vtkSelectVisiblePointsInCircle() { this->SetRenderer(nullptr); }

void vtkSelectVisiblePointsInCircle::SetRenderer(vtkRenderer* renderer)
{
    if (this->Renderer != renderer) {
        this->Renderer = renderer;
        this->Modified();
    }
}

void vtkSelectVisiblePointsInCircle::SetCenter(double x, double y)
{
    if (!this->CenterSet || this->Center[0] != x || this->Center[1] != y) {
        this->Center[0] = x;
        this->Center[1] = y;
        this->CenterSet = true;
        this->Modified();
    }
}

void vtkSelectVisiblePointsInCircle::GetCenter(double center[2])
{
    center[0] = this->Center[0];
    center[1] = this->Center[1];
}

void vtkSelectVisiblePointsInCircle::GetCenter(double& x, double& y)
{
    x = this->Center[0];
    y = this->Center[1];
}

vtkMTimeType vtkSelectVisiblePointsInCircle::GetMTime()
{
    const vtkMTimeType own = this->Superclass::GetMTime();
    return this->Renderer ? std::max(own, this->Renderer->GetMTime()) : own;
}

int vtkSelectVisiblePointsInCircle::FillInputPortInformation(int, vtkInformation* info)
{
    info->Set(vtkAlgorithm::INPUT_REQUIRED_DATA_TYPE(), "vtkDataSet");
    return 1;
}

int vtkSelectVisiblePointsInCircle::RequestData(vtkInformation*, vtkInformationVector** inputVector,
                                                vtkInformationVector* outputVector)
{
    auto* input = vtkDataSet::GetData(inputVector[0]);
    auto* output = vtkPolyData::GetData(outputVector);
    if (!input || input->GetNumberOfPoints() < 1) {
        return 1;
    }
    // Without a centre there is no circle to test against; an old centre is no guess.
    if (this->Renderer && !this->CenterSet) {
        vtkErrorMacro(<< "Center must be set");
        return 0;
    }
    VisiblePointSelectionSettings settings;
    settings.renderer = this->Renderer;
    settings.projection = this->CompositePerspectiveTransform;
    settings.directionOfProjection = this->DirectionOfProjection;
    settings.windowRectangle = this->WindowRectangle;
    settings.tolerance = this->Tolerance;
    settings.toleranceWorld = this->ToleranceWorld;
    settings.selectInvisible = this->SelectInvisible != 0;
    return RunVisiblePointSelection(
        this, input, output, settings, [this] { this->RadiusSquared = this->Radius * this->Radius; },
        [this](double x, double y) {
            const double dx = x - this->Center[0];
            const double dy = y - this->Center[1];
            return this->RadiusSquared > dx * dx + dy * dy;
        },
        this->SelectedIds);
}

void vtkSelectVisiblePointsInCircle::PrintSelf(ostream& os, vtkIndent indent)
{
    this->Superclass::PrintSelf(os, indent);
    os << indent << "Renderer: " << this->Renderer << "\n";
    os << indent << "Selection: \n";
    os << indent << "  Center: (" << this->Center[0] << ", " << this->Center[1] << ")\n";
    os << indent << "  Radius: (" << this->Radius << ")\n";
    os << indent << "Tolerance: " << this->Tolerance << "\n";
    os << indent << "Select Invisible: " << (this->SelectInvisible ? "On" : "Off") << "\n";
}
