/*
 * Compares two meshes by signed distance and turns the distances into display values per vertex.
 * Compute checks both records, tries the cache, and on a miss runs ComputeForMesh once per mesh
 * with the roles swapped, the second run on its own thread. Each run goes from
 * ComputeSignedDistances (two DistanceWorker ranges, converted by RawValue) to ComputePressureMap,
 * which smooths with CollectNeighbourValues, applies Band and hands the kept vertices to the
 * record. The process-wide cache is touched only under its mutex, and stores a result only when
 * both runs gave entries.
 */
#include "engine/finishing/occlusion/PressureMap.h"

#include <vtkCellData.h>
#include <vtkCellLocator.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkGenericCell.h>
#include <vtkIdList.h>
#include <vtkKdTreePointLocator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataNormals.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include "engine/core/mesh/KxPointValueHandOver.h"
#include "engine/core/util/Log.h"
#include "engine/finishing/occlusion/MeshRecord.h"

namespace quarra {
namespace {

constexpr const char* kScope = "quarra::PressureMap::Compute";

// The result of the last successful computation. The key is the two triangle counts
// and a hash of both meshes' vertex and corner arrays: the same counts alone would hand
// out a stale map when a jaw has been moved.
struct Cache {
  std::mutex mutex;
  bool valid = false;
  std::int64_t secondTriangles = 0, firstTriangles = 0;
  std::uint64_t hash = 0;
  std::vector<std::int32_t> firstIndices, secondIndices;
  std::vector<float> firstValues, secondValues;
};

Cache& TheCache() {
  static Cache* cache = new Cache;  // outlives every static destructor
  return *cache;
}

// Raised before the work starts, so a computation that ends in false counts too.
std::atomic<std::uint64_t> computations{0};

std::uint64_t Mix(std::uint64_t h, std::uint64_t w) {
  h = (h ^ w) * 0x9E3779B97F4A7C15ull;
  // The multiplication carries changes only towards higher bits; folding the upper bits down lets
  // them reach the lower ones as well.
  return h ^ (h >> 31);
}

std::uint64_t HashBytes(std::uint64_t h, const void* data, std::size_t bytes) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  std::size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = Mix(h, w);
  }
  // The zero-padded tail alone would make the bytes {1} and {1, 0} hash alike; mixing in the
  // length tells them apart.
  std::uint64_t tail = 0;
  if (i < bytes) std::memcpy(&tail, p + i, bytes - i);
  return Mix(Mix(h, tail), bytes);
}

std::uint64_t HashMesh(std::uint64_t h, const KXMesh& m) {
  // Bits are hashed, not numbers: 0.0 and -0.0 count as different, which costs a fresh computation
  // at worst.
  h = HashBytes(h, m.vertices, 3 * static_cast<std::size_t>(m.vertex_count) * sizeof(float));
  return HashBytes(h, m.faces, 3 * static_cast<std::size_t>(m.face_count) * sizeof(int));
}

// Replaces what the record holds by a copy of the entries.
bool Fill(KXPointValue& record, const std::vector<std::int32_t>& indices, const std::vector<float>& values) {
  ReleaseHandedOutPointValues(record, PointValueOwner::kRecord);
  // Cleared before the hand-over, so that no pointer to a released array stays in the record.
  record.count = 0;
  record.indices = nullptr;
  record.values = nullptr;
  return HandOverPointValues(record, indices, values);
}

std::vector<std::int32_t> Indices(const KXPointValue& r) {
  return r.count > 0 ? std::vector<std::int32_t>(r.indices, r.indices + r.count) : std::vector<std::int32_t>{};
}
std::vector<float> Values(const KXPointValue& r) {
  return r.count > 0 ? std::vector<float>(r.values, r.values + r.count) : std::vector<float>{};
}

}  // namespace

