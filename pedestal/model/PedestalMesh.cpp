/*
 * Wraps a CGAL surface mesh so that callers handle plain integer indices and coordinate arrays.
 * Vertices are added first and then named by index when faces are added; CGAL keeps the
 * connectivity and can refuse a face. The finished surface leaves either as index triples or
 * appended to a vtkPolyData, together with a map from vertex to point.
 */
#include "pedestal/model/PedestalMesh.h"

#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkSmartPointer.h>

#include "pedestal/model/PedestalMeshImpl.h"

PedestalMesh::PedestalMesh() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr must see the complete Impl to delete it.
PedestalMesh::~PedestalMesh() = default;

void PedestalMesh::Clear()
{
    impl_->mesh.clear();  // elements and the properties added to them
}

int PedestalMesh::AddVertex(const std::array<double, 3>& point)
{
    return static_cast<int>(impl_->mesh.add_vertex(PedestalPoint(point[0], point[1], point[2])));
}

bool PedestalMesh::AddFace(const std::vector<int>& vertices)
{
    const auto count = static_cast<int>(impl_->mesh.number_of_vertices());
    std::vector<PedestalSurface::Vertex_index> face;
    face.reserve(vertices.size());
    for (int v : vertices) {
        if (v < 0 || v >= count) return false;
        face.emplace_back(static_cast<PedestalSurface::size_type>(v));
    }
    if (face.size() < 3) return false;
    // The order of the vertices sets the face's winding. CGAL answers with the null face when the
    // new face does not fit its neighbours.
    return impl_->mesh.add_face(face) != PedestalSurface::null_face();
}

int PedestalMesh::NumberOfVertices() const
{
    return static_cast<int>(impl_->mesh.number_of_vertices());
}

int PedestalMesh::NumberOfFaces() const
{
    return static_cast<int>(impl_->mesh.number_of_faces());
}

bool PedestalMesh::IsVertex(int v) const
{
    const PedestalSurface& sm = impl_->mesh;
    // num_vertices also counts removed slots, since indices keep their place: with 10 slots and 2
    // removed, index 9 can still be live.
    if (v < 0 || static_cast<PedestalSurface::size_type>(v) >= sm.num_vertices()) return false;
    return !sm.is_removed(PedestalSurface::Vertex_index(static_cast<PedestalSurface::size_type>(v)));
}

// The index is not checked here; callers unsure of it ask IsVertex first.
std::array<double, 3> PedestalMesh::Point(int v) const
{
    const PedestalPoint& p = impl_->mesh.point(PedestalSurface::Vertex_index(static_cast<PedestalSurface::size_type>(v)));
    return {p.x(), p.y(), p.z()};
}

// Moves the vertex only; the faces around it stay connected as they were.
void PedestalMesh::SetPoint(int v, const std::array<double, 3>& point)
{
    impl_->mesh.point(PedestalSurface::Vertex_index(static_cast<PedestalSurface::size_type>(v))) =
        PedestalPoint(point[0], point[1], point[2]);
}

std::vector<int> PedestalMesh::Vertices() const
{
    std::vector<int> out;
    out.reserve(impl_->mesh.number_of_vertices());
    for (auto v : impl_->mesh.vertices()) out.push_back(static_cast<int>(v));
    return out;
}

std::vector<std::array<int, 3>> PedestalMesh::Triangles() const
{
    const PedestalSurface& sm = impl_->mesh;
    std::vector<std::array<int, 3>> out;
    out.reserve(sm.number_of_faces());
    for (auto f : sm.faces()) {
        const auto h = sm.halfedge(f);
        // Three steps lead back to the start only in a triangle, so faces with more corners are
        // skipped.
        if (sm.next(sm.next(sm.next(h))) != h) continue;
        out.push_back({static_cast<int>(sm.target(h)), static_cast<int>(sm.target(sm.next(h))),
                       static_cast<int>(sm.target(sm.next(sm.next(h))))});
    }
    return out;
}

void MeshToPolyData(const PedestalMesh& mesh, vtkPolyData* polyData, std::map<int, vtkIdType>& vertexToPoint)
{
    const PedestalSurface& sm = mesh.Get().mesh;
    vtkPoints* points = polyData->GetPoints();
    if (!points) {
        auto created = vtkSmartPointer<vtkPoints>::New();
        created->SetDataTypeToDouble();
        polyData->SetPoints(created);
        points = created;
    }
    for (auto v : sm.vertices()) {  // removed vertices are skipped by the range
        const PedestalPoint& p = sm.point(v);
        // Points already in the polydata keep their ids: after 100 of them the first vertex
        // becomes point 100, which is why the map is needed.
        vertexToPoint[static_cast<int>(v)] = points->InsertNextPoint(p.x(), p.y(), p.z());
    }
    // Without polygons the polydata hands out a shared empty array: never append to that one.
    vtkCellArray* polys = polyData->GetNumberOfPolys() > 0 ? polyData->GetPolys() : nullptr;
    if (!polys) {
        auto created = vtkSmartPointer<vtkCellArray>::New();
        polyData->SetPolys(created);
        polys = created;
    }
    std::vector<vtkIdType> cell;
    for (auto f : sm.faces()) {
        cell.clear();
        for (auto h : CGAL::halfedges_around_face(sm.halfedge(f), sm)) {
            // Relies on the vertex loop above having filled the map, as a missing key would
            // silently read as point 0.
            cell.push_back(vertexToPoint[static_cast<int>(sm.target(h))]);
        }
        polys->InsertNextCell(static_cast<vtkIdType>(cell.size()), cell.data());
    }
    // Inserting into the arrays does not mark the polydata itself as changed, so filters
    // downstream need this call.
    polyData->Modified();
}
