#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkType.h>

// Process-wide source of model ids. Zero is never handed out, so an id of 0 can
// mean "no model" (mapper records made for helper shapes use it).
std::uint64_t NextModelId();

// One mesh of the data set: a loaded jaw, a design region or a pedestal.
struct PWModel {
    PWModel();
    virtual ~PWModel() = default;
    PWModel(const PWModel&) = delete;
    PWModel& operator=(const PWModel&) = delete;

    std::uint64_t id;  // a pedestal edited in place takes a fresh one
    vtkSmartPointer<vtkPolyData> polyData;
    std::string name;  // jaw models: the UTF-8 path of the mesh file
};

// A jaw or region mesh with the point ids of its longest boundary loop, in loop order.
struct PWJawModel : PWModel {
    std::deque<vtkIdType> boundary;
};