// The limits apply to squared distances: a gap counts up to about 1.095 (the root of 1.2), a
// penetration up to about 1.414 (the root of 2).
double PressureMap::RawValue(double d2, bool outside) {
  double v;
  if (!outside) {
    if (d2 > kPenetrationLimit) return kUnmeasured;
    v = -std::sqrt(d2);
  } else {
    if (d2 > kGapLimit) return kUnmeasured;
    v = std::sqrt(d2);
  }
  // A gap below 0.1 maps into 0.075..0.1, and a shallow penetration up to 0.3 too.
  if (v < kCompressionThreshold) v = 0.25 * v + 0.075;
  // The two pieces join at 0.1, as 0.25 * 0.1 + 0.075 = 0.1. A penetration of 0.5 gives -0.05 and
  // one of 0.3 gives 0, so a result below 0 stands for a depth of more than 0.3.
  return v;
}

// Works in steps and is not monotonic: 0.6 gives 0.7 while 0.65 stays 0.65. Values outside the
// four ranges, negative ones included, pass unchanged. The cap acts from 0.25 on: 0.3 gives 0.5,
// not 0.55.
double PressureMap::Band(double g) {
  if (g > 0.02 && g <= 0.1) return g + 0.2;
  if (g > 0.1 && g <= 0.45) return std::min(g + 0.25, 0.5);
  if (g > 0.45 && g <= 0.6) return 0.7;
  if (g > 0.7 && g <= 0.8) return 0.9;
  return g;
}

std::uint64_t PressureMap::ComputationCount() { return computations.load(); }

void PressureMap::ClearCache() {
  Cache& c = TheCache();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.valid = false;
  c.firstIndices.clear();
  c.secondIndices.clear();
  c.firstValues.clear();
  c.secondValues.clear();
}

vtkSmartPointer<vtkPolyData> PressureMap::ToPolyData(const KXMesh& mesh) { return MeshRecordToPolyData(mesh); }

bool PressureMap::Compute(const KXMesh* first, const KXMesh* second, KXPointValue* firstResult,
                          KXPointValue* secondResult) {
  if (!firstResult || !secondResult) {
    QLOG_ERROR_IN(kScope, "no result record");
    return false;
  }
  if (!IsReadableMeshRecord(first, kScope) || !IsReadableMeshRecord(second, kScope)) return false;
  const std::int64_t tA = first->face_count, tB = second->face_count;
  if (tA == 0 || tB == 0) return false;

  Cache& cache = TheCache();
  // The second hash continues from the first, so the key also depends on which mesh comes first.
  const std::uint64_t hash = HashMesh(HashMesh(0x51ED270B27A1E6ull, *first), *second);
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.valid && cache.secondTriangles == tB && cache.firstTriangles == tA && cache.hash == hash) {
      return Fill(*firstResult, cache.firstIndices, cache.firstValues) &&
             Fill(*secondResult, cache.secondIndices, cache.secondValues);
    }
  }
  if (first->vertex_count == 0 || second->vertex_count == 0) return false;

  ++computations;
  vtkSmartPointer<vtkPolyData> a = ToPolyData(*first);
  vtkSmartPointer<vtkPolyData> b = ToPolyData(*second);
  // The second thread works on deep copies made before it starts, so the two runs share no data
  // set.
  auto aCopy = vtkSmartPointer<vtkPolyData>::New();
  auto bCopy = vtkSmartPointer<vtkPolyData>::New();
  aCopy->DeepCopy(a);
  bCopy->DeepCopy(b);
  bool okFirst = false, okSecond = false;
  std::thread secondThread([&] { okSecond = ComputeForMesh(bCopy, aCopy, secondResult); });
  okFirst = ComputeForMesh(a, b, firstResult);
  secondThread.join();
  if (!okFirst || !okSecond) return false;

  // When either mesh has nothing to report, the call fails although both records have been
  // refilled, and the cache keeps its earlier result.
  if (firstResult->count <= 0 || secondResult->count <= 0) return false;
  // The lock is not held while computing, so two callers that miss at the same time both compute,
  // and the later one's result stays.
  std::lock_guard<std::mutex> lock(cache.mutex);
  cache.valid = true;
  cache.secondTriangles = tB;
  cache.firstTriangles = tA;
  cache.hash = hash;
  cache.firstIndices = Indices(*firstResult);
  cache.firstValues = Values(*firstResult);
  cache.secondIndices = Indices(*secondResult);
  cache.secondValues = Values(*secondResult);
  return true;
}

