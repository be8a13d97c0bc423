#include "pedestal/model/PedestalHoles.h"

#include <cmath>
#include <iterator>

#include <CGAL/Polygon_mesh_processing/fair.h>
#include <CGAL/Polygon_mesh_processing/refine.h>
#include <CGAL/Polygon_mesh_processing/triangulate_hole.h>

#include "pedestal/model/PedestalMeshImpl.h"

namespace PMP = CGAL::Polygon_mesh_processing;

namespace {

using Halfedge = PedestalSurface::Halfedge_index;
using Face = PedestalSurface::Face_index;
using Vertex = PedestalSurface::Vertex_index;

bool IsBorderHalfedge(const PedestalSurface& sm, int h)
{
    if (h < 0 || static_cast<PedestalSurface::size_type>(h) >= sm.num_halfedges()) return false;
    const Halfedge he(static_cast<PedestalSurface::size_type>(h));
    return !sm.is_removed(sm.edge(he)) && sm.is_border(he);
}

}  // namespace

std::vector<int> BorderCycles(const PedestalMesh& mesh)
{
    const PedestalSurface& sm = mesh.Get().mesh;
    std::vector<char> seen(sm.num_halfedges(), 0);
    std::vector<int> cycles;
    for (Halfedge h : sm.halfedges()) {
        if (!sm.is_border(h) || seen[h]) continue;
        cycles.push_back(static_cast<int>(h));
        for (Halfedge c : CGAL::halfedges_around_face(h, sm)) seen[c] = 1;
    }
    return cycles;
}

std::vector<int> CycleVertices(const PedestalMesh& mesh, int halfedge)
{
    const PedestalSurface& sm = mesh.Get().mesh;
    std::vector<int> out;
    if (!IsBorderHalfedge(sm, halfedge)) return out;
    const Halfedge h(static_cast<PedestalSurface::size_type>(halfedge));
    for (Halfedge c : CGAL::halfedges_around_face(h, sm)) out.push_back(static_cast<int>(sm.target(c)));
    return out;
}

bool TriangulateAndRefine(PedestalMesh& mesh, int halfedge, std::vector<int>& faces, std::vector<int>& refined)
{
    PedestalSurface& sm = mesh.Get().mesh;
    if (!IsBorderHalfedge(sm, halfedge) || !CGAL::is_triangle_mesh(sm)) return false;
    const Halfedge h(static_cast<PedestalSurface::size_type>(halfedge));

    std::vector<Face> patch;
    PMP::triangulate_hole(sm, h, std::back_inserter(patch),
                          CGAL::parameters::use_delaunay_triangulation(true)
                              .use_2d_constrained_delaunay_triangulation(false)
                              .do_not_use_cubic_algorithm(false));
    for (Face f : patch) faces.push_back(static_cast<int>(f));
    if (patch.empty()) return false;

    std::vector<Face> newFaces;
    std::vector<Vertex> newVertices;
    PMP::refine(sm, patch, std::back_inserter(newFaces), std::back_inserter(newVertices),
                CGAL::parameters::density_control_factor(std::sqrt(2.0)));
    for (Face f : newFaces) faces.push_back(static_cast<int>(f));
    for (Vertex v : newVertices) refined.push_back(static_cast<int>(v));
    return !refined.empty();
}

// Every chosen vertex reaches a vertex that stays where it is through edges
// between chosen vertices. A patch with no fixed surroundings has no unique
// fair shape: the solver then collapses it to a point and still reports success.
static bool HasFixedSurroundings(const PedestalSurface& sm, const std::vector<Vertex>& chosen)
{
    std::vector<char> isChosen(sm.num_vertices(), 0), anchored(sm.num_vertices(), 0);
    for (Vertex v : chosen) isChosen[v] = 1;
    std::vector<Vertex> queue;
    for (Vertex v : chosen) {
        if (anchored[v] || sm.is_isolated(v)) continue;
        for (Vertex u : CGAL::vertices_around_target(sm.halfedge(v), sm)) {
            if (!isChosen[u]) {
                anchored[v] = 1;
                queue.push_back(v);
                break;
            }
        }
    }
    while (!queue.empty()) {
        const Vertex v = queue.back();
        queue.pop_back();
        if (sm.is_isolated(v)) continue;
        for (Vertex u : CGAL::vertices_around_target(sm.halfedge(v), sm)) {
            if (isChosen[u] && !anchored[u]) {
                anchored[u] = 1;
                queue.push_back(u);
            }
        }
    }
    for (Vertex v : chosen) {
        if (!anchored[v] && !sm.is_isolated(v)) return false;
    }
    return true;
}

bool FairVertices(PedestalMesh& mesh, const std::vector<int>& vertices)
{
    PedestalSurface& sm = mesh.Get().mesh;
    if (!CGAL::is_triangle_mesh(sm)) return false;
    std::vector<Vertex> chosen;
    chosen.reserve(vertices.size());
    for (int v : vertices) {
        if (mesh.IsVertex(v)) chosen.emplace_back(static_cast<PedestalSurface::size_type>(v));
    }
    if (!HasFixedSurroundings(sm, chosen)) return false;
    std::vector<PedestalPoint> before;
    before.reserve(chosen.size());
    for (Vertex v : chosen) before.push_back(sm.point(v));
    bool ok = PMP::fair(sm, chosen, CGAL::parameters::fairing_continuity(1));
    for (Vertex v : chosen) {
        const PedestalPoint& p = sm.point(v);
        ok = ok && std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z());
    }
    if (!ok) {
        for (std::size_t i = 0; i < chosen.size(); ++i) sm.point(chosen[i]) = before[i];
    }
    return ok;
}
