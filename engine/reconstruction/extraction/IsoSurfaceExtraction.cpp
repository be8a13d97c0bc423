// The iso-surface of the solved implicit function on the adaptive octree.
//
// Every lattice point that is a corner of a leaf gets one value, from the deepest leaf
// that touches it, so cells of different depths agree on the sign at shared corners.
// An edge is resolved from the finest cells around it: where a cell around it has
// children, its two halves are resolved first; one crossing half hands its vertex up,
// two crossing halves become a vertex pair that the coarse cell's loop walks along the
// edge. A face whose neighbour across it has children takes the finer faces' segments.
// Each leaf then closes the segments of its six faces into loops, which EmitIsoPolygon
// writes. Vertices are keyed by their minimal edge, so every cell that reaches a
// crossing shares its vertex.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/reconstruction/extraction/CoredVectorMeshData.h"
#include "engine/reconstruction/extraction/EdgeRoot.h"
#include "engine/reconstruction/extraction/IsoPolygon.h"
#include "engine/reconstruction/extraction/IsoSurfaceExtraction.h"
#include "engine/reconstruction/extraction/MarchingSquares.h"
#include "engine/reconstruction/poisson/Console.h"
#include "engine/reconstruction/poisson/Octree.h"

namespace quarra::poisson {
namespace {

using Key = std::uint64_t;
constexpr Key kNoKey = ~Key{0};

Key Pack(std::uint64_t x, std::uint64_t y, std::uint64_t z) { return x | (y << 21) | (z << 42); }

struct CornerSample {
  double value = 0;
  std::array<double, 3> gradient{};
};

struct Segment {
  Key from, to;
};

// What one leaf gathers: its face segments, the vertex pairs of its edges and the
// crossings it reached, before the vertices get their numbers.
struct CellWork {
  std::vector<Segment> segments;
  std::vector<std::pair<Key, Key>> pairs;
  std::vector<std::pair<Key, IsoVertex>> vertices;
  bool failed = false;
  void Clear() {
    segments.clear();
    pairs.clear();
    vertices.clear();
    failed = false;
  }
};

class Extractor {
 public:
  Extractor(const Octree& octree, double isoValue, bool nonLinearFit)
      : octree_(octree), D_(octree.sNodes.depthLevels - 1), iso_(isoValue), nonLinear_(nonLinearFit) {}

  const OctNode* NodeAt(int d, const int o[3]) const {
    for (int a = 0; a < 3; ++a)
      if (o[a] < 0 || o[a] >= (1 << d)) return nullptr;
    const OctNode* n = &octree_.tree;
    for (int level = 1; level <= d; ++level) {
      if (!n->children) return nullptr;
      const int s = d - level;
      n = &n->children[((o[0] >> s) & 1) | (((o[1] >> s) & 1) << 1) | (((o[2] >> s) & 1) << 2)];
    }
    return n;
  }

  Key CornerKey(int d, const int p[3]) const {
    const int h = D_ - d;
    return Pack(static_cast<std::uint64_t>(p[0]) << h, static_cast<std::uint64_t>(p[1]) << h,
                static_cast<std::uint64_t>(p[2]) << h);
  }
  // The edge's midpoint in the lattice of twice the finest resolution: one key per
  // edge of each depth.
  Key EdgeKey(int d, int axis, const int lo[3]) const {
    const int h = D_ - d;
    std::uint64_t k[3];
    for (int a = 0; a < 3; ++a)
      k[a] = a == axis ? static_cast<std::uint64_t>(2 * lo[a] + 1) << h : static_cast<std::uint64_t>(lo[a]) << (h + 1);
    return Pack(k[0], k[1], k[2]);
  }

