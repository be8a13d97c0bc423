#include "pedestal/model/PedestalFolds.h"

#include <iterator>

#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/box_intersection_d.h>

#include "pedestal/model/PedestalMeshImpl.h"

namespace PMP = CGAL::Polygon_mesh_processing;

namespace {

using Face = PedestalSurface::Face_index;
using Vertex = PedestalSurface::Vertex_index;

constexpr int kRounds = 8;
constexpr int kSteps = 4;
constexpr int kRings = 2;

}  // namespace

std::vector<std::pair<int, int>> SelfIntersectingFaces(const PedestalMesh& mesh, const std::vector<int>& moved)
{
    const PedestalSurface& sm = mesh.Get().mesh;
    std::vector<char> isMoved(sm.num_vertices(), 0);
    for (int v : moved) {
        if (mesh.IsVertex(v)) isMoved[static_cast<std::size_t>(v)] = 1;
    }
    using Box = CGAL::Box_intersection_d::Box_with_info_d<double, 3, Face>;
    std::vector<Box> movedBoxes, allBoxes;
    std::vector<char> touches(sm.num_faces(), 0);
    allBoxes.reserve(sm.number_of_faces());
    for (Face f : sm.faces()) {
        CGAL::Bbox_3 box;
        bool anyMoved = false;
        for (Vertex v : CGAL::vertices_around_face(sm.halfedge(f), sm)) {
            box += sm.point(v).bbox();
            anyMoved = anyMoved || isMoved[v];
        }
        allBoxes.emplace_back(box, f);
        if (anyMoved) {
            movedBoxes.emplace_back(box, f);
            touches[f] = 1;
        }
    }
    // Only the triangles whose boxes meet a moved triangle's box need the exact test.
    std::vector<char> inRange = touches;
    CGAL::box_intersection_d(movedBoxes.begin(), movedBoxes.end(), allBoxes.begin(), allBoxes.end(),
                             [&](const Box&, const Box& other) { inRange[other.info()] = 1; });
    std::vector<Face> range;
    for (Face f : sm.faces()) {
        if (inRange[f]) range.push_back(f);
    }
    std::vector<std::pair<Face, Face>> pairs;
    PMP::self_intersections(range, sm, std::back_inserter(pairs));
    std::vector<std::pair<int, int>> out;
    for (const auto& [a, b] : pairs) {
        if (touches[a] || touches[b]) out.emplace_back(static_cast<int>(a), static_cast<int>(b));
    }
    return out;
}

bool UntangleFolds(PedestalMesh& mesh, const std::vector<int>& movable)
{
    PedestalSurface& sm = mesh.Get().mesh;
    std::vector<char> canMove(sm.num_vertices(), 0);
    for (int v : movable) {
        if (mesh.IsVertex(v)) canMove[static_cast<std::size_t>(v)] = 1;
    }
    for (int round = 0; round < kRounds; ++round) {
        const auto pairs = SelfIntersectingFaces(mesh, movable);
        if (pairs.empty()) return true;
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
        if (moving.empty()) return false;  // the fold lies in what may not move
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
    return SelfIntersectingFaces(mesh, movable).empty();
}
