/*
 * Keeps features with their descriptors beside the finer surface cloud they belong to, and finds
 * features with similar descriptors. An inserted point goes into both clouds; a new feature takes
 * a record from a pool and the next row of one contiguous descriptor table. BuildIndex makes a
 * FLANN tree from that table, and SearchFeatures finds nothing without it. The tree reflects the
 * table as it was when built, so descriptors have to be filled in first, and inserting a point or
 * growing the table drops the tree. Write and Read carry both clouds but not the tree.
 */
#include "engine/registration/features/FeatureCloud.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <flann/flann.hpp>

#include "engine/core/util/Log.h"
#include "engine/core/memory/MemoryPool.h"
#include "engine/registration/features/FeatureMatching.h"

namespace quarra {

namespace {

using DescriptorIndex = flann::KDTreeSingleIndex<flann::L2_Simple<float>>;
using FeaturePool = TMemoryStatusPool<FeatureFPFH, 512>;

constexpr char kPoolName[] = "features ";
constexpr std::int32_t kSectionVersion = 1;
// Size of the result arrays on the stack in SearchFeatures; a larger request is cut down to it.
constexpr int kMaxSearchNeighbours = 128;

PtCloudParameters CellParameters(float cellSize) {
  PtCloudParameters p;
  p.pointSpacing = cellSize;
  p.slot2 = 5;
  return p;
}

// Starts from a copy so that the other fields of the point survive. The normal is transformed as a
// direction, apart from the position.
Point Transformed(const Point& p, const Matrix4x4& m) {
  Point out = p;
  float v[3];
  m.TransformPoint(p.x, p.y, p.z, v);
  out.x = v[0], out.y = v[1], out.z = v[2];
  m.TransformDirection(p.nx, p.ny, p.nz, v);
  out.nx = v[0], out.ny = v[1], out.nz = v[2];
  return out;
}

// Writes the bytes as they lie in memory, so the type of the argument is part of the file format:
// widening a field at a call breaks files already written.
template <typename T>
bool WriteValue(const T& value, std::FILE* file) {
  return std::fwrite(&value, sizeof value, 1, file) == 1;
}
template <typename T>
bool ReadValue(T& value, std::FILE* file) {
  return std::fread(&value, sizeof value, 1, file) == 1;
}

// Version 1 is the current record, 0 the one with 12 unused bytes; anything else is
// logged for each record and read as version 0.
PointLayout RecordLayout(std::int32_t version) {
  if (version == 1) return PointLayout::V1;
  if (version != 0) QLOG_ERROR("Unexpected FeatureCloudVersion {}", version);
  return PointLayout::V0;
}

}  // namespace

// Owns the descriptor table, the records and the surface cloud. Row i of histograms belongs to
// features[i], and the histogram pointer of that record points into the row.
struct FeatureCloud::Pimpl {
  Pimpl(const FeatureCloudParameters& p, PoolHeap* h)
      : parameters(p), pointCloud(CellParameters(p.pointSpacing), h), featurePool(kPoolName, h), heap(h) {}
  ~Pimpl() {
    featurePool.Reset();
    ReleasePoolBlock(histograms);
    ReleasePoolBlock(features);
  }

