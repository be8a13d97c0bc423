#pragma once
#include <cstdint>
#include <string>

#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkSmartPointer.h>

// A mapper shared by every renderer that draws one mesh; the scene keeps one per
// model of the data set under the name "PolyDataMapper/<id>".
struct PolyDataMapper {
    std::uint64_t id = 0;
    std::string name;
    bool used = true;
    vtkSmartPointer<vtkPolyDataMapper> mapper;
    vtkSmartPointer<vtkPolyData> polyData;
};
