/*
 * Relaxes chosen mesh vertices towards their neighbours on a private copy of the mesh. The live
 * vertices are first packed into compact arrays, neighbour lists are then built from the triangle
 * edges, and the smoothing steps run on those arrays. The mesh gets its new positions only at the
 * end. In between, all indices are positions in the live list, not mesh indices.
 */
#include "pedestal/model/SmoothBridgeVertices.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>

namespace {

constexpr int kSteps = 10;

using Vec3f = std::array<float, 3>;

// Gives both directions of an edge the same key by putting the smaller index in the high 32 bits:
// (5, 2) and (2, 5) both become 2 * 2^32 + 5.
std::uint64_t EdgeKey(int a, int b)
{
    if (a > b) std::swap(a, b);
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
}

void AddUnique(std::vector<int>& list, int v)
{
    // An inner edge is met once per triangle; without this check its far vertex would weigh more
    // than once in the mean.
    if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
}

}  // namespace

void SmoothBridgeVertices(PedestalMesh& mesh, const std::vector<int>& vertices)
{
    // A compact single-precision copy: local index <-> mesh vertex.
    const std::vector<int> live = mesh.Vertices();
    std::unordered_map<int, int> local;
    local.reserve(live.size());
    std::vector<Vec3f> points(live.size());
    for (std::size_t i = 0; i < live.size(); ++i) {
        local.emplace(live[i], static_cast<int>(i));
        const auto p = mesh.Point(live[i]);
        points[i] = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
    }
    std::vector<std::array<int, 3>> triangles;
    for (const auto& t : mesh.Triangles()) {
        // Every triangle corner must be among the live vertices, since at() throws for an unknown
        // index.
        triangles.push_back({local.at(t[0]), local.at(t[1]), local.at(t[2])});
    }

    std::vector<char> selected(live.size(), 0);
    for (int v : vertices) {
        const auto it = local.find(v);
        if (it != local.end()) selected[it->second] = 1;
    }

    // Neighbours of the selected vertices; an edge with one triangle is a border edge.
    std::unordered_map<std::uint64_t, int> edgeUse;
    for (const auto& t : triangles) {
        for (int e = 0; e < 3; ++e) ++edgeUse[EdgeKey(t[e], t[(e + 1) % 3])];
    }
    std::vector<std::vector<int>> ring(live.size()), borderRing(live.size());
    for (const auto& t : triangles) {
        for (int e = 0; e < 3; ++e) {
            const int a = t[e], b = t[(e + 1) % 3];
            // The use counts must be complete before this pass, or an inner edge could be taken
            // for a border.
            const bool border = edgeUse[EdgeKey(a, b)] == 1;
            for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, a}}) {
                // Only selected vertices need lists. Unselected ones still appear as neighbours
                // and act as fixed anchors.
                if (!selected[from]) continue;
                AddUnique(ring[from], to);
                if (border) AddUnique(borderRing[from], to);
            }
        }
    }

    std::vector<int> moving;
    for (std::size_t i = 0; i < live.size(); ++i) {
        // A selected vertex without triangles has no neighbours; leaving it out avoids dividing by
        // zero below.
        if (selected[i] && !ring[i].empty()) moving.push_back(static_cast<int>(i));
    }
    std::vector<Vec3f> next = points;
    for (int step = 0; step < kSteps && !moving.empty(); ++step) {
        for (int v : moving) {
            // With border neighbours at x = 0 and x = 2 and an inner one at x = 7, a border vertex
            // moves to x = 1, not 3.
            const std::vector<int>& around = borderRing[v].empty() ? ring[v] : borderRing[v];
            Vec3f sum{0.0f, 0.0f, 0.0f};
            for (int u : around) {
                for (int c = 0; c < 3; ++c) sum[c] += points[u][c];
            }
            const float n = static_cast<float>(around.size());
            next[v] = {sum[0] / n, sum[1] / n, sum[2] / n};
        }
        // Positions are replaced only after all means are known, so the order of the vertices does
        // not affect the result.
        for (int v : moving) points[v] = next[v];
    }

    for (std::size_t i = 0; i < live.size(); ++i) {
        mesh.SetPoint(live[i], {points[i][0], points[i][1], points[i][2]});
    }
}
