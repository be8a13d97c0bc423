#include "pedestal/model/tests/support/SelfIntersection.h"

#include <iterator>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Surface = CGAL::Surface_mesh<Kernel::Point_3>;

// A triangle soup is enough: the test only looks at the faces' geometry and
// which corners they share, so faces the half-edge structure would refuse are
// kept as well, each with its own corners.
struct Copy {
    Surface surface;
    std::vector<vtkIdType> cellOf;  // face index -> cell id
};

Copy ToSurface(vtkPolyData* mesh)
{
    Copy copy;
    std::vector<Surface::Vertex_index> vertex(static_cast<std::size_t>(mesh->GetNumberOfPoints()));
    for (vtkIdType p = 0; p < mesh->GetNumberOfPoints(); ++p) {
        double x[3];
        mesh->GetPoint(p, x);
        vertex[static_cast<std::size_t>(p)] = copy.surface.add_vertex(Kernel::Point_3(x[0], x[1], x[2]));
    }
    if (mesh->NeedToBuildCells()) mesh->BuildCells();
    for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c) {
        vtkIdType npts = 0;
        const vtkIdType* pts = nullptr;
        mesh->GetCellPoints(c, npts, pts);
        if (npts != 3) continue;
        Surface::Face_index f =
            copy.surface.add_face(vertex[static_cast<std::size_t>(pts[0])], vertex[static_cast<std::size_t>(pts[1])],
                                  vertex[static_cast<std::size_t>(pts[2])]);
        if (f == Surface::null_face()) {
            // Not orientable with its neighbours here: give it corners of its own at the same places.
            Surface::Vertex_index own[3];
            for (int k = 0; k < 3; ++k) own[k] = copy.surface.add_vertex(copy.surface.point(vertex[static_cast<std::size_t>(pts[k])]));
            f = copy.surface.add_face(own[0], own[1], own[2]);
        }
        if (f != Surface::null_face()) {
            if (copy.cellOf.size() <= f) copy.cellOf.resize(f + 1, -1);
            copy.cellOf[f] = c;
        }
    }
    return copy;
}

}  // namespace

std::vector<std::pair<vtkIdType, vtkIdType>> SelfIntersectingCells(vtkPolyData* mesh)
{
    Copy copy = ToSurface(mesh);
    std::vector<std::pair<Surface::Face_index, Surface::Face_index>> pairs;
    CGAL::Polygon_mesh_processing::self_intersections(copy.surface, std::back_inserter(pairs));
    std::vector<std::pair<vtkIdType, vtkIdType>> out;
    out.reserve(pairs.size());
    for (const auto& [a, b] : pairs) out.emplace_back(copy.cellOf[a], copy.cellOf[b]);
    return out;
}

bool DoesSelfIntersect(vtkPolyData* mesh)
{
    Copy copy = ToSurface(mesh);
    return CGAL::Polygon_mesh_processing::does_self_intersect(copy.surface);
}
