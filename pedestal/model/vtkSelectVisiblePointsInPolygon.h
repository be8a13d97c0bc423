#pragma once
#include <vtkIdList.h>
#include <vtkPolyDataAlgorithm.h>
#include <vtkSmartPointer.h>

class vtkMatrix4x4;
class vtkPolygon;
class vtkRenderer;

// Selects the points of a data set that are seen on screen inside a closed
// outline (display coordinates x, y, 0), judged against the render window's
// depth buffer. The result is the list of selected point ids.
class vtkSelectVisiblePointsInPolygon : public vtkPolyDataAlgorithm
{
public:
    static vtkSelectVisiblePointsInPolygon* New();
    vtkTypeMacro(vtkSelectVisiblePointsInPolygon, vtkPolyDataAlgorithm);
    void PrintSelf(ostream& os, vtkIndent indent) override;

    // No reference is taken: the caller keeps the renderer alive.
    void SetRenderer(vtkRenderer* renderer);
    vtkRenderer* GetRenderer() const { return this->Renderer; }

    // No reference is taken: the caller keeps the polygon alive while the filter runs.
    vtkSetMacro(Polygon, vtkPolygon*);
    vtkGetMacro(Polygon, vtkPolygon*);
    vtkSetMacro(SelectInvisible, int);
    vtkGetMacro(SelectInvisible, int);
    vtkBooleanMacro(SelectInvisible, int);
    vtkSetClampMacro(Tolerance, double, 0.0, 1e299);
    vtkGetMacro(Tolerance, double);
    virtual vtkIdList* GetSelectedIds() { return this->SelectedIds; }
    vtkSetClampMacro(ToleranceWorld, double, 0.0, 1e299);
    vtkGetMacro(ToleranceWorld, double);

    vtkMTimeType GetMTime() override;

protected:
    vtkSelectVisiblePointsInPolygon();
    ~vtkSelectVisiblePointsInPolygon() override;

    int RequestData(vtkInformation*, vtkInformationVector**, vtkInformationVector*) override;
    int FillInputPortInformation(int port, vtkInformation* info) override;

    vtkRenderer* Renderer = nullptr;
    vtkSmartPointer<vtkMatrix4x4> CompositePerspectiveTransform;
    int SelectInvisible = 0;
    double DirectionOfProjection[3] = {0, 0, 0};
    double Tolerance = 0.01;
    double ToleranceWorld = 0.0;
    vtkPolygon* Polygon = nullptr;
    int WindowRectangle[4] = {0, 0, 0, 0};
    vtkSmartPointer<vtkIdList> SelectedIds;
    double PolygonNormal[3] = {0, 0, 0};

private:
    vtkSelectVisiblePointsInPolygon(const vtkSelectVisiblePointsInPolygon&) = delete;
    void operator=(const vtkSelectVisiblePointsInPolygon&) = delete;
};
