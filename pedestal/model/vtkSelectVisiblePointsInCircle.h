#pragma once
#include "pedestal/model/vtkSelectVisiblePointsInRegion.h"

// Selects the points of a data set that are seen on screen inside a circle (in display
// pixels), judged against the render window's depth buffer.
class vtkSelectVisiblePointsInCircle : public vtkSelectVisiblePointsInRegion
{
public:
    static vtkSelectVisiblePointsInCircle* New();
    vtkTypeMacro(vtkSelectVisiblePointsInCircle, vtkSelectVisiblePointsInRegion);
    void PrintSelf(ostream& os, vtkIndent indent) override;

    vtkSetMacro(Radius, double);
    vtkGetMacro(Radius, double);
    // Must be set before a run.
    virtual void SetCenter(double x, double y);
    virtual void GetCenter(double center[2]);
    virtual void GetCenter(double& x, double& y);
    virtual double* GetCenter() { return this->Center; }

protected:
    vtkSelectVisiblePointsInCircle() = default;
    ~vtkSelectVisiblePointsInCircle() override = default;

    const char* MissingRegion() const override { return this->CenterSet ? nullptr : "Center must be set"; }
    void PrepareRegion() override { this->RadiusSquared = this->Radius * this->Radius; }
    bool InsideRegion(double x, double y) const override;

    double Radius = -1.0;
    double RadiusSquared = 0.0;
    double Center[2] = {0, 0};
    bool CenterSet = false;

private:
    vtkSelectVisiblePointsInCircle(const vtkSelectVisiblePointsInCircle&) = delete;
    void operator=(const vtkSelectVisiblePointsInCircle&) = delete;
};
