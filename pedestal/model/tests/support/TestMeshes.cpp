/*
 * Makes and stores test meshes: a flat triangulated grid, PLY and STL writers, raw byte files and
 * a temporary folder that lives as long as its TempDir object. The mesh writers throw
 * std::runtime_error when they detect a failure, while ReadBytes gives an empty string for a file
 * it cannot open.
 */
#include "pedestal/model/tests/support/TestMeshes.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include <vtkCellArray.h>
#include <vtkPLYWriter.h>
#include <vtkPoints.h>
#include <vtkSTLWriter.h>

namespace fs = std::filesystem;

vtkSmartPointer<vtkPolyData> MakePatch(double x0, double y0, double x1, double y1, double z, int nx, int ny)
{
    auto points = vtkSmartPointer<vtkPoints>::New();
    // Points go in row by row with x running fastest, so point (i, j) has id j * (nx + 1) + i. The
    // cell loop below relies on this order.
    for (int j = 0; j <= ny; ++j) {
        for (int i = 0; i <= nx; ++i) {
            points->InsertNextPoint(x0 + (x1 - x0) * i / nx, y0 + (y1 - y0) * j / ny, z);
        }
    }
    auto polys = vtkSmartPointer<vtkCellArray>::New();
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            // With nx = 8, the square i = 1, j = 1 has a = 10, b = 11, c = 19, d = 20. Both
            // triangles share the diagonal a-d and run counterclockwise seen from +z when x1 > x0
            // and y1 > y0.
            const vtkIdType a = j * (nx + 1) + i, b = a + 1, c = a + nx + 1, d = c + 1;
            const vtkIdType t0[3] = {a, b, d};
            const vtkIdType t1[3] = {a, d, c};
            polys->InsertNextCell(3, t0);
            polys->InsertNextCell(3, t1);
        }
    }
    auto mesh = vtkSmartPointer<vtkPolyData>::New();
    mesh->SetPoints(points);
    mesh->SetPolys(polys);
    return mesh;
}

void WritePly(const fs::path& path, vtkPolyData* mesh, bool binary)
{
    // VTK's PLY writer appends ".ply" to any other name: write, then rename.
    const fs::path staging = path.string() + ".staging.ply";
    auto w = vtkSmartPointer<vtkPLYWriter>::New();
    w->SetFileName(staging.string().c_str());
    w->SetInputData(mesh);
    binary ? w->SetFileTypeToBinary() : w->SetFileTypeToASCII();
    if (!w->Write() || !fs::exists(staging)) {
        throw std::runtime_error("cannot write " + path.string());
    }
    // The staging file lies in the same folder as the target, so this stays a plain rename within
    // one file system.
    fs::rename(staging, path);
}

void WriteLargePolygonPly(const fs::path& path, vtkPolyData* mesh)
{
    std::ofstream out(path);
    // 17 significant digits are enough for a double to come back unchanged from text.
    out.precision(17);
    out << "ply\nformat ascii 1.0\nelement vertex " << mesh->GetNumberOfPoints()
        << "\nproperty double x\nproperty double y\nproperty double z\nelement face " << mesh->GetNumberOfPolys()
        << "\nproperty list int int vertex_indices\nend_header\n";
    for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i) {
        double p[3];
        mesh->GetPoint(i, p);
        out << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
    }
    // Only the polys are written, which matches the face count in the header; vertex, line and
    // strip cells are left out.
    vtkIdType npts = 0;
    const vtkIdType* pts = nullptr;
    vtkCellArray* polys = mesh->GetPolys();
    for (polys->InitTraversal(); polys->GetNextCell(npts, pts);) {
        out << npts;
        for (vtkIdType i = 0; i < npts; ++i) out << ' ' << pts[i];
        out << '\n';
    }
    // Stream errors stick, so this one check covers a failed open as well as an earlier failed
    // write.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteStl(const fs::path& path, vtkPolyData* mesh, bool binary)
{
    auto w = vtkSmartPointer<vtkSTLWriter>::New();
    w->SetFileName(path.string().c_str());
    w->SetInputData(mesh);
    binary ? w->SetFileTypeToBinary() : w->SetFileTypeToASCII();
    if (!w->Write()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TempDir::TempDir()
{
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("pedestal-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
}

TempDir::~TempDir()
{
    // The error_code overload reports failure without throwing a filesystem error out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}
