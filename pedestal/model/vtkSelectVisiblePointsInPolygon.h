#pragma once
#include <vector>

#include "pedestal/model/vtkSelectVisiblePointsInRegion.h"

class vtkPolygon;

// Selects the points of a data set that are seen on screen inside a closed outline (display
// coordinates x, y, 0), judged against the render window's depth buffer.
class vtkSelectVisiblePointsInPolygon : public vtkSelectVisiblePointsInRegion
{
public:
    static vtkSelectVisiblePointsInPolygon* New();
    vtkTypeMacro(vtkSelectVisiblePointsInPolygon, vtkSelectVisiblePointsInRegion);
    void PrintSelf(ostream& os, vtkIndent indent) override;

    // No reference is taken: the caller keeps the polygon alive while the filter runs.
    vtkSetMacro(Polygon, vtkPolygon*);
    vtkGetMacro(Polygon, vtkPolygon*);

protected:
    vtkSelectVisiblePointsInPolygon() = default;
    ~vtkSelectVisiblePointsInPolygon() override = default;

    const char* MissingRegion() const override { return this->Polygon ? nullptr : "Polygon must be set"; }
    void PrepareRegion() override;
    bool InsideRegion(double x, double y) const override;

    vtkPolygon* Polygon = nullptr;
    double PolygonNormal[3] = {0, 0, 0};
    // The outline's corners and bounds, read once per run.
    std::vector<double> Corners;
    double Bounds[6] = {0, 0, 0, 0, 0, 0};

private:
    vtkSelectVisiblePointsInPolygon(const vtkSelectVisiblePointsInPolygon&) = delete;
    void operator=(const vtkSelectVisiblePointsInPolygon&) = delete;
};