  // Corner values, deepest leaves first: a corner keeps the first value it gets.
  using CornerValue = std::function<std::array<double, 4>(NeighborCache&, OctNode*, int corner, const int point[3])>;
  void FillCorners(int team, const CornerValue& value) {
    const SortedNodeTable& t = octree_.sNodes;
    for (int d = D_; d >= std::max(octree_.minDepth, 0); --d) {
      std::vector<std::vector<std::pair<Key, CornerSample>>> perThread(static_cast<std::size_t>(team));
#pragma omp parallel num_threads(team)
      {
        NeighborCache cache(D_);
        auto& mine = perThread[static_cast<std::size_t>(omp_get_thread_num())];
#pragma omp for schedule(dynamic, 64)
        for (int i = t.DepthBegin(d); i < t.DepthEnd(d); ++i) {
          OctNode* n = t.nodes[static_cast<std::size_t>(i)];
          if (n->children) continue;
          for (int c = 0; c < 8; ++c) {
            int p[3];
            for (int a = 0; a < 3; ++a) p[a] = n->Offset(a) + ((c >> a) & 1);
            const Key key = CornerKey(d, p);
            if (corners_.count(key)) continue;
            const std::array<double, 4> v = value(cache, n, c, p);
            mine.push_back({key, CornerSample{v[0], {v[1], v[2], v[3]}}});
          }
        }
      }
      for (auto& list : perThread)
        for (auto& [key, sample] : list) corners_.try_emplace(key, sample);
    }
  }
  void EvaluateCorners(const std::vector<double>& solution, int team) {
    const std::vector<double> coarser = octree_.AccumulatedCoarserSolution(solution);
    std::vector<CornerValueTable> tables;
    octree_.fData.FillCornerValueTable(tables, 0, 0);
    FillCorners(team, [&](NeighborCache& cache, OctNode* n, int c, const int*) {
      return octree_.CornerValueAndGradient(cache, n, c, solution, coarser, tables, nullptr);
    });
  }
  void TakeCorners(const CornerFunction& function) {
    FillCorners(1, [&](NeighborCache&, OctNode* n, int, const int* p) { return function(n->Depth(), p); });
  }

  // Does some cell of depth d around the edge have children?
  bool Subdivided(int d, int axis, const int lo[3]) const {
    const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
    for (int i = -1; i <= 0; ++i)
      for (int j = -1; j <= 0; ++j) {
        int o[3] = {lo[0], lo[1], lo[2]};
        o[a1] += i;
        o[a2] += j;
        const OctNode* n = NodeAt(d, o);
        if (n && n->children) return true;
      }
    return false;
  }

  // The key of the one crossing the edge hands to its cells, or kNoKey; pairs of
  // crossings on its halves go to the cell's list.
  Key ResolveEdge(int d, int axis, const int lo[3], CellWork& work) const {
    if (d < D_ && Subdivided(d, axis, lo)) {
      int low[3], high[3];
      for (int a = 0; a < 3; ++a) low[a] = high[a] = 2 * lo[a];
      high[axis] += 1;
      const Key k0 = ResolveEdge(d + 1, axis, low, work), k1 = ResolveEdge(d + 1, axis, high, work);
      if (k0 != kNoKey && k1 != kNoKey) {
        work.pairs.push_back({k0, k1});
        work.pairs.push_back({k1, k0});
        return kNoKey;
      }
      return k0 != kNoKey ? k0 : k1;
    }
    int hi[3] = {lo[0], lo[1], lo[2]};
    hi[axis] += 1;
    const auto a = corners_.find(CornerKey(d, lo));
    const auto b = corners_.find(CornerKey(d, hi));
    if (a == corners_.end() || b == corners_.end()) {
      work.failed = true;
      return kNoKey;
    }
    const CornerSample& x0 = a->second;
    const CornerSample& x1 = b->second;
    if ((x0.value < iso_) == (x1.value < iso_)) return kNoKey;
    const Key key = EdgeKey(d, axis, lo);
    for (const auto& v : work.vertices)
      if (v.first == key) return key;
    const double width = 1.0 / static_cast<double>(1 << d);
    const double t = EdgeRootParameter(x0.value, x1.value, x0.gradient[static_cast<std::size_t>(axis)],
                                       x1.gradient[static_cast<std::size_t>(axis)], width, iso_, nonLinear_);
    IsoVertex vertex;
    for (int c = 0; c < 3; ++c) {
      const double unit = (lo[c] + (c == axis ? t : 0.0)) * width;
      vertex.point[static_cast<std::size_t>(c)] = octree_.center[static_cast<std::size_t>(c)] + octree_.scale * unit;
    }
    work.vertices.push_back({key, vertex});
    return key;
  }

