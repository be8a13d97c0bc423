#pragma once
#include <array>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

#include <vtkPolyData.h>
#include <vtkType.h>

// The builder's working surface: a half-edge mesh over 3D double points whose
// vertices and faces are addressed by index. The half-edge structure itself stays
// in PedestalMesh.cpp (and the join stages), so other sources do not compile it.
class PedestalMesh
{
public:
    PedestalMesh();
    ~PedestalMesh();
    PedestalMesh(const PedestalMesh&) = delete;
    PedestalMesh& operator=(const PedestalMesh&) = delete;

    // Removes every element and added property.
    void Clear();
    int AddVertex(const std::array<double, 3>& point);
    // A face the half-edge structure refuses (a repeated or unknown vertex, an
    // edge that already has a face on that side, fewer than three vertices) is
    // not added: false, and the mesh is unchanged.
    bool AddFace(const std::vector<int>& vertices);
    bool AddFace(std::initializer_list<int> vertices) { return AddFace(std::vector<int>(vertices)); }
    int NumberOfVertices() const;
    int NumberOfFaces() const;
    // A vertex index that names a live (not removed) vertex.
    bool IsVertex(int v) const;
    std::array<double, 3> Point(int v) const;
    void SetPoint(int v, const std::array<double, 3>& point);
    // The live vertices, in index order.
    std::vector<int> Vertices() const;
    // The faces with exactly three corners, in index order, as vertex indices.
    std::vector<std::array<int, 3>> Triangles() const;

    struct Impl;
    Impl& Get() { return *impl_; }
    const Impl& Get() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// Appends the mesh's vertices (in index order) to the polydata's points and its
// faces (in index order) as polygons, creating points and polygons when the
// polydata has none; records which point each vertex became.
void MeshToPolyData(const PedestalMesh& mesh, vtkPolyData* polyData, std::map<int, vtkIdType>& vertexToPoint);