  FeatureCloudParameters parameters;
  PtCloud pointCloud;
  FeaturePool featurePool;
  PoolHeap* heap = nullptr;
  // Number of rows allocated, not used; the number in use is GetPointCount(). Zero means there is
  // no usable table.
  std::int32_t capacity = 0;
  float* histograms = nullptr;
  FeatureFPFH** features = nullptr;
  std::unique_ptr<DescriptorIndex> index;
  std::int32_t exhaustiveLimit = 15;
};

// The base cloud holds the features at featureSpacing; the inner cloud holds the surface at
// pointSpacing.
FeatureCloud::FeatureCloud(const FeatureCloudParameters& parameters, PoolHeap* heap)
    : PtCloud(CellParameters(parameters.featureSpacing), heap),
      pimpl_(std::make_shared<Pimpl>(parameters, heap)) {
  Pimpl& d = *pimpl_;
  // A configured capacity below one row would leave nothing to double.
  const std::int32_t rows = std::max<std::int32_t>(parameters.featuresIni, 1);
  d.histograms = static_cast<float*>(
      AllocatePoolBlock(heap, sizeof(float) * kFpfhBins * static_cast<std::size_t>(rows), kPoolName));
  d.features = static_cast<FeatureFPFH**>(
      AllocatePoolBlock(heap, sizeof(FeatureFPFH*) * static_cast<std::size_t>(rows), kPoolName));
  if (d.histograms && d.features) {
    // Set only when both blocks exist, so a capacity above zero means both tables can be used.
    d.capacity = rows;
    std::memset(d.histograms, 0, sizeof(float) * kFpfhBins * static_cast<std::size_t>(rows));
    std::memset(d.features, 0, sizeof(FeatureFPFH*) * static_cast<std::size_t>(rows));
  } else {
    // Capacity 0: the first insertion tries to grow and fails cleanly.
    QLOG_ERROR("FeatureCloud: no memory for {} descriptor rows", rows);
  }
  d.exhaustiveLimit = ExhaustiveLimitFor(parameters.ransacIterations);
}

// Members are destroyed before the base class, and the records live in a pool inside pimpl_.
// Clearing here empties the base cloud while its records still exist.
FeatureCloud::~FeatureCloud() { Clear(); }

std::int32_t FeatureCloud::ExhaustiveLimit() const { return pimpl_->exhaustiveLimit; }
std::int32_t FeatureCloud::Capacity() const { return pimpl_->capacity; }
const PtCloud& FeatureCloud::PointCloud() const { return pimpl_->pointCloud; }
const FeatureCloudParameters& FeatureCloud::GetParameters() const { return pimpl_->parameters; }
bool FeatureCloud::HasIndex() const { return pimpl_->index != nullptr; }
void FeatureCloud::DiscardIndex() { pimpl_->index.reset(); }

// Doubles the table and moves the rows across. On failure it returns false and the old table stays
// as it was, though the index is already gone.
bool FeatureCloud::Grow() {
  Pimpl& d = *pimpl_;
  DiscardIndex();
  // INT_MAX / 2 is 1073741823; doubling anything larger would overflow the 32-bit count.
  if (d.capacity > INT_MAX / 2) {
    QLOG_ERROR("FeatureCloud: capacity {} cannot double", d.capacity);
    return false;
  }
  // With no table yet it tries the configured size again, at least one row; otherwise 1000 rows
  // become 2000.
  const std::int32_t grown = d.capacity > 0 ? d.capacity * 2 : std::max<std::int32_t>(d.parameters.featuresIni, 1);
  auto* histograms = static_cast<float*>(
      AllocatePoolBlock(d.heap, sizeof(float) * kFpfhBins * static_cast<std::size_t>(grown), kPoolName));
  auto* features = static_cast<FeatureFPFH**>(
      AllocatePoolBlock(d.heap, sizeof(FeatureFPFH*) * static_cast<std::size_t>(grown), kPoolName));
  // Both new blocks must be there before the old ones are given up. If only one was obtained, it
  // is released here.
  if (!histograms || !features) {
    ReleasePoolBlock(histograms);
    ReleasePoolBlock(features);
    QLOG_ERROR("FeatureCloud: no memory for {} descriptor rows", grown);
    return false;
  }
  if (d.capacity > 0) {
    std::memcpy(histograms, d.histograms, sizeof(float) * kFpfhBins * static_cast<std::size_t>(d.capacity));
    std::memcpy(features, d.features, sizeof(FeatureFPFH*) * static_cast<std::size_t>(d.capacity));
  }
  ReleasePoolBlock(d.histograms);
  ReleasePoolBlock(d.features);
  d.histograms = histograms;
  d.features = features;
  const std::int32_t n = std::min(d.capacity, GetPointCount());
  // The records still point into the released block, so each is set to its row in the new one:
  // record 5 to the offset 5 * kFpfhBins. This runs before the capacity changes, as only the old
  // rows hold records.
  for (std::int32_t i = 0; i < n; ++i) d.features[i]->histogram = d.histograms + static_cast<std::size_t>(i) * kFpfhBins;
  d.capacity = grown;
  return true;
}

// Takes a record from the pool and ties it to the given row. The caller must have made sure that
// the row lies within the capacity. When the pool is empty it logs the caller's text, sets failed
// and returns null.
Point* FeatureCloud::NewRecord(const Point& point, std::int32_t row, const char* shortage, bool& failed) {
  Pimpl& d = *pimpl_;
  FeatureFPFH* record = d.featurePool.Allocate();
  if (!record) {
    QLOG_ERROR("{}", shortage);
    failed = true;
    return nullptr;
  }
  *record = FeatureFPFH(point);
  // Has to follow the assignment above, which overwrites the whole record including this pointer.
  record->histogram = d.histograms + static_cast<std::size_t>(row) * kFpfhBins;
  d.features[row] = record;
  return record;
}

// Returns the feature that holds the point, or null if the table cannot grow or no record was
// made. The surface cloud has received the point by then in either case.
FeatureFPFH* FeatureCloud::Insert(const Point& point) {
  Pimpl& d = *pimpl_;
  d.pointCloud.Insert(point);
  // Room is made before it is known whether the point needs a new feature, because the callback
  // below writes straight into the row. With 100 features in 100 rows the table grows to 200
  // first.
  if (GetPointCount() >= d.capacity && !Grow()) return nullptr;
  DiscardIndex();
  const std::int32_t row = GetPointCount();
  bool created = false;
  bool noRecord = false;
  Point* held = InsertRecord(
      point, [&](const Point& copy) { return NewRecord(copy, row, "failed to allocate features in pool", noRecord); },
      created);
  // Valid because the records of this cloud come from NewRecord, which makes them as FeatureFPFH.
  return static_cast<FeatureFPFH*>(held);
}

// Merges the moved surface points of the other cloud, then its features. Only the point part of a
// feature is taken: its descriptor stays behind and has to be computed here.
void FeatureCloud::Insert(const FeatureCloud& other, const Matrix4x4& transform) {
  // The loops below insert while they walk the other cloud, which cannot work on one and the same
  // cloud.
  if (&other == this) {
    QLOG_ERROR("FeatureCloud::Insert: a cloud cannot be merged into itself");
    return;
  }
  Pimpl& d = *pimpl_;
  const PtCloud& points = other.pimpl_->pointCloud;
  for (auto it = points.Begin(); !(it == points.End()); it.Next())
    d.pointCloud.Insert(Transformed(*it.Current(), transform));
  // Without an index the other cloud gives its surface points only; with one, features still
  // pending are skipped.
  if (!other.HasIndex()) return;
  for (auto it = other.Begin(); !(it == other.End()); it.Next()) {
    const auto* feature = static_cast<const FeatureFPFH*>(it.Current());
    if (feature->pending) continue;
    const Point moved = Transformed(*feature, transform);
    if (GetPointCount() >= d.capacity && !Grow()) return;
    const std::int32_t row = GetPointCount();
    bool failed = false;
    bool created = false;
    Point* held = InsertRecord(
        moved, [&](const Point& copy) { return NewRecord(copy, row, "failed to allocate features in use", failed); },
        created);
    // A refused point (no root, no cell, no record) ends the merge.
    if (!held || failed) return;
  }
  DiscardIndex();
}

// The octree lets go of the records before the pool takes them back. The table keeps its capacity,
// so filling the cloud again needs no new rows until that is used up.
void FeatureCloud::Clear() {
  Pimpl& d = *pimpl_;
  PtCloud::Clear();
  DiscardIndex();
  d.pointCloud.Clear();
  d.featurePool.Reset();
  if (d.capacity > 0) {
    std::memset(d.histograms, 0, sizeof(float) * kFpfhBins * static_cast<std::size_t>(d.capacity));
    std::memset(d.features, 0, sizeof(FeatureFPFH*) * static_cast<std::size_t>(d.capacity));
  }
}

// Does nothing if an index exists or there are no features. If FLANN throws, the index stays null
// and searches return empty lists.
void FeatureCloud::BuildIndex() {
  Pimpl& d = *pimpl_;
  const std::int32_t n = GetPointCount();
  if (d.index || n == 0) return;
  try {
    // Covers only the rows in use. The last argument is the distance between rows in bytes, not in
    // floats.
    flann::Matrix<float> rows(d.histograms, static_cast<std::size_t>(n), kFpfhBins, sizeof(float) * kFpfhBins);
    auto index = std::make_unique<DescriptorIndex>(rows, flann::KDTreeSingleIndexParams(15, true));
    index->buildIndex();
    d.index = std::move(index);
  } catch (const std::exception& e) {
    QLOG_ERROR("FeatureCloud::BuildIndex: {}", e.what());
  }
}

// The pointers are borrowed: the pool keeps the records, and Clear() ends their life.
void FeatureCloud::GetFeatures(std::vector<FeatureFPFH*>& out) const {
  const Pimpl& d = *pimpl_;
  const std::int32_t n = GetPointCount();
  out.clear();
  out.reserve(static_cast<std::size_t>(n));
  // Records are never given back one by one, so the rows are the insertion order.
  out.assign(d.features, d.features + n);
}

// Gives up to k features nearest to the query's descriptor. The list is empty without an index,
// without a query descriptor or with k below 1. Distances are sums of squares with no root taken:
// differences of 3 and 4 in two bins give 25.
void FeatureCloud::SearchFeatures(const FeatureFPFH& query, const FeatureSearchParameters& search, int k,
                                  FeatureMatchList& out) const {
  out.clear();
  const Pimpl& d = *pimpl_;
  if (!d.index || !query.histogram) return;
  const int wanted = std::min(k, kMaxSearchNeighbours);
  if (wanted <= 0) return;
  std::array<float, kFpfhBins> values;
  // FLANN's matrix wants a pointer to non-const data, so the query is copied instead of casting
  // const away.
  std::memcpy(values.data(), query.histogram, sizeof values);
  std::array<std::size_t, kMaxSearchNeighbours> rows;
  std::array<float, kMaxSearchNeighbours> distances;
  flann::Matrix<float> q(values.data(), 1, kFpfhBins);
  flann::Matrix<std::size_t> indices(rows.data(), 1, static_cast<std::size_t>(wanted));
  flann::Matrix<float> dists(distances.data(), 1, static_cast<std::size_t>(wanted));
  flann::SearchParams params(search.checks, search.eps, search.sorted);
  params.max_neighbors = -1;
  params.use_heap = flann::FLANN_Undefined;
  params.cores = 1;
  params.matrices_in_gpu_ram = false;
  const int found = d.index->knnSearch(q, indices, dists, static_cast<std::size_t>(wanted), params);
  const auto n = static_cast<std::size_t>(GetPointCount());
  // Fewer neighbours than wanted may be found, and the entries after them are unset. A row number
  // leads straight to its record, as the tree was built over the rows in order.
  for (int i = 0; i < found && i < wanted; ++i)
    if (rows[i] < n) out.emplace_back(d.features[rows[i]], distances[i]);
}

// Order in the file: version, count, the features, a zero byte, the surface cloud, a zero byte.
// Read depends on exactly this order. A failed write returns false and leaves what was already
// written.
bool FeatureCloud::Write(std::FILE* file) const {
  if (!file) return false;
  bool ok = WriteValue(kSectionVersion, file) && WriteValue(GetPointCount(), file);
  for (auto it = Begin(); ok && !(it == End()); it.Next()) {
    const auto* f = static_cast<const FeatureFPFH*>(it.Current());
    // 1 means no descriptor follows; with 0 come the bins and then three sums.
    const std::uint8_t flag = f->pending || !f->histogram ? 1 : 0;
    ok = WritePoint(*f, file) && WriteValue(flag, file);
    if (ok && flag == 0)
      ok = std::fwrite(f->histogram, sizeof(float), kFpfhBins, file) == static_cast<std::size_t>(kFpfhBins) &&
           std::fwrite(f->histogramSums, sizeof(float), 3, file) == 3;
  }
  if (!ok) return false;
  const std::uint8_t zero = 0;
  if (!WriteValue(zero, file) || !pimpl_->pointCloud.Write(file)) return false;
  return WriteValue(zero, file);
}

// Adds the stored features to those already held but replaces the surface cloud. When it returns
// false, part of the data may already have been taken in.
bool FeatureCloud::Read(std::FILE* file) {
  if (!file) return false;
  std::int32_t version = 0;
  if (!ReadValue(version, file) || version > kSectionVersion) {
    QLOG_ERROR("The file is exported with newer feature cloud version {} than current version {}", version,
               kSectionVersion);
    return false;
  }
  std::int32_t count = 0;
  if (!ReadValue(count, file)) return false;
  bool ok = true;
  for (std::int32_t i = 0; ok && i < count; ++i) {
    const PointLayout layout = RecordLayout(version);
    FeatureFPFH record;
    ok = ReadPoint(record, file, layout);
    if (!ok || version < 0) continue;
    std::uint8_t flag = 1;
    float values[kFpfhBins];
    float sums[3];
    ok = ReadValue(flag, file);
    if (ok && flag == 0)
      ok = std::fread(values, sizeof(float), kFpfhBins, file) == static_cast<std::size_t>(kFpfhBins) &&
           std::fread(sums, sizeof(float), 3, file) == 3;
    if (!ok) break;
    // Rows are given out afresh by Insert, so the descriptor is copied into whatever row the
    // feature gets. If Insert returns null, the descriptor is dropped and reading goes on.
    FeatureFPFH* held = Insert(static_cast<const Point&>(record));
    if (flag == 0 && held) held->setHistogram(values, sums);
  }
  if (!ok) return false;
  std::uint8_t marker = 1;
  if (!ReadValue(marker, file) || marker != 0) return false;
  // Insert above has also put the features into the surface cloud. They are removed here so that
  // it holds just the stored points.
  pimpl_->pointCloud.Clear();
  if (!pimpl_->pointCloud.Read(file)) return false;
  // Set to a wrong value first, so an old zero cannot pass for the closing byte.
  marker = 1;
  return ReadValue(marker, file) && marker == 0;
}

}  // namespace quarra
