/*
 * Finds where the surface passes through itself and reworks it in place until it no longer does,
 * or until the rounds run out. UntangleFolds starts each round with SelfIntersectingFaces, then
 * flips edges, restores earlier positions and averages vertices around the pairs found. Plain face
 * and vertex indices stay valid across rounds because no step adds or removes an element; a flip
 * only changes which vertices two triangles join.
 */
#include "pedestal/model/PedestalFolds.h"

#include <cmath>
#include <iterator>

#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/box_intersection_d.h>
#include <CGAL/boost/graph/Euler_operations.h>

#include "pedestal/model/PedestalMeshImpl.h"

namespace PMP = CGAL::Polygon_mesh_processing;

namespace {

using Face = PedestalSurface::Face_index;
using Vertex = PedestalSurface::Vertex_index;
using Halfedge = PedestalSurface::Halfedge_index;
using Kernel = PedestalKernel;

constexpr int kRounds = 8;
constexpr int kSteps = 4;
constexpr int kRings = 2;

}  // namespace

std::vector<std::pair<int, int>> SelfIntersectingFaces(const PedestalMesh& mesh, const std::vector<int>& changed)
{
    const PedestalSurface& sm = mesh.Get().mesh;
    // num_faces() counts removed slots as well, so a face index can be used directly as a position
    // here; number_of_faces() below counts live faces only.
    std::vector<char> isChanged(sm.num_faces(), 0);
    for (int f : changed) {
        if (f >= 0 && static_cast<std::size_t>(f) < sm.num_faces() && !sm.is_removed(Face(static_cast<PedestalSurface::size_type>(f)))) {
            isChanged[static_cast<std::size_t>(f)] = 1;
        }
    }
    using Box = CGAL::Box_intersection_d::Box_with_info_d<double, 3, Face>;
    std::vector<Box> changedBoxes, allBoxes;
    allBoxes.reserve(sm.number_of_faces());
    for (Face f : sm.faces()) {
        CGAL::Bbox_3 box;
        for (Vertex v : CGAL::vertices_around_face(sm.halfedge(f), sm)) box += sm.point(v).bbox();
        allBoxes.emplace_back(box, f);
        if (isChanged[f]) changedBoxes.emplace_back(box, f);
    }
    // Only the triangles whose boxes meet a changed triangle's box need the exact test.
    std::vector<char> inRange = isChanged;
    CGAL::box_intersection_d(changedBoxes.begin(), changedBoxes.end(), allBoxes.begin(), allBoxes.end(),
                             [&](const Box&, const Box& other) { inRange[other.info()] = 1; });
    std::vector<Face> range;
    for (Face f : sm.faces()) {
        if (inRange[f]) range.push_back(f);
    }
    std::vector<std::pair<Face, Face>> pairs;
    PMP::self_intersections(range, sm, std::back_inserter(pairs));
    std::vector<std::pair<int, int>> out;
    // The range may also hold unchanged triangles that meet each other; those pairs are dropped
    // here.
    for (const auto& [a, b] : pairs) {
        if (isChanged[a] || isChanged[b]) out.emplace_back(static_cast<int>(a), static_cast<int>(b));
    }
    return out;
}

namespace {

Kernel::Vector_3 Normal(const PedestalPoint& a, const PedestalPoint& b, const PedestalPoint& c)
{
    Kernel::Vector_3 n = CGAL::cross_product(b - a, c - a);
    const double length = std::sqrt(n.squared_length());
    // A triangle without area gives the zero vector rather than a division by zero, and
    // FlipIfFlatter tests for that.
    return length > 0 ? n / length : n;
}

// Flips the edge when its two triangles lie folded onto each other more
// than the two triangles of the other diagonal would.
bool FlipIfFlatter(PedestalSurface& sm, Halfedge h)
{
    const Halfedge o = sm.opposite(h);
    if (sm.is_border(h) || sm.is_border(o)) return false;
    // The shared edge runs from a to b; c is the far corner of the triangle on h, d that of the
    // one across. The flip replaces edge ab with cd.
    const Vertex a = sm.source(h), b = sm.target(h), c = sm.target(sm.next(h)), d = sm.target(sm.next(o));
    // If c and d are already joined, the flip would create that edge a second time.
    if (c == d || sm.halfedge(c, d) != PedestalSurface::null_halfedge()) return false;
    const PedestalPoint &pa = sm.point(a), &pb = sm.point(b), &pc = sm.point(c), &pd = sm.point(d);
    const Kernel::Vector_3 n1 = Normal(pa, pb, pc), n2 = Normal(pb, pa, pd);
    const Kernel::Vector_3 m1 = Normal(pa, pd, pc), m2 = Normal(pd, pb, pc);
    if (m1.squared_length() == 0 || m2.squared_length() == 0) return false;
    // The dot product is 1 for two triangles lying flat side by side and -1 for two folded fully
    // together. Going from -0.9 to 0.2 flips; 0.5 against 0.5 does not, and the small margin stops
    // rounding noise from flipping an edge back and forth.
    if (!(m1 * m2 > n1 * n2 + 1e-9)) return false;
    CGAL::Euler::flip_edge(h, sm);
    return true;
}

}  // namespace

