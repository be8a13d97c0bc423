#pragma once
#include <string>
#include <type_traits>

#include <vtkActor.h>
#include <vtkAssembly.h>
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

// An actor whose prop is a new T (vtkActor or vtkAssembly).
template <typename T>
class Actor : public ActorBase
{
public:
    explicit Actor(std::string actorName = {})
    {
        prop = vtkSmartPointer<T>::New();
        name = std::move(actorName);
    }

    T* Get() const { return static_cast<T*>(prop.Get()); }

    void SetMapper(const PolyDataMapper& mapper) override
    {
        if constexpr (std::is_base_of_v<vtkActor, T>) {
            Get()->SetMapper(mapper.mapper);
        }
    }
    void SetUserMatrix(vtkSmartPointer<vtkMatrix4x4> matrix) override { Get()->SetUserMatrix(matrix); }
};
