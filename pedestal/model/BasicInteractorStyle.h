#pragma once
#include <vtkInteractorStyleTrackballCamera.h>

// The scene's interaction style: a trackball camera.
class BasicInteractorStyle : public vtkInteractorStyleTrackballCamera
{
public:
    static BasicInteractorStyle* New();
    vtkTypeMacro(BasicInteractorStyle, vtkInteractorStyleTrackballCamera);

protected:
    BasicInteractorStyle() = default;
    ~BasicInteractorStyle() override = default;
};
