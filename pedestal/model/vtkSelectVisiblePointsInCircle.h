#pragma once
#include <vtkIdList.h>
#include <vtkPolyDataAlgorithm.h>
#include <vtkSmartPointer.h>

class vtkMatrix4x4;
class vtkRenderer;

// Selects the points of a data set that are seen on screen inside a circle (in
// display pixels), judged against the render window's depth buffer. The result
// is the list of selected point ids; the poly data output carries no points.
class vtkSelectVisiblePointsInCircle : public vtkPolyDataAlgorithm
{
public:
    static vtkSelectVisiblePointsInCircle* New();
    vtkTypeMacro(vtkSelectVisiblePointsInCircle, vtkPolyDataAlgorithm);
    void PrintSelf(ostream& os, vtkIndent indent) override;

    // No reference is taken: the caller keeps the renderer alive.
    void SetRenderer(vtkRenderer* renderer);
    vtkRenderer* GetRenderer() const { return this->Renderer; }

    vtkSetMacro(Radius, double);
    vtkGetMacro(Radius, double);
    // Must be set before a run.
    virtual void SetCenter(double x, double y);
    virtual void GetCenter(double center[2]);
    virtual void GetCenter(double& x, double& y);
    virtual double* GetCenter() { return this->Center; }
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
    vtkSelectVisiblePointsInCircle();
    ~vtkSelectVisiblePointsInCircle() override;

    int RequestData(vtkInformation*, vtkInformationVector**, vtkInformationVector*) override;
    int FillInputPortInformation(int port, vtkInformation* info) override;

    vtkRenderer* Renderer = nullptr;
    vtkSmartPointer<vtkMatrix4x4> CompositePerspectiveTransform;
    int SelectInvisible = 0;
    double DirectionOfProjection[3] = {0, 0, 0};
    double Tolerance = 0.01;
    double ToleranceWorld = 0.0;
    double Radius = -1.0;
    double RadiusSquared = 0.0;
    double Center[2] = {0, 0};
    bool CenterSet = false;
    int WindowRectangle[4] = {0, 0, 0, 0};
    vtkSmartPointer<vtkIdList> SelectedIds;

private:
    vtkSelectVisiblePointsInCircle(const vtkSelectVisiblePointsInCircle&) = delete;
    void operator=(const vtkSelectVisiblePointsInCircle&) = delete;
};
