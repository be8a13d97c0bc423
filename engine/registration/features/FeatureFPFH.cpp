#include "engine/registration/features/FeatureFPFH.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/core/util/Log.h"
#include "engine/core/util/TaskPool.h"
#include "engine/registration/features/FeatureCloud.h"

namespace quarra {

namespace {

struct V3 {
  float x, y, z;
};
V3 operator-(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(const V3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(const V3& a, const V3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
V3 Position(const Point& p) { return {p.x, p.y, p.z}; }
V3 Normal(const Point& p) { return {p.nx, p.ny, p.nz}; }

// (f + 1) * 5.5 truncated toward zero into [0, 10]; a value that is not a number
// lands in bin 0 instead of converting out of range.
int Bin(float scaled) {
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 10.0f) return 10;
  return static_cast<int>(scaled);
}

// atan(r) for r in [0, 1] in double: above tan(pi/12) through
// atan(r) = pi/6 + atan((sqrt(3) r - 1) / (sqrt(3) + r)), which leaves |u| <= tan(pi/12)
// = 0.268, where the series to u^9 is within u^11 / 11 < 2e-8.
double AtanUnit(double r) {
  constexpr double kSqrt3 = 1.7320508075688772, kTanPi12 = 0.2679491924311227, kPi6 = 0.5235987755982988;
  // Selects rather than branches: which side of each test a pair falls on is random.
  const bool reduce = r > kTanPi12;
  const double u = (reduce ? kSqrt3 * r - 1.0 : r) / (reduce ? kSqrt3 + r : 1.0);
  const double u2 = u * u;
  return (reduce ? kPi6 : 0.0) + u * (1.0 + u2 * (-1.0 / 3 + u2 * (1.0 / 5 + u2 * (-1.0 / 7 + u2 * (1.0 / 9)))));
}

}  // namespace

int AngleBin(float y, float x) {
  // The estimate is within 1e-7 of the angle, and atan2f and the float scaling below
  // within a few 1e-6 on the scaled value: outside 1e-4 of a bin edge (1..10) both
  // land in the same bin. The sign of y, zero included, picks +pi or -pi as atan2f
  // does; values at an edge, both zero (0 / 0) or not finite take the float
  // expression itself.
  if (std::isfinite(x) && std::isfinite(y)) {
    constexpr double kPi = 3.141592653589793, kPi2 = 1.5707963267948966;
    const double ax = std::fabs(static_cast<double>(x)), ay = std::fabs(static_cast<double>(y));
    const bool steep = ay > ax;
    const double a = AtanUnit(std::min(ax, ay) / std::max(ax, ay));
    double angle = steep ? kPi2 - a : a;
    angle = x < 0.0f ? kPi - angle : angle;
    angle = std::copysign(angle, static_cast<double>(y));
    const double scaled = (angle * static_cast<double>(0.31830996f) + 1.0) * 5.5;
    const double edge = std::nearbyint(scaled);
    if (edge < 1.0 || edge > 10.0 || std::fabs(scaled - edge) > 1e-4)
      return scaled <= 0.0 ? 0 : scaled >= 10.0 ? 10 : static_cast<int>(scaled);
  }
  return Bin((std::atan2(y, x) * 0.31830996f + 1.0f) * 5.5f);
}

float FeatureFPFH::Distance(const FeatureFPFH& other) const {
  if (!histogram || !other.histogram) return 0.0f;
  float sum = 0.0f;
  for (int i = 0; i < kFpfhBins; ++i) {
    const float d = histogram[i] - other.histogram[i];
    sum += d * d;
  }
  return sum;
}

void FeatureFPFH::setHistogram(const float* values, const float* sums) {
  if (!histogram) {
    QLOG_ERROR("invalid histogram buffer");
    return;
  }
  std::memcpy(histogram, values, sizeof(float) * kFpfhBins);
  std::memcpy(histogramSums, sums, sizeof histogramSums);
  pending = false;
}

void FeatureFPFH::ComputeFeature(const std::vector<PointSpfh*>& neighbours) {
  if (!pending) return;
  if (!histogram) {
    QLOG_ERROR("invalid histogram buffer");
    return;
  }
  std::fill(histogram, histogram + kFpfhBins, 0.0f);
  const V3 p = Position(*this);
  for (const PointSpfh* e : neighbours) {
    const V3 d = Position(e->point) - p;
    const float distance = std::sqrt(Dot(d, d));
    const float weight = distance > 0.01f ? 0.01f / distance : 1.0f;
    for (int i = 0; i < kFpfhBins; ++i) histogram[i] += weight * e->spfh[i];
  }
  int first = 0;
  for (int k = 0; k < 3; ++k) {
    float* block = histogram + first;
    float total = 0.0f;
    for (int i = 0; i < kFpfhBlockLengths[k]; ++i) total += block[i];
    histogramSums[k] = total;
    if (static_cast<double>(total) > 1e-6) {
      const float inverse = 1.0f / total;
      for (int i = 0; i < kFpfhBlockLengths[k]; ++i) block[i] *= inverse;
    }
    first += kFpfhBlockLengths[k];
  }
  pending = false;
}

void ComputeSpfh(PointSpfh& entry, const PtCloud& cloud, float radius) {
  entry.spfh.fill(0.0f);
  OctreeQuery query;
  query.centre = entry.point;
  query.mode = 1;
  query.radius = radius;
  query.squaredRadius = radius * radius;
  if (!cloud.Search(query) || query.count <= 0) return;
  ComputeSpfh(entry, query.found.data(), std::min(query.count, kOctreeMaxFound));
}

void ComputeSpfh(PointSpfh& entry, const Point* const* neighbours, int count) {
  entry.spfh.fill(0.0f);
  if (count <= 0) return;
  const int m = std::min(count, kOctreeMaxFound);
  // Every neighbour adds the same increment to three bins, so their order does not
  // change a bin's sum.
  const float increment = 1.0f / static_cast<float>(m);
  const V3 pe = Position(entry.point), ne = Normal(entry.point);
  for (int j = 0; j < m; ++j) {
    const Point& q = *neighbours[j];
    const V3 d = Position(q) - pe;
    const float h = std::sqrt(Dot(d, d));
    if (static_cast<double>(h) < 1e-6) continue;  // the point itself: counted, adds nothing
    V3 s = d * (1.0f / h);
    const V3 nq = Normal(q);
    const float a = Dot(ne, s), b = Dot(nq, s);
    V3 u, t;
    float f3;
    if (std::fabs(a) > std::fabs(b)) {
      u = ne;
      t = nq;
      f3 = a;
    } else {
      u = nq;
      t = ne;
      s = s * -1.0f;
      f3 = -b;
    }
    const V3 v = Cross(u, s);
    const V3 w = Cross(u, v);
    const float f2 = Dot(v, t);
    const int i1 = AngleBin(Dot(w, t), Dot(u, t));
    const int i2 = Bin((f2 + 1.0f) * 5.5f);
    const int i3 = Bin((f3 + 1.0f) * 5.5f);
    entry.spfh[i1] += increment;
    entry.spfh[11 + i2] += increment;
    entry.spfh[22 + i3] += increment;
  }
}

}  // namespace quarra

namespace quarra {

namespace {

// The cloud's points by cubic cell of the search radius: a radius search for every
// distinct neighbour of the features is the bulk of the descriptor work, and the 27
// cells around a point answer it with the octree's own inclusion test.
class RadiusGrid {
 public:
  RadiusGrid(const PtCloud& cloud, float radius) : radius_(radius), squared_(radius * radius) {
    for (auto it = cloud.Begin(); !(it == cloud.End()); it.Next()) {
      const Point* p = it.Current();
      cells_[Key(Cell(p->x), Cell(p->y), Cell(p->z))].push_back(p);
    }
  }
  // The points within the radius of the centre (as the octree's radius search takes
  // them, in another order); false when there are more than the search keeps, whose
  // choice depends on the octree's order.
  bool Find(const Point& centre, std::vector<const Point*>& out) const {
    out.clear();
    const float c[3] = {centre.x, centre.y, centre.z};
    int lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
      // A thousandth of a cell of margin covers the rounding of the cell bounds.
      lo[a] = static_cast<int>(std::floor((c[a] - radius_) / radius_ - 1e-3f));
      hi[a] = static_cast<int>(std::floor((c[a] + radius_) / radius_ + 1e-3f));
    }
    for (int x = lo[0]; x <= hi[0]; ++x)
      for (int y = lo[1]; y <= hi[1]; ++y)
        for (int z = lo[2]; z <= hi[2]; ++z) {
          const auto cell = cells_.find(Key(x, y, z));
          if (cell == cells_.end()) continue;
          for (const Point* p : cell->second) {
            const float e[3] = {p->x - centre.x, p->y - centre.y, p->z - centre.z};
            const float e2 = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
            if (squared_ < e2) continue;
            if (out.size() >= static_cast<std::size_t>(kOctreeMaxFound)) return false;
            out.push_back(p);
          }
        }
    return true;
  }

