#pragma once
// The sparse key points of a frame or a view with one descriptor each, and an exact
// search index over the descriptors: the input of coarse registration.
//
// Two clouds in one object. The base PtCloud holds the features, at most one per
// `featureSpacing` cell; a private cloud with `pointSpacing` cells keeps every
// inserted point and supplies the neighbourhoods of the descriptors. The base is
// private: its records are FeatureFPFH blocks of the cloud's own, which the point
// cloud's Insert, Remove or depth carving would hand to the point pool's free list. Descriptor rows
// are rows of one contiguous array in insertion order, so the index reads them in
// place and a feature finds its row without a lookup.
//
// No lock: one thread at a time inserts, clears, reads or writes a cloud. Only the
// parallel loops inside ComputeFeatures (on the task pool) and Match (OpenMP) use
// several threads; Match's per-thread slots are indexed by the OpenMP thread number,
// so it must not be called at once from threads that OpenMP does not know.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/geometry/Matrix4x4.h"
#include "engine/core/config/ParameterRecords.h"
#include "engine/core/memory/PoolHeap.h"
#include "engine/core/cloud/PtCloud.h"
#include "engine/registration/features/FeatureFPFH.h"

namespace quarra {

// Exact search by default: unlimited checks, no approximation, sorted results.
struct FeatureSearchParameters {
  int checks = -1;
  float eps = 0.0f;
  bool sorted = true;
};

using FeatureMatchList = std::vector<std::pair<FeatureFPFH*, float>>;

class FeatureCloud : private PtCloud {
 public:
  struct Pimpl;

  // Arrays and pool blocks from `heap` (null: the library heap).
  explicit FeatureCloud(const FeatureCloudParameters& parameters, PoolHeap* heap = nullptr);
  ~FeatureCloud();
  FeatureCloud(const FeatureCloud&) = delete;
  FeatureCloud& operator=(const FeatureCloud&) = delete;

  // Adds a point: a new feature (pending) when its feature cell is empty, else the
  // feature already there, moved by the weighted merge. Null when nothing was kept.
  FeatureFPFH* Insert(const Point& point);
  // Merges `other` under `transform`: all its points, and when it is indexed its
  // computed features as new pending features.
  void Insert(const FeatureCloud& other, const Matrix4x4& transform);
  // Empties the cloud; the capacity stays.
  void Clear();
  // The number of features.
  using PtCloud::GetPointCount;

  void BuildIndex();
  bool HasIndex() const;
  const FeatureCloudParameters& GetParameters() const;
  // The features in insertion order.
  void GetFeatures(std::vector<FeatureFPFH*>& out) const;
  // Up to min(k, 128) nearest features by descriptor, nearest first, with squared
  // descriptor distances; empty without index.
  void SearchFeatures(const FeatureFPFH& query, const FeatureSearchParameters& search, int k,
                      FeatureMatchList& out) const;

  // The cloud's section of a cache file at the stream's position. Read adds to what
  // the cloud holds and leaves it without index.
  bool Write(std::FILE* file) const;
  bool Read(std::FILE* file);

  // Descriptors of every pending feature; false, doing nothing, when indexed.
  bool ComputeFeatures();
  // The rigid transform carrying this cloud's features onto `target`'s (both
  // described and indexed). `transform` and `score` are written only when a
  // candidate scored; the box, when both ends are given, spans the paired features.
  bool Match(const FeatureCloud& target, Matrix4x4& transform, float& score, float* boxMin,
             float* boxMax) const;

  // Pair counts up to this are searched exhaustively by Match.
  std::int32_t ExhaustiveLimit() const;
  std::int32_t Capacity() const;
  // Every inserted point, `pointSpacing` cells.
  const PtCloud& PointCloud() const;

 private:
  // Moves the arrays to twice the rows; false (nothing changed) when memory is short.
  bool Grow();
  void DiscardIndex();
  // A pool record for a new leaf at `row`; null (logging `shortage`) when the pool is dry.
  Point* NewRecord(const Point& point, std::int32_t row, const char* shortage, bool& failed);

  std::shared_ptr<Pimpl> pimpl_;
};

}  // namespace quarra
