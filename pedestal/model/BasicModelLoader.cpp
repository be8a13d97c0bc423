/*
 * Turns a mesh file into a polydata with cells and links ready for neighbour queries. The
 * extension selects a byte check and a VTK reader; the reader runs only after its check passed,
 * and its output goes through a second check of the cells. The model receives the mesh as the last
 * step, so a failed load leaves its polyData as it was. The caller gets a short error, while the
 * reason for a refusal goes to the log.
 */
#include "pedestal/model/BasicModelLoader.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkOBJReader.h>
#include <vtkPLYReader.h>
#include <vtkSTLReader.h>

#include "pedestal/model/MeshFileCheck.h"
#include "pedestal/model/PWLog.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes free of line-end translation, which binary meshes depend on. An
// empty file succeeds with an empty string, leaving the verdict to the format check.
bool ReadAllBytes(const fs::path& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// VTK's readers pass on the cells of a file as they stand, while building the
// cell map and links trusts them: a cell below its type's point count or naming a
// point the file does not hold would corrupt memory there.
bool CellsAreSound(vtkPolyData* mesh, std::string& why)
{
    const vtkIdType n = mesh->GetNumberOfPoints();
    struct Kind {
        vtkCellArray* cells;
        vtkIdType minPoints;
        const char* name;
    };
    // The second value is the smallest point count a cell of that kind may have; a polygon with 2
    // points is refused.
    const Kind kinds[] = {{mesh->GetVerts(), 1, "vertex"},
                          {mesh->GetLines(), 2, "line"},
                          {mesh->GetPolys(), 3, "polygon"},
                          {mesh->GetStrips(), 3, "strip"}};
    for (const Kind& k : kinds) {
        if (!k.cells) {
            continue;
        }
        // NewIterator hands over a reference, which the smart pointer takes so that the iterator
        // is freed on early returns too.
        auto it = vtk::TakeSmartPointer(k.cells->NewIterator());
        for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell()) {
            vtkIdType npts = 0;
            const vtkIdType* pts = nullptr;
            it->GetCurrentCell(npts, pts);
            if (npts < k.minPoints) {
                why = std::string("a ") + k.name + " cell has " + std::to_string(npts) + " points";
                return false;
            }
            for (vtkIdType i = 0; i < npts; ++i) {
                // Ids count from 0: in a mesh of 3 points, 0 to 2 pass while -1 and 3 are refused.
                if (pts[i] < 0 || pts[i] >= n) {
                    why = "a cell names point " + std::to_string(pts[i]) + " of " + std::to_string(n);
                    return false;
                }
            }
        }
    }
    return true;
}

template <typename Reader>
vtkSmartPointer<vtkPolyData> RunReader(const std::string& file)
{
    auto reader = vtkSmartPointer<Reader>::New();
    reader->SetFileName(file.c_str());
    reader->Update();
    // The returned smart pointer holds its own reference, so the mesh outlives the reader that
    // made it.
    return reader->GetOutput();
}

}  // namespace

int BasicModelLoader::Load(PWModel& model, std::string& error)
{
    const fs::path path(model.name);
    const std::string file = model.name;
    if (!fs::exists(path)) {  // a status query that fails for another reason throws
        error = file + " is not a valid " + " file";
        return 1;
    }
    std::string ext = path.has_filename() && path.filename() != "." && path.filename() != ".."
                          ? path.extension().string()
                          : std::string();
    // The lambda takes an unsigned char because tolower is undefined for negative values, which a
    // plain char can hold for non-ASCII bytes.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });

    const bool ply = ext == ".ply";
    const bool stl = ext == ".stl";
    const bool obj = ext == ".obj";
    vtkSmartPointer<vtkPolyData> mesh;
    // A ".ply" file that fails the probe skips this block and ends as a failed read below, without
    // a log line. The other two formats have no such probe and go straight to their byte check.
    if ((ply && vtkPLYReader::CanReadFile(file.c_str())) || stl || obj) {
        // These readers trust counts and indices from the file: check the bytes first.
        std::string bytes;
        std::string why;
        if (!ReadAllBytes(path, bytes)) {
            why = "cannot read the file";
        } else if (ply) {
            mesh = CheckPlyBytes(bytes, why) ? RunReader<vtkPLYReader>(file) : nullptr;
        } else if (stl) {
            mesh = CheckStlBytes(bytes, why) ? RunReader<vtkSTLReader>(file) : nullptr;
        } else {
            mesh = CheckObjBytes(bytes, why) ? RunReader<vtkOBJReader>(file) : nullptr;
        }
        if (!mesh) {
            PWLogger()->error("mesh file {} refused: {}", file, why);
        }
    }
    if (std::string why; mesh && !CellsAreSound(mesh, why)) {
        PWLogger()->error("mesh file {} refused: {}", file, why);
        mesh = nullptr;
    }
    // Unknown extensions, unreadable files and refused meshes all meet here with a null mesh.
    if (!mesh) {
        error = "read " + file + " failed";
        return 1;
    }
    // The links are built from the cell map, so the map has to exist first.
    if (mesh->NeedToBuildCells()) {
        mesh->BuildCells();
    }
    mesh->BuildLinks();
    model.polyData = mesh;
    return 0;
}