// Also runs as the body of Compute's second thread, where an escaping exception would end the
// process; a std::exception therefore becomes a logged false.
bool PressureMap::ComputeForMesh(vtkPolyData* measured, vtkPolyData* other, KXPointValue* result) {
  try {
    auto raw = vtkSmartPointer<vtkDoubleArray>::New();
    ComputeSignedDistances(measured, other, raw);
    if (raw->GetNumberOfTuples() != measured->GetNumberOfPoints()) return false;
    return ComputePressureMap(measured, raw->GetPointer(0), result);
  } catch (const std::exception& e) {
    QLOG_ERROR_IN("quarra::PressureMap::ComputeForMesh", e.what());
    return false;
  }
}

void PressureMap::ComputeSignedDistances(vtkPolyData* measured, vtkPolyData* other, vtkDoubleArray* out) {
  auto normals = vtkSmartPointer<vtkPolyDataNormals>::New();
  normals->SetInputData(other);
  normals->ComputeCellNormalsOn();
  normals->Update();
  vtkPolyData* withNormals = normals->GetOutput();
  auto copy = vtkSmartPointer<vtkPolyData>::New();
  copy->DeepCopy(withNormals);

  // One locator per distance thread: the locators' searches are not safe to share.
  auto locatorA = vtkSmartPointer<vtkCellLocator>::New();
  // The cell ids found by a search index the normals of the locator's own data set, so the locator
  // is built on the filter's output and not on `other`.
  locatorA->SetDataSet(withNormals);
  locatorA->BuildLocator();
  auto locatorB = vtkSmartPointer<vtkCellLocator>::New();
  locatorB->SetDataSet(copy);
  locatorB->BuildLocator();

  const vtkIdType n = measured->GetNumberOfPoints();
  auto raw = vtkSmartPointer<vtkDoubleArray>::New();
  raw->SetNumberOfComponents(1);
  raw->SetNumberOfTuples(n);
  // The workers write measured vertices only; the rest keep this value.
  raw->Fill(kUnmeasured);
  double* values = raw->GetPointer(0);
  // The ranges do not overlap, so both threads write into one buffer without a lock. For 30
  // vertices they are 0..14 and 15..29. A skip after a miss does not carry over into the upper
  // range, so moving the split can change which vertices are measured.
  const std::int64_t half = n / 2;
  std::exception_ptr failure;
  std::thread upper([&] {
    try {
      DistanceWorker(locatorB, half, n, measured, values);
    } catch (...) {
      // Kept here and thrown again after the join, since an exception cannot leave a thread by
      // itself.
      failure = std::current_exception();
    }
  });
  DistanceWorker(locatorA, 0, half, measured, values);
  upper.join();
  if (failure) std::rethrow_exception(failure);
  raw->SetName("OcclusalMap");
  out->DeepCopy(raw);
  out->SetName("OcclusalMap");
}

void PressureMap::DistanceWorker(vtkCellLocator* locator, std::int64_t first, std::int64_t end,
                                 vtkPolyData* measured, double* raw) {
  vtkPolyData* other = vtkPolyData::SafeDownCast(locator->GetDataSet());
  vtkDataArray* cellNormals = other ? other->GetCellData()->GetNormals() : nullptr;
  // Without cell normals the side cannot be told, and the whole range stays unmeasured.
  if (!cellNormals || cellNormals->GetNumberOfTuples() == 0) return;
  vtkPoints* points = measured->GetPoints();
  auto cell = vtkSmartPointer<vtkGenericCell>::New();
  for (std::int64_t i = first; i < end; ++i) {
    double x[3], c[3], nc[3], d2 = 0.0;
    vtkIdType cellId = -1;
    int subId = 0;
    points->GetPoint(i, x);
    if (!locator->FindClosestPointWithinRadius(x, kSearchRadius, c, cell, cellId, subId, d2) || cellId < 0) {
      // Far from the other jaw: its neighbours in the vertex order are most likely far
      // too, so they are not searched.
      i += kSkipAfterMiss;
      // With the loop's own ++i a miss at vertex 0 resumes at 11.
      continue;
    }
    cellNormals->GetTuple(cellId, nc);
    const double dot = nc[0] * (x[0] - c[0]) + nc[1] * (x[1] - c[1]) + nc[2] * (x[2] - c[2]);
    // A vertex exactly on the surface has dot 0 and counts as outside: d2 = 0 gives 0.075.
    raw[i] = RawValue(d2, dot >= 0.0);
  }
}

