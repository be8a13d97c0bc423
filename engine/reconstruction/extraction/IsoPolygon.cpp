/*
 * Writes one loop to the store as a single polygon, a triangle, a fan or a triangulation, tried in
 * that order. Faces go through the locked append, so several threads may emit loops into one
 * store. Barycentres are serialised by a lock of this code instead, so no other vertex append may
 * run at the same time.
 */
#include "engine/reconstruction/extraction/IsoPolygon.h"

#include <mutex>

#include "engine/reconstruction/extraction/PolygonTriangulator.h"

namespace quarra::poisson {
namespace {
// Keeps the vertex counter and the store's positions equal across threads.
std::mutex& BarycentreLock() {
  static std::mutex m;
  return m;
}
}  // namespace

int EmitIsoPolygon(CoredMeshData<IsoVertex>& store, const IsoPolygon& polygon, bool polygonOutput, bool addBarycentre,
                   int& vertexCount) {
  const int n = static_cast<int>(polygon.size());
  if (polygonOutput) {
    std::vector<MarkedVertexIndex> face;
    for (int i = n - 1; i >= 0; --i) face.push_back(polygon[static_cast<std::size_t>(i)].first);
    store.AppendMarkedFaceLocked(face);
    return 1;
  }
  // Gives 0, -1 or -2 for two, one or no vertices, so a caller summing the results must allow for
  // negatives.
  if (n < 3) return n - 2;
  if (n == 3) {
    store.AppendMarkedFaceLocked({polygon[2].first, polygon[1].first, polygon[0].first});
    return 1;
  }
  if (addBarycentre) {
    bool aligned = false;
    for (int i = 0; i < n && !aligned; ++i)
      for (int j = 0; j < i && !aligned; ++j) {
        // Loop neighbours are skipped, including the pair that wraps around: for n = 4 only the
        // pairs (2, 0) and (3, 1) are compared.
        if ((i + 1) % n == j || (j + 1) % n == i) continue;
        const auto& a = polygon[static_cast<std::size_t>(i)].second.point;
        const auto& b = polygon[static_cast<std::size_t>(j)].second.point;
        aligned = a[0] == b[0] || a[1] == b[1] || a[2] == b[2];
      }
    // A triangle edge between two such vertices would lie in an axis-aligned plane, which may be a
    // cell face. The fan joins vertices only to their neighbours and to the centre.
    if (aligned) {
      IsoVertex centre;
      for (const auto& [index, v] : polygon) {
        for (int a = 0; a < 3; ++a) centre.point[static_cast<std::size_t>(a)] += v.point[static_cast<std::size_t>(a)] / n;
        centre.value += v.value / n;
      }
      MarkedVertexIndex c;
      {
        // The plain append is enough here because this lock also covers the counter.
        std::lock_guard<std::mutex> lock(BarycentreLock());
        c = {store.AppendVertex(centre), false};
        ++vertexCount;
      }
      for (int j = 0; j < n; ++j)
        store.AppendMarkedFaceLocked({polygon[static_cast<std::size_t>(j)].first, c, polygon[static_cast<std::size_t>((j + 1) % n)].first});
      return n;
    }
  }
  std::vector<std::array<double, 3>> points;
  for (const auto& [index, v] : polygon) points.push_back(v.point);
  PolygonTriangulator triangulator;
  std::vector<std::array<int, 3>> triangles;
  triangulator.Triangulate(points, triangles);
  // The triangles index `points`, which has the loop's order, so the same numbers select the
  // references.
  for (const auto& t : triangles)
    store.AppendMarkedFaceLocked({polygon[static_cast<std::size_t>(t[2])].first, polygon[static_cast<std::size_t>(t[1])].first,
                                  polygon[static_cast<std::size_t>(t[0])].first});
  return n - 2;
}

}  // namespace quarra::poisson