 private:
  int Cell(float v) const { return static_cast<int>(std::floor(v / radius_)); }
  static std::uint64_t Key(int x, int y, int z) {
    auto u = [](int v) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(v) & 0x1fffff); };
    return u(x) | (u(y) << 21) | (u(z) << 42);
  }
  float radius_, squared_;
  std::unordered_map<std::uint64_t, std::vector<const Point*>> cells_;
};

}  // namespace

bool FeatureCloud::ComputeFeatures() {
  if (HasIndex()) return false;
  std::vector<FeatureFPFH*> all;
  GetFeatures(all);
  std::vector<FeatureFPFH*> work;
  work.reserve(all.size());
  for (FeatureFPFH* f : all)
    if (f->pending) work.push_back(f);
  const PtCloud& points = PointCloud();
  const float radius = GetParameters().featureRadius;
  const auto count = static_cast<std::int64_t>(work.size());

  // The features' own neighbourhoods keep the octree's order: the descriptor sums
  // follow it. Loops run on the task pool: their iterations are independent.
  std::vector<std::vector<Point*>> found(work.size());
  ForBlocks(count, 8, [&](std::int64_t begin, std::int64_t end) {
    OctreeQuery query;
    for (std::int64_t i = begin; i < end; ++i) {
      query.centre = *work[static_cast<std::size_t>(i)];
      query.mode = 1;
      query.radius = radius;
      query.squaredRadius = radius * radius;
      query.count = 0;
      if (points.Search(query))
        found[static_cast<std::size_t>(i)].assign(query.found.begin(),
                                                  query.found.begin() + std::min(query.count, kOctreeMaxFound));
    }
  });

  // One entry per distinct neighbouring point, however many features share it.
  std::unordered_map<const Point*, std::size_t> slots;
  std::vector<PointSpfh> entries;
  std::vector<std::vector<std::size_t>> lists(work.size());
  for (std::size_t i = 0; i < work.size(); ++i) {
    lists[i].reserve(found[i].size());
    for (Point* p : found[i]) {
      auto [it, added] = slots.try_emplace(p, entries.size());
      if (added) entries.push_back(PointSpfh{*p, {}});
      lists[i].push_back(it->second);
    }
  }
  std::vector<std::vector<PointSpfh*>> neighbours(work.size());
  for (std::size_t i = 0; i < work.size(); ++i) {
    neighbours[i].reserve(lists[i].size());
    for (std::size_t e : lists[i]) neighbours[i].push_back(&entries[e]);
  }

  const auto entryCount = static_cast<std::int64_t>(entries.size());
  const RadiusGrid grid(points, radius);
  ForBlocks(entryCount, 64, [&](std::int64_t begin, std::int64_t end) {
    std::vector<const Point*> near;
    near.reserve(static_cast<std::size_t>(kOctreeMaxFound));
    for (std::int64_t e = begin; e < end; ++e) {
      PointSpfh& entry = entries[static_cast<std::size_t>(e)];
      if (grid.Find(entry.point, near))
        ComputeSpfh(entry, near.data(), static_cast<int>(near.size()));
      else
        ComputeSpfh(entry, points, radius);
    }
  });

  ForBlocks(count, 8, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t i = begin; i < end; ++i)
      work[static_cast<std::size_t>(i)]->ComputeFeature(neighbours[static_cast<std::size_t>(i)]);
  });
  return true;
}

}  // namespace quarra