  // Marching squares on one face of depth d: plane `plane` of `axis`, low corner (cu, cv)
  // on the in-plane axes (in x, y, z order). keep: the cell's orientation of the face.
  void FaceSegments(int d, int axis, int plane, int cu, int cv, bool keep, CellWork& work) const {
    const int u = axis == 0 ? 1 : 0, v = axis == 2 ? 1 : 2;
    double values[4];
    for (int c = 0; c < 4; ++c) {
      int p[3];
      p[axis] = plane;
      p[u] = cu + (c & 1);
      p[v] = cv + (c >> 1);
      const auto it = corners_.find(CornerKey(d, p));
      if (it == corners_.end()) {
        work.failed = true;
        return;
      }
      values[c] = it->second.value;
    }
    int segments[2][2];
    const int count = SquareSegments(SquareIndex(values, iso_), segments);
    if (count == 0) return;
    Key keys[4];
    for (int e = 0; e < 4; ++e) {
      // Edges 0 (v low) and 2 (v high) run along u; 1 (u high) and 3 (u low) along v.
      int lo[3];
      lo[axis] = plane;
      lo[u] = cu + (e == 1 ? 1 : 0);
      lo[v] = cv + (e == 2 ? 1 : 0);
      const int along = e % 2 == 0 ? u : v;
      // An edge without a crossing at this depth may still hold a vertex pair on its
      // halves, which the cell's loop walks: subdivided edges are resolved as well.
      const bool root = SquareEdgeHasRoot(SquareIndex(values, iso_), e);
      keys[e] = root || (d < D_ && Subdivided(d, along, lo)) ? ResolveEdge(d, along, lo, work) : kNoKey;
    }
    for (int s = 0; s < count; ++s) {
      const Key a = keys[segments[s][0]], b = keys[segments[s][1]];
      if (a == kNoKey || b == kNoKey) {
        ConsoleErr("[ERROR] Edge not set 1: {} / {}\n", plane, 1 << d);
        work.failed = true;
        return;
      }
      work.segments.push_back(keep ? Segment{a, b} : Segment{b, a});
    }
  }

  // The segments on the face (axis, side) of a cell of depth d at offsets o, seen from
  // the cell on the other side: the finer faces where the cell across has children.
  void GatherFace(int d, const int o[3], int axis, int side, bool keep, CellWork& work) const {
    int across[3] = {o[0], o[1], o[2]};
    across[axis] += side ? 1 : -1;
    const OctNode* n = NodeAt(d, across);
    if (n && n->children) {
      const int u = axis == 0 ? 1 : 0, v = axis == 2 ? 1 : 2;
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
          int child[3];
          child[axis] = 2 * o[axis] + (side ? 1 : 0);
          child[u] = 2 * o[u] + i;
          child[v] = 2 * o[v] + j;
          GatherFace(d + 1, child, axis, side, keep, work);
        }
      return;
    }
    const int u = axis == 0 ? 1 : 0, v = axis == 2 ? 1 : 2;
    FaceSegments(d, axis, o[axis] + side, o[u], o[v], keep, work);
  }

  // The closed loops of one leaf as key sequences; false when one cannot be closed.
  bool CloseLoops(const OctNode& node, CellWork& work, std::vector<std::vector<Key>>& loops) const {
    std::vector<Segment>& s = work.segments;
    const std::size_t budget = s.size() + work.pairs.size() + 4;
    while (!s.empty()) {
      const Segment first = s.back();
      s.pop_back();
      std::vector<Key> loop;
      Key k = first.to;
      std::size_t steps = 0;
      while (k != first.from) {
        if (++steps > budget) {
          ConsoleErr("[ERROR] Failed to close loop @ depth {} / {} ({}): {}\n", node.Depth(), D_, node.nodeNumber,
                     static_cast<long long>(k));
          return false;
        }
        auto it = std::find_if(s.begin(), s.end(), [k](const Segment& g) { return g.from == k; });
        loop.push_back(k);
        if (it != s.end()) {
          k = it->to;
          *it = s.back();
          s.pop_back();
          continue;
        }
        auto p = std::find_if(work.pairs.begin(), work.pairs.end(), [k](const auto& q) { return q.first == k; });
        if (p == work.pairs.end()) {
          ConsoleErr("[ERROR] Failed to close loop @ depth {} / {} ({}): {}\n", node.Depth(), D_, node.nodeNumber,
                     static_cast<long long>(k));
          return false;
        }
        k = p->second;
      }
      loop.push_back(first.from);
      loops.push_back(std::move(loop));
    }
    return true;
  }

