/*
 * Supplies a polygon outline as the region of the base class's visible-point run. PrepareRegion
 * copies the corners, bounds and normal out of the polygon, and InsideRegion answers for each
 * point from those copies alone.
 */
#include "pedestal/model/vtkSelectVisiblePointsInPolygon.h"

#include <vtkObjectFactory.h>
#include <vtkPoints.h>
#include <vtkPolygon.h>

vtkStandardNewMacro(vtkSelectVisiblePointsInPolygon);

void vtkSelectVisiblePointsInPolygon::PrepareRegion()
{
    // Cleared first, so that a polygon without points leaves no corners of an earlier run behind;
    // InsideRegion then answers false.
    this->Corners.clear();
    vtkPoints* points = this->Polygon ? this->Polygon->GetPoints() : nullptr;
    const int count = points ? static_cast<int>(points->GetNumberOfPoints()) : 0;
    if (count > 0) {
        vtkPolygon::ComputeNormal(points, this->PolygonNormal);
        points->GetBounds(this->Bounds);
        this->Corners.resize(3 * static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            // Corners are packed as x, y, z, the layout PointInPolygon reads: corner 2 fills
            // elements 6 to 8.
            points->GetPoint(i, &this->Corners[3 * static_cast<std::size_t>(i)]);
        }
    }
}

bool vtkSelectVisiblePointsInPolygon::InsideRegion(double x, double y) const
{
    if (this->Corners.empty()) {
        return false;
    }
    double p[3] = {x, y, 0.0};
    // Only a clear "outside" excludes: the failure answer of a degenerate outline counts as
    // inside. PointInPolygon takes non-const arrays it does not change.
    return vtkPolygon::PointInPolygon(p, static_cast<int>(this->Corners.size() / 3),
                                      const_cast<double*>(this->Corners.data()), const_cast<double*>(this->Bounds),
                                      const_cast<double*>(this->PolygonNormal)) != 0;
}

void vtkSelectVisiblePointsInPolygon::PrintSelf(ostream& os, vtkIndent indent)
{
    this->Superclass::PrintSelf(os, indent);
    os << indent << "Polygon: " << this->Polygon << "\n";
}
