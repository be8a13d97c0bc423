#pragma once
#include <functional>

#include <vtkIdList.h>
#include <vtkSmartPointer.h>

class vtkAlgorithm;
class vtkDataSet;
class vtkInformationVector;
class vtkMatrix4x4;
class vtkPolyData;
class vtkRenderer;

// What the two screen-region selection filters share: the run over the input's
// points against the window's depth buffer. They differ only in the region test.
struct VisiblePointSelectionSettings {
    vtkRenderer* renderer = nullptr;
    vtkMatrix4x4* projection = nullptr;  // filled with the camera's composite projection
    double* directionOfProjection = nullptr;  // 3 values, filled from the camera
    int* windowRectangle = nullptr;      // 4 values, filled: x min, x max, y min, y max
    double tolerance = 0.01;
    double toleranceWorld = 0.0;
    bool selectInvisible = false;
};

// Runs one selection. `prepare` is called once the camera has been read (before
// the points are visited), `inside` for every display point. Returns the data
// request's result (1 success, 0 failure); `selected` gets a new list only when
// the run got as far as visiting points.
int RunVisiblePointSelection(vtkAlgorithm* filter, vtkDataSet* input, vtkPolyData* output,
                             const VisiblePointSelectionSettings& settings,
                             const std::function<void()>& prepare,
                             const std::function<bool(double x, double y)>& inside,
                             vtkSmartPointer<vtkIdList>& selected);