// Flips and moves already made stay in the mesh when the result is false, so a caller that needs
// the old surface has to keep its own copy.
bool UntangleFolds(PedestalMesh& mesh, const std::vector<int>& movable, const std::vector<int>& patch,
                   const std::vector<std::array<double, 3>>& earlier)
{
    PedestalSurface& sm = mesh.Get().mesh;
    std::vector<char> canMove(sm.num_vertices(), 0), inPatch(sm.num_faces(), 0), restored(sm.num_vertices(), 0);
    std::vector<const std::array<double, 3>*> earlierOf(sm.num_vertices(), nullptr);
    for (std::size_t i = 0; i < movable.size(); ++i) {
        const int v = movable[i];
        if (!mesh.IsVertex(v)) continue;
        canMove[static_cast<std::size_t>(v)] = 1;
        // A list of a different length cannot be matched to the vertices and is ignored; the
        // vertices are then only averaged.
        if (earlier.size() == movable.size()) earlierOf[static_cast<std::size_t>(v)] = &earlier[i];
    }
    for (int f : patch) {
        if (f >= 0 && static_cast<std::size_t>(f) < sm.num_faces()) inPatch[static_cast<std::size_t>(f)] = 1;
    }
    // What may have changed: the patch and every triangle on a movable vertex.
    std::vector<int> changed = patch;
    // Patch faces are skipped since they are already listed. The list stays complete through all
    // rounds, because flips touch only patch triangles and moves only movable vertices.
    for (Face f : sm.faces()) {
        if (inPatch[f]) continue;
        for (Vertex v : CGAL::vertices_around_face(sm.halfedge(f), sm)) {
            if (canMove[v]) {
                changed.push_back(static_cast<int>(f));
                break;
            }
        }
    }
    for (int round = 0; round < kRounds; ++round) {
        const auto pairs = SelfIntersectingFaces(mesh, changed);
        if (pairs.empty()) return true;
        bool flipped = false;
        for (const auto& [fa, fb] : pairs) {
            for (int f : {fa, fb}) {
                if (!inPatch[static_cast<std::size_t>(f)]) continue;
                for (Halfedge h : CGAL::halfedges_around_face(sm.halfedge(Face(static_cast<PedestalSurface::size_type>(f))), sm)) {
                    const Halfedge o = sm.opposite(h);
                    // The border test comes first, as a border halfedge has no face to look up in
                    // `inPatch`.
                    if (!sm.is_border(o) && inPatch[sm.face(o)] && FlipIfFlatter(sm, h)) {
                        flipped = true;
                        // The flip has relinked the halfedges this loop walks, so it must stop
                        // here; each visit to a triangle flips at most one edge.
                        break;
                    }
                }
            }
        }
        // The movable corners of the meeting triangles, and their movable rings.
        std::vector<char> chosen(sm.num_vertices(), 0);
        std::vector<Vertex> front;
        for (const auto& [a, b] : pairs) {
            for (int f : {a, b}) {
                for (Vertex v : CGAL::vertices_around_face(sm.halfedge(Face(static_cast<PedestalSurface::size_type>(f))), sm)) {
                    if (canMove[v] && !chosen[v]) {
                        chosen[v] = 1;
                        front.push_back(v);
                    }
                }
            }
        }
        std::vector<Vertex> moving = front;
        // The area widens by one ring every second round: 2 rings in rounds 0 and 1, 3 in rounds 2
        // and 3, up to 5 in rounds 6 and 7.
        for (int ring = 0; ring < kRings + round / 2; ++ring) {
            std::vector<Vertex> next;
            for (Vertex v : front) {
                for (Vertex u : CGAL::vertices_around_target(sm.halfedge(v), sm)) {
                    if (canMove[u] && !chosen[u]) {
                        chosen[u] = 1;
                        next.push_back(u);
                    }
                }
            }
            moving.insert(moving.end(), next.begin(), next.end());
            front = std::move(next);
        }
        if (moving.empty() && !flipped) return false;  // the fold lies in what may not change
        // Each vertex goes back at most once, the first time it is chosen. Restoring it again
        // later would throw away the averaging of the rounds between.
        for (Vertex v : moving) {
            if (earlierOf[v] && !restored[v]) {
                const auto& p = *earlierOf[v];
                sm.point(v) = PedestalPoint(p[0], p[1], p[2]);
                restored[v] = 1;
            }
        }
        // New positions are gathered for all moving vertices before any is written, so the result
        // does not depend on their order. Neighbours that may not move still count in the mean and
        // hold the area in place.
        std::vector<PedestalPoint> next(moving.size());
        for (int step = 0; step < kSteps; ++step) {
            for (std::size_t i = 0; i < moving.size(); ++i) {
                double sum[3] = {0, 0, 0};
                int count = 0;
                for (Vertex u : CGAL::vertices_around_target(sm.halfedge(moving[i]), sm)) {
                    const PedestalPoint& p = sm.point(u);
                    sum[0] += p.x();
                    sum[1] += p.y();
                    sum[2] += p.z();
                    ++count;
                }
                next[i] = count > 0 ? PedestalPoint(sum[0] / count, sum[1] / count, sum[2] / count) : sm.point(moving[i]);
            }
            for (std::size_t i = 0; i < moving.size(); ++i) sm.point(moving[i]) = next[i];
        }
    }
    // The last round ends with moves that have not been tested yet.
    return SelfIntersectingFaces(mesh, changed).empty();
}
