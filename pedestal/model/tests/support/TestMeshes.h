#pragma once
#include <filesystem>
#include <string>

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

// A flat rectangle of 2 * nx * ny triangles in the plane z = `z`, from (x0, y0) to (x1, y1).
vtkSmartPointer<vtkPolyData> MakePatch(double x0, double y0, double x1, double y1, double z = 0.0,
                                       int nx = 8, int ny = 4);
void WritePly(const std::filesystem::path& path, vtkPolyData* mesh, bool binary = true);
// ASCII PLY with int list counts: VTK's writer refuses polygons of 256 or more points.
void WriteLargePolygonPly(const std::filesystem::path& path, vtkPolyData* mesh);
void WriteStl(const std::filesystem::path& path, vtkPolyData* mesh, bool binary = true);
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);
std::string ReadBytes(const std::filesystem::path& path);

// A fresh folder for one test, removed with its content afterwards.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};