  bool Run(CoredMeshData<IsoVertex>& store, bool addBarycentre, bool polygonOutput, int team) {
    const SortedNodeTable& t = octree_.sNodes;
    std::unordered_map<Key, int> numbers;
    std::mutex numbersLock;
    std::vector<std::vector<IsoPolygon>> polygons(static_cast<std::size_t>(team));
    std::atomic<bool> failed{false};
    const int begin = t.DepthBegin(std::max(octree_.minDepth, 0)), end = t.DepthEnd(D_);
#pragma omp parallel num_threads(team)
    {
      CellWork work;
      std::vector<std::vector<Key>> loops;
      auto& mine = polygons[static_cast<std::size_t>(omp_get_thread_num())];
#pragma omp for schedule(dynamic, 64)
      for (int i = begin; i < end; ++i) {
        const OctNode* n = t.nodes[static_cast<std::size_t>(i)];
        if (n->children || failed.load(std::memory_order_relaxed)) continue;
        work.Clear();
        int o[3];
        for (int a = 0; a < 3; ++a) o[a] = n->Offset(a);
        // One orientation for all loops of the cell: the face's in-plane axes turn
        // towards its outward normal on the right-handed pairs (y-z, x-y), away on x-z.
        for (int f = 0; f < 6; ++f) {
          const int axis = f / 2, side = f % 2;
          GatherFace(n->Depth(), o, axis, side, (side == 1) == (axis != 1), work);
        }
        // The pairs on the halves of the cell's own edges (its faces may have been
        // replaced by finer ones, whose edges are only the halves).
        for (int e = 0; e < 12 && n->Depth() < D_; ++e) {
          const int axis = e / 4, a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
          int lo[3] = {o[0], o[1], o[2]};
          lo[a1] += e & 1;
          lo[a2] += (e >> 1) & 1;
          if (Subdivided(n->Depth(), axis, lo)) ResolveEdge(n->Depth(), axis, lo, work);
        }
        if (work.failed) {
          failed = true;
          continue;
        }
        if (work.segments.empty()) continue;
        loops.clear();
        if (!CloseLoops(*n, work, loops)) {
          failed = true;
          continue;
        }
        std::unordered_map<Key, std::pair<int, IsoVertex>> local;
        {
          std::lock_guard<std::mutex> lock(numbersLock);
          for (const auto& [key, vertex] : work.vertices) {
            auto [it, added] = numbers.try_emplace(key, 0);
            if (added) {
              it->second = store.AppendVertex(vertex);
              ++vertexCount;
            }
            local.emplace(key, std::make_pair(it->second, vertex));
          }
        }
        for (const auto& loop : loops) {
          IsoPolygon polygon;
          for (Key k : loop) {
            const auto it = local.find(k);
            if (it == local.end()) {
              ConsoleErr("[ERROR] Couldn't find vertex in edge map\n");
              failed = true;
              break;
            }
            polygon.push_back({MarkedVertexIndex{it->second.first, false}, it->second.second});
          }
          mine.push_back(std::move(polygon));
        }
      }
    }
    if (failed) return false;
    // Every edge vertex has its number now; barycentres follow them.
    std::vector<const IsoPolygon*> all;
    for (const auto& list : polygons)
      for (const auto& p : list) all.push_back(&p);
#pragma omp parallel for num_threads(team) schedule(dynamic, 256)
    for (std::size_t i = 0; i < all.size(); ++i) EmitIsoPolygon(store, *all[i], polygonOutput, addBarycentre, vertexCount);
    return true;
  }

  int vertexCount = 0;

 private:
  const Octree& octree_;
  const int D_;
  const double iso_;
  const bool nonLinear_;
  std::unordered_map<Key, CornerSample> corners_;
};

}  // namespace

bool ExtractIsoSurfaceFromCorners(const Octree& octree, const CornerFunction& corners, double isoValue,
                                  CoredMeshData<PlyValueVertex<double>>& store, bool nonLinearFit, bool addBarycentre,
                                  bool polygonOutput) {
  Extractor extractor(octree, isoValue, nonLinearFit);
  extractor.TakeCorners(corners);
  return extractor.Run(store, addBarycentre, polygonOutput, std::max(octree.threads, 1));
}

bool Octree::ExtractIsoSurface(const std::vector<double>* densityWeights, const std::vector<double>& solution,
                               double isoValue, CoredMeshData<PlyValueVertex<double>>& store, bool nonLinearFit,
                               bool addBarycentre, bool polygonOutput) {
  // The vertex value (the sample depth) is not carried into the mesh: the density
  // weights are not read.
  (void)densityWeights;
  if (sNodes.depthLevels <= 0 || solution.size() < sNodes.nodes.size()) {
    ConsoleErr("[ERROR] Iso-surface extraction without a solved tree\n");
    return false;
  }
  const int team = std::max(threads, 1);
  Extractor extractor(*this, isoValue, nonLinearFit);
  extractor.EvaluateCorners(solution, team);
  return extractor.Run(store, addBarycentre, polygonOutput, team);
}

}  // namespace quarra::poisson
