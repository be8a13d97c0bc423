/*
 * Turns point weights into a running sum scaled to end at 1, then walks a random threshold up it
 * to draw points; the sampler holds the table by reference, so the table must outlive it.
 */
#include "engine/registration/icp/SamplerCdf.h"

#include <cmath>

namespace quarra {

void BuildSamplingTable(PtCloud& cloud, SamplingTable& table) {
  const std::vector<Point*>& points = cloud.GetPoints();
  table.clear();
  table.reserve(points.size());
  float total = 0.0f;
  for (Point* p : points) {
    const float w = std::isnan(p->weight) ? 0.0f : p->weight;
    total += w;
    table.emplace_back(total, p);
  }
  if (table.empty()) return;
  const float scale = total > 0.0f ? 1.0f / total : 1.0f;
  const auto n = static_cast<std::int64_t>(table.size());
  for (std::int64_t i = 0; i < n; ++i) table[i].first *= scale;
  table.back().first = 1.0f;
}

namespace internal {

void SamplerCdf::Sample(std::int32_t count, SampleList& out) {
  out.clear();
  if (table_.empty() || count <= 0) return;
  // Steps average 1 / count: for 100 samples each lies between 0 and 0.02.
  const float step = 2.0f * (1.0f / static_cast<float>(count));
  const std::size_t last = table_.size() - 1;
  float u = 0.0f, previous = 0.0f;
  std::size_t i = 0;
  for (;;) {
    // Pushes u past the current entry before the next draw, so a heavy point is returned once,
    // carrying its whole share.
    while (table_[i].first >= u) {
      state_ = state_ * 1664525u + 1013904223u;
      u += static_cast<float>(state_) * 2.3283064e-10f * step;
    }
    if (u >= 1.0f) return;
    // The last entry is 1, so u < 1 stops the sweep within the table.
    while (u > table_[i].first && i < last) {
      previous = table_[i].first;
      ++i;
    }
    out.emplace_back(table_[i].second, table_[i].first - previous);
    if (out.size() >= static_cast<std::size_t>(count)) return;
  }
}

}  // namespace internal
}  // namespace quarra
