#pragma once
#include <string>

#include "pedestal/model/PWModel.h"

// Reads one mesh file, named by the model's `name`, into the model. The reader
// is chosen by the extension: ".ply" (when the file starts with "ply"), ".stl",
// ".obj", in any letter case.
class BasicModelLoader
{
public:
    virtual ~BasicModelLoader() = default;

    // 0 on success (the model's polyData set), 1 on failure with `error` written.
    // A failing status query of the path throws std::filesystem::filesystem_error.
    virtual int Load(PWModel& model, std::string& error);
};
