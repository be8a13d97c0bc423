#pragma once
#include <vtkIdList.h>
#include <vtkPolyDataAlgorithm.h>
#include <vtkSmartPointer.h>

class vtkMatrix4x4;
class vtkRenderer;

// What the screen-region selection filters share: the points of a data set that are seen on
// screen inside a region (display coordinates), judged against the render window's depth
// buffer. The result is the list of selected point ids; the poly data output carries no
// points. A subclass gives the region: whether it is set, its set-up once the camera has
// been read, and the test of one display point.
class vtkSelectVisiblePointsInRegion : public vtkPolyDataAlgorithm
{
public:
    vtkAbstractTypeMacro(vtkSelectVisiblePointsInRegion, vtkPolyDataAlgorithm);
    void PrintSelf(ostream& os, vtkIndent indent) override;

    // No reference is taken: the caller keeps the renderer alive.
    void SetRenderer(vtkRenderer* renderer);
    vtkRenderer* GetRenderer() const { return this->Renderer; }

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
    vtkSelectVisiblePointsInRegion();
    ~vtkSelectVisiblePointsInRegion() override;

    // The error text of a run whose region is not set, or nullptr when it is.
    virtual const char* MissingRegion() const = 0;
    // Called once per run, after the camera has been read and before any point is visited.
    virtual void PrepareRegion() = 0;
    virtual bool InsideRegion(double x, double y) const = 0;

    int RequestData(vtkInformation*, vtkInformationVector**, vtkInformationVector*) override;
    int FillInputPortInformation(int port, vtkInformation* info) override;

    vtkRenderer* Renderer = nullptr;
    vtkSmartPointer<vtkMatrix4x4> CompositePerspectiveTransform;
    int SelectInvisible = 0;
    double DirectionOfProjection[3] = {0, 0, 0};
    double Tolerance = 0.01;
    double ToleranceWorld = 0.0;
    int WindowRectangle[4] = {0, 0, 0, 0};
    vtkSmartPointer<vtkIdList> SelectedIds;

private:
    vtkSelectVisiblePointsInRegion(const vtkSelectVisiblePointsInRegion&) = delete;
    void operator=(const vtkSelectVisiblePointsInRegion&) = delete;
};