std::vector<std::pair<double, double>> PressureMap::CollectNeighbourValues(
    const double p[3], double radius, vtkPolyData* measured, vtkKdTreePointLocator* locator,
    const double* raw) {
  std::vector<std::pair<double, double>> out;
  const vtkIdType k = locator->FindClosestPoint(p);
  auto ids = vtkSmartPointer<vtkIdList>::New();
  locator->FindPointsWithinRadius(radius, p, ids);
  vtkPoints* points = measured->GetPoints();
  for (vtkIdType n = 0; n < ids->GetNumberOfIds(); ++n) {
    const vtkIdType j = ids->GetId(n);
    if (j == k) continue;
    const double v = raw[j];
    // Negative values stay out of the mean, but the 100 of an unmeasured point enters it: 0.5 with
    // such a point 0.3 away averages to about 39.
    if (v < 0.0) continue;
    double q[3];
    points->GetPoint(j, q);
    const double d2 = (q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) + (q[2] - p[2]) * (q[2] - p[2]);
    out.emplace_back(v, d2);
  }
  return out;
}

bool PressureMap::ComputePressureMap(vtkPolyData* measured, const double* raw, KXPointValue* result) {
  if (!result) {
    QLOG_ERROR_IN("quarra::PressureMap::ComputePressureMap", "array pointer is null !");
    return false;
  }
  auto locator = vtkSmartPointer<vtkKdTreePointLocator>::New();
  locator->SetDataSet(measured);
  locator->BuildLocator();
  std::vector<std::int32_t> indices;
  std::vector<float> values;
  indices.reserve(20000);
  values.reserve(20000);
  vtkPoints* points = measured->GetPoints();
  const vtkIdType n = measured->GetNumberOfPoints();
  for (vtkIdType i = 0; i < n; ++i) {
    const double v = raw[i];
    double value;
    if (v < 0.0) {
      value = v;
    } else if (v > 1.0) {
      // Drops gaps above 1 and, with their 100, the unmeasured vertices.
      continue;
    } else {
      double p[3];
      points->GetPoint(i, p);
      auto neighbours = CollectNeighbourValues(p, kSmoothingRadius, measured, locator, raw);
      if (neighbours.empty()) {
        value = v;
      } else {
        neighbours.emplace_back(v, 0.0);
        // The Gaussian's constant factor cancels in the weighted mean.
        double sw = 0.0, swv = 0.0;
        for (const auto& [vj, d2] : neighbours) {
          // The weight is 1 at the vertex itself and falls to exp(-2), about 0.135, at the
          // smoothing radius, where d2 is 0.4.
          const double w = std::exp(-kAlpha * d2);
          sw += w;
          swv += w * vj;
        }
        // The mean is scaled by the vertex's own value before banding: a uniform gap of 0.4 gives
        // 0.16 and then 0.41.
        value = Band(swv / sw * v);
      }
    }
    if (value > -kOutputBound && value < kOutputBound) {
      indices.push_back(static_cast<std::int32_t>(i));
      values.push_back(static_cast<float>(value));
    }
  }
  if (!Fill(*result, indices, values)) {
    QLOG_ERROR_IN("quarra::PressureMap::ComputePressureMap", "Memory allocation failed");
    return false;
  }
  return true;
}

}  // namespace quarra
