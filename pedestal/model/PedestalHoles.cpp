#include "pedestal/model/PedestalHoles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

#include <CGAL/Polygon_mesh_processing/fair.h>
#include <CGAL/Polygon_mesh_processing/refine.h>
#include <CGAL/Polygon_mesh_processing/triangulate_hole.h>

#include "pedestal/model/PWLog.h"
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

namespace {

struct HoleBorder {
    std::vector<Vertex> vertices;        // in border order: edge i runs from vertex i to vertex i + 1
    std::vector<PedestalPoint> points;
    std::vector<PedestalPoint> thirds;   // per edge: the far corner of the face beyond it
};

HoleBorder BorderOf(const PedestalSurface& sm, Halfedge h)
{
    HoleBorder border;
    for (Halfedge c : CGAL::halfedges_around_face(h, sm)) {
        border.vertices.push_back(sm.source(c));
        border.points.push_back(sm.point(sm.source(c)));
        border.thirds.push_back(sm.point(sm.target(sm.next(sm.opposite(c)))));
    }
    return border;
}

auto HoleParameters(bool cubic)
{
    return CGAL::parameters::use_delaunay_triangulation(true)
        .use_2d_constrained_delaunay_triangulation(false)
        .do_not_use_cubic_algorithm(!cubic);
}

double Length(const PedestalPoint& a, const PedestalPoint& b)
{
    return std::sqrt(CGAL::squared_distance(a, b));
}

// Arc-length positions along a chain, 0 at its start and 1 at its end.
std::vector<double> ChainParameters(const PedestalSurface& sm, const std::vector<Vertex>& chain)
{
    std::vector<double> t{0.0};
    for (std::size_t i = 1; i < chain.size(); ++i) t.push_back(t.back() + Length(sm.point(chain[i - 1]), sm.point(chain[i])));
    const double total = t.back();
    for (double& x : t) x = total > 0 ? x / total : 0.0;
    return t;
}

// The hole cut into pieces along chords from its longest run of `onSide`
// vertices (F, in border order) to the rest of the border (B, walked backwards
// from F's start to F's end), chords at matching arc-length fractions. Each
// piece gets its triangles from the polyline filling; false when a piece gets
// none or there is no run to cut from. Nothing is added to the mesh here.
bool TriangulateInSections(const PedestalSurface& sm, const HoleBorder& border,
                           const std::function<bool(int)>& onSide, std::vector<std::array<Vertex, 3>>& triangles)
{
    const auto n = static_cast<int>(border.vertices.size());
    const auto side = [&](int i) { return onSide(static_cast<int>(border.vertices[static_cast<std::size_t>((i % n + n) % n)])); };
    int start = -1, run = 0;
    for (int i = 0; i < n; ++i) {
        if (!side(i) || side(i - 1)) continue;
        int length = 0;
        while (length < n && side(i + length)) ++length;
        if (length > run) {
            run = length;
            start = i;
        }
    }
    if (start < 0 || run < 2 || run > n - 2) return false;

    const auto at = [&](int i) { return static_cast<std::size_t>((start + i) % n); };
    std::vector<int> F, B;  // border indices
    for (int i = 0; i < run; ++i) F.push_back(static_cast<int>(at(i)));
    B.push_back(static_cast<int>(at(0)));
    for (int i = n - 1; i >= run - 1; --i) B.push_back(static_cast<int>(at(i)));
    std::vector<Vertex> fv, bv;
    for (int i : F) fv.push_back(border.vertices[static_cast<std::size_t>(i)]);
    for (int i : B) bv.push_back(border.vertices[static_cast<std::size_t>(i)]);
    const std::vector<double> tf = ChainParameters(sm, fv), tb = ChainParameters(sm, bv);

    const int pieces = std::max(2, (n + kHoleSectionSize - 1) / kHoleSectionSize);
    std::vector<std::pair<int, int>> chords{{0, 0}};  // positions in F and B
    for (int k = 1; k < pieces; ++k) {
        const double want = static_cast<double>(k) / pieces;
        int i = static_cast<int>(std::lower_bound(tf.begin(), tf.end(), want) - tf.begin());
        int j = static_cast<int>(std::lower_bound(tb.begin(), tb.end(), want) - tb.begin());
        i = std::clamp(i, chords.back().first + 1, static_cast<int>(F.size()) - 2);
        j = std::clamp(j, chords.back().second + 1, static_cast<int>(B.size()) - 2);
        if (i <= chords.back().first || j <= chords.back().second) break;
        // A chord along an edge the mesh already has would make that edge twice.
        if (sm.halfedge(fv[static_cast<std::size_t>(i)], bv[static_cast<std::size_t>(j)]) != PedestalSurface::null_halfedge()) {
            continue;
        }
        chords.emplace_back(i, j);
    }
    chords.emplace_back(static_cast<int>(F.size()) - 1, static_cast<int>(B.size()) - 1);

    for (std::size_t k = 0; k + 1 < chords.size(); ++k) {
        const auto [i0, j0] = chords[k];
        const auto [i1, j1] = chords[k + 1];
        // In border order: F from i0 to i1, across to B[j1], B back down to B[j0].
        std::vector<int> piece;
        for (int i = i0; i <= i1; ++i) piece.push_back(F[static_cast<std::size_t>(i)]);
        for (int j = j1; j >= j0; --j) {
            const int b = B[static_cast<std::size_t>(j)];
            if (b != piece.back() && b != piece.front()) piece.push_back(b);
        }
        std::vector<PedestalPoint> points, thirds;
        for (std::size_t e = 0; e < piece.size(); ++e) {
            const int from = piece[e], to = piece[(e + 1) % piece.size()];
            points.push_back(border.points[static_cast<std::size_t>(from)]);
            // Along the border the face beyond is the mesh's; across a chord, the
            // neighbouring piece's next border point stands in for it.
            if ((from + 1) % n == to) {
                thirds.push_back(border.thirds[static_cast<std::size_t>(from)]);
            } else {
                thirds.push_back(border.points[static_cast<std::size_t>((to + n - 1) % n)]);
            }
        }
        std::vector<CGAL::Triple<int, int, int>> found;
        PMP::triangulate_hole_polyline(points, thirds, std::back_inserter(found), HoleParameters(true));
        if (found.empty()) return false;
        for (const auto& t : found) {
            triangles.push_back({border.vertices[static_cast<std::size_t>(piece[static_cast<std::size_t>(t.first)])],
                                 border.vertices[static_cast<std::size_t>(piece[static_cast<std::size_t>(t.second)])],
                                 border.vertices[static_cast<std::size_t>(piece[static_cast<std::size_t>(t.third)])]});
        }
    }
    return true;
}

}  // namespace

