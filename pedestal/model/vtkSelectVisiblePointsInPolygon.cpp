#include "pedestal/model/vtkSelectVisiblePointsInPolygon.h"

#include <algorithm>
#include <vector>

#include <vtkDataSet.h>
#include <vtkInformation.h>
#include <vtkInformationVector.h>
#include <vtkMatrix4x4.h>
#include <vtkObjectFactory.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolygon.h>
#include <vtkRenderer.h>

#include "pedestal/model/VisiblePointSelection.h"

vtkStandardNewMacro(vtkSelectVisiblePointsInPolygon);

vtkSelectVisiblePointsInPolygon::vtkSelectVisiblePointsInPolygon()
    : CompositePerspectiveTransform(vtkSmartPointer<vtkMatrix4x4>::New())
{
}

vtkSelectVisiblePointsInPolygon::~vtkSelectVisiblePointsInPolygon() { this->SetRenderer(nullptr); }

void vtkSelectVisiblePointsInPolygon::SetRenderer(vtkRenderer* renderer)
{
    if (this->Renderer != renderer) {
        this->Renderer = renderer;
        this->Modified();
    }
}

vtkMTimeType vtkSelectVisiblePointsInPolygon::GetMTime()
{
    const vtkMTimeType own = this->Superclass::GetMTime();
    return this->Renderer ? std::max(own, this->Renderer->GetMTime()) : own;
}

int vtkSelectVisiblePointsInPolygon::FillInputPortInformation(int, vtkInformation* info)
{
    info->Set(vtkAlgorithm::INPUT_REQUIRED_DATA_TYPE(), "vtkDataSet");
    return 1;
}

int vtkSelectVisiblePointsInPolygon::RequestData(vtkInformation*, vtkInformationVector** inputVector,
                                                 vtkInformationVector* outputVector)
{
    auto* input = vtkDataSet::GetData(inputVector[0]);
    auto* output = vtkPolyData::GetData(outputVector);
    if (!input || input->GetNumberOfPoints() < 1) {
        return 1;
    }
    if (this->Renderer && !this->Polygon) {
        vtkErrorMacro(<< "Polygon must be set");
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
    vtkPoints* points = this->Polygon ? this->Polygon->GetPoints() : nullptr;
    const int count = points ? static_cast<int>(points->GetNumberOfPoints()) : 0;
    std::vector<double> coords;
    double bounds[6] = {0, 0, 0, 0, 0, 0};
    return RunVisiblePointSelection(
        this, input, output, settings,
        [&] {
            if (count > 0) {
                vtkPolygon::ComputeNormal(points, this->PolygonNormal);
                points->GetBounds(bounds);
                coords.resize(3 * static_cast<std::size_t>(count));
                for (int i = 0; i < count; ++i) {
                    points->GetPoint(i, &coords[3 * static_cast<std::size_t>(i)]);
                }
            }
        },
        [&](double x, double y) {
            if (count == 0) {
                return false;
            }
            double p[3] = {x, y, 0.0};
            // Only a clear "outside" excludes: the failure answer of a degenerate
            // outline counts as inside.
            return vtkPolygon::PointInPolygon(p, count, coords.data(), bounds, this->PolygonNormal) != 0;
        },
        this->SelectedIds);
}

void vtkSelectVisiblePointsInPolygon::PrintSelf(ostream& os, vtkIndent indent)
{
    this->Superclass::PrintSelf(os, indent);
    os << indent << "Renderer: " << this->Renderer << "\n";
    os << indent << "Tolerance: " << this->Tolerance << "\n";
    os << indent << "Select Invisible: " << (this->SelectInvisible ? "On" : "Off") << "\n";
}
