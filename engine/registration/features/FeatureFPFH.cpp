#include "engine/registration/features/FeatureFPFH.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "engine/core/util/Log.h"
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

}  // namespace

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
  const int m = std::min(query.count, kOctreeMaxFound);
  const float increment = 1.0f / static_cast<float>(m);
  const V3 pe = Position(entry.point), ne = Normal(entry.point);
  for (int j = 0; j < m; ++j) {
    const Point& q = *query.found[j];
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
    const float f1 = std::atan2(Dot(w, t), Dot(u, t));
    const float f2 = Dot(v, t);
    const int i1 = Bin((f1 * 0.31830996f + 1.0f) * 5.5f);
    const int i2 = Bin((f2 + 1.0f) * 5.5f);
    const int i3 = Bin((f3 + 1.0f) * 5.5f);
    entry.spfh[i1] += increment;
    entry.spfh[11 + i2] += increment;
    entry.spfh[22 + i3] += increment;
  }
}

}  // namespace quarra

namespace quarra {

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

  std::vector<std::vector<Point*>> found(work.size());
#pragma omp parallel for schedule(dynamic)
  for (std::int64_t i = 0; i < count; ++i) {
    OctreeQuery query;
    query.centre = *work[i];
    query.mode = 1;
    query.radius = radius;
    query.squaredRadius = radius * radius;
    if (points.Search(query))
      found[i].assign(query.found.begin(), query.found.begin() + std::min(query.count, kOctreeMaxFound));
  }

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
#pragma omp parallel for schedule(dynamic)
  for (std::int64_t e = 0; e < entryCount; ++e) ComputeSpfh(entries[e], points, radius);

#pragma omp parallel for schedule(dynamic)
  for (std::int64_t i = 0; i < count; ++i) work[i]->ComputeFeature(neighbours[i]);
  return true;
}

}  // namespace quarra
