/*
 * Supplies a circular region to the base class's visible-point run. PrepareRegion squares the
 * radius once per run, and InsideRegion compares squared distances with it, which avoids a square
 * root per point.
 */
#include "pedestal/model/vtkSelectVisiblePointsInCircle.h"

#include <vtkObjectFactory.h>

vtkStandardNewMacro(vtkSelectVisiblePointsInCircle);

void vtkSelectVisiblePointsInCircle::SetCenter(double x, double y)
{
    // CenterSet is tested too, so that choosing (0, 0), the initial value, still counts as setting
    // the centre.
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

bool vtkSelectVisiblePointsInCircle::InsideRegion(double x, double y) const
{
    const double dx = x - this->Center[0];
    const double dy = y - this->Center[1];
    // A point on the circle is outside: radius 5 and offset (3, 4) compare 25 > 25.
    return this->RadiusSquared > dx * dx + dy * dy;
}

void vtkSelectVisiblePointsInCircle::PrintSelf(ostream& os, vtkIndent indent)
{
    this->Superclass::PrintSelf(os, indent);
    os << indent << "Selection: \n";
    os << indent << "  Center: (" << this->Center[0] << ", " << this->Center[1] << ")\n";
    os << indent << "  Radius: (" << this->Radius << ")\n";
}
