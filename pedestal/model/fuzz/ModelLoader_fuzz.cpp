// Feeds arbitrary bytes to the model loader as a PLY, an STL and an OBJ file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <vtkObject.h>

#include "pedestal/model/BasicModelLoader.h"
#include "pedestal/model/MeshFileCheck.h"
#include "pedestal/model/PWLog.h"

namespace {
std::filesystem::path FuzzFile(const char* ext)
{
    return std::filesystem::temp_directory_path() /
           ("pedestal-fuzz-" + std::to_string(::getpid()) + ext);
}

void LoadAs(const char* ext, const uint8_t* data, size_t size)
{
    const auto path = FuzzFile(ext);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    PWModel model;
    model.name = path.string();
    std::string error;
    BasicModelLoader().Load(model, error);
    std::filesystem::remove(path);
}
}  // namespace

// VTK's PLY reader leaves its header records behind on some headers it refuses;
// that is VTK's memory, not ours, so only leaks from inside it are passed over.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:vtkPLY::\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vtkObject::GlobalWarningDisplayOff();
    PWLogger()->set_level(spdlog::level::off);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string why;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CheckPlyBytes(bytes, why);
    CheckStlBytes(bytes, why);
    LoadAs(".ply", data, size);
    LoadAs(".stl", data, size);
    LoadAs(".obj", data, size);
    return 0;
}