bool CloseHoleInPieces(PedestalMesh& mesh, int halfedge, const std::function<bool(int)>& onSide, std::vector<int>& faces)
{
    PedestalSurface& sm = mesh.Get().mesh;
    if (!onSide || !IsBorderHalfedge(sm, halfedge)) return false;
    const HoleBorder border = BorderOf(sm, Halfedge(static_cast<PedestalSurface::size_type>(halfedge)));
    std::vector<std::array<Vertex, 3>> triangles;
    if (!TriangulateInSections(sm, border, onSide, triangles) || triangles.empty()) return false;
    // The pieces' triangles turn one way; the hole's faces must turn as its border.
    const auto& first = triangles.front();
    const Face tried = sm.add_face(first[0], first[1], first[2]);
    const bool reversed = tried == PedestalSurface::null_face();
    if (!reversed) faces.push_back(static_cast<int>(tried));
    for (std::size_t i = reversed ? 0 : 1; i < triangles.size(); ++i) {
        const auto& t = triangles[i];
        const Face f = reversed ? sm.add_face(t[2], t[1], t[0]) : sm.add_face(t[0], t[1], t[2]);
        if (f == PedestalSurface::null_face()) return false;
        faces.push_back(static_cast<int>(f));
    }
    return true;
}

bool TriangulateAndRefine(PedestalMesh& mesh, int halfedge, std::vector<int>& faces, std::vector<int>& refined,
                          const std::function<bool(int)>& onSide)
{
    PedestalSurface& sm = mesh.Get().mesh;
    if (!IsBorderHalfedge(sm, halfedge) || !CGAL::is_triangle_mesh(sm)) return false;
    const Halfedge h(static_cast<PedestalSurface::size_type>(halfedge));
    const HoleBorder border = BorderOf(sm, h);
    const auto n = static_cast<int>(border.vertices.size());

    std::vector<Face> patch;
    PMP::triangulate_hole(sm, h, std::back_inserter(patch), HoleParameters(false));
    if (patch.empty() && n <= kCubicHoleLimit) {
        PMP::triangulate_hole(sm, h, std::back_inserter(patch), HoleParameters(true));
    } else if (patch.empty() && onSide) {
        std::vector<int> pieces;
        const bool closed = CloseHoleInPieces(mesh, halfedge, onSide, pieces);
        if (!closed) {
            faces.insert(faces.end(), pieces.begin(), pieces.end());
            return false;  // a hole half closed is no surface to build on
        }
        PWLogger()->debug("hole of {} border vertices closed in pieces", n);
        for (int f : pieces) patch.emplace_back(static_cast<PedestalSurface::size_type>(f));
    }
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
