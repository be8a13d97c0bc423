#pragma once
#include <string>

#include <vtkMatrix4x4.h>
#include <vtkProp.h>
#include <vtkSmartPointer.h>

#include "pedestal/model/PolyDataMapper.h"

// A named prop of a renderer; renderers of one scene share actors by name.
class ActorBase
{
public:
    virtual ~ActorBase() = default;
    virtual void SetMapper(const PolyDataMapper& mapper);
    virtual void SetUserMatrix(vtkSmartPointer<vtkMatrix4x4> matrix);

    bool used = true;
    vtkSmartPointer<vtkProp> prop;
    std::string name;
};
