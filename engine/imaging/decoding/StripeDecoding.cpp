#include "engine/imaging/decoding/StripeDecoding.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "engine/imaging/decoding/EnforceStripeOrder.h"
#include "engine/core/util/TaskPool.h"

namespace quarra {
namespace {

// Medium codes may lie this far (code units) from where the neighbours put them:
// the distance between the first coarse and the first medium code, with a margin.
constexpr float kMediumTolerance = (16.0f - 4.0f) * 1.1f;
constexpr float kFineTolerance = (10.0f - 4.0f) * 0.85f;
// Share of the rows the near-row test covers, and its depth slope over them.
constexpr float kNearRowShare = 0.4f;
constexpr float kNearRowSlope = 3.0f;
constexpr float kRoiCountShare = 0.6375f;

// Which patterns may be seen beside a stripe of each label: c[k] counts the stripes of
// label k around it, itself included.
bool LabelHolds(int label, const int* c) {
  switch (label) {
    case 0: return c[1] == 0 && c[2] == 0 && c[4] == 0 && c[5] == 0 && c[0] > 0 && c[6] > 0;
    case 1: return c[0] == 0 && c[2] == 0 && c[3] == 0 && c[5] == 0 && c[1] > 0 && c[6] > 0;
    case 2: return c[0] == 0 && c[1] == 0 && c[3] == 0 && c[4] == 0 && c[2] > 0 && c[6] > 0;
    case 3: return c[0] == 0 && c[1] == 0 && c[2] == 0 && (c[4] > 0 || c[5] > 0);
    case 4: return c[0] == 0 && c[1] == 0 && c[2] == 0 && (c[3] > 0 || c[5] > 0);
    case 5: return c[0] == 0 && c[1] == 0 && c[2] == 0 && (c[3] > 0 || c[4] > 0);
    case 6: return true;
    default: return false;
  }
}

// Predicts the stripes of labels lo..hi from the map (which is only read), dropping
// codes outside the depth window.
void Predict(std::span<StripePeak> list, const DecodeContext& context, int lo, int hi, float x, float a, bool strict,
             bool needConfirmed) {
  const std::int64_t n = static_cast<std::int64_t>(list.size());
  ForBlocks(n, 256, [&](std::int64_t first, std::int64_t last) {
    for (std::int64_t i = first; i < last; ++i) {
      StripePeak& p = list[i];
      if (p.label < lo || p.label > hi || !p.valid || (needConfirmed && !p.confirmed)) continue;
      context.map.PredictCode(p, context.tables.Codes(p.label), x, a, strict);
      if (p.code >= 0.0f && !InDepthWindow(DecodedDepth(context.calibration, p.col, p.row, p.code))) p.code = -1.0f;
    }
  });
}

}  // namespace

float DecodedDepth(const CalibrationParameters& calibration, float col, int row, float code) {
  Point3f p;
  calibration.Triangulate(col, static_cast<float>(row), code, p);
  return p.z;
}

namespace {

// The label test over records sorted by row, column and label; a record's neighbours
// are sought within its row only.
void ValidateSorted(std::span<StripePeak> list, float radius, int threshold) {
  const std::size_t n = list.size();
  auto ratio = [](const StripePeak& p) { return p.strength / std::max(p.width, 1.0f); };
  for (std::size_t i = 0; i < n; ++i) {
    StripePeak& p = list[i];
    if (p.label < 0) continue;
    int counter[7] = {};
    if (p.label < 7) counter[p.label] = 1;
    const float own = ratio(p);
    auto count = [&](const StripePeak& q) {
      if (q.label < 0 || q.label > 6) return;
      // A much weaker stripe of another coarse or medium pattern is crosstalk.
      if (p.label != 6 && q.label != 6 && own > 4.0f * ratio(q)) return;
      ++counter[q.label];
    };
    for (std::size_t j = i; j-- > 0;) {
      const StripePeak& q = list[j];
      if (q.row != p.row || std::fabs(p.col - q.col) >= radius) break;
      count(q);
    }
    for (std::size_t j = i + 1; j < n; ++j) {
      const StripePeak& q = list[j];
      if (q.row != p.row || std::fabs(p.col - q.col) >= radius) break;
      count(q);
    }
    p.valid = LabelHolds(p.label, counter) ? 1 : 0;
    p.confirmed = (p.valid && p.strength > static_cast<float>(threshold)) ? 1 : 0;
  }
}

// Rows beyond this many take the plain sort.
constexpr int kMaxBucketRows = 1 << 16;

struct ValidationScratch {
  RowBuckets buckets;
  std::vector<StripePeak> sorted;
};

}  // namespace

void ValidateLabels(std::span<StripePeak> list, float radius, int threshold) {
  auto before = [](const StripePeak& a, const StripePeak& b) {
    if (a.row != b.row) return a.row < b.row;
    if (a.col != b.col) return a.col < b.col;
    return a.label < b.label;
  };
  // Records of one row are sorted and tested on their own, rows side by side on the
  // pool. That order is the one a sort of the whole list gives as long as no two
  // records share row, column and label (the detector never makes such a pair); lists
  // that have them, or rows below 0, columns that are no number or very many rows,
  // take the sort of the whole list, whose order among equal records is its own.
  int rows = 0;
  bool plain = false;
  for (const StripePeak& p : list) {
    plain |= p.row < 0 || p.row >= kMaxBucketRows || std::isnan(p.col);
    if (!plain) rows = std::max(rows, p.row + 1);
  }
  thread_local ValidationScratch calling;
  ValidationScratch& scratch = calling;  // the helpers use the calling thread's scratch
  if (!plain) {
    try {
      if (scratch.sorted.size() < list.size()) scratch.sorted.resize(list.size());
    } catch (const std::bad_alloc&) {
      plain = true;
    }
  }
  if (!plain && !scratch.buckets.Build(list, rows, [](const StripePeak&) { return true; })) plain = true;
  if (!plain) {
    std::atomic<bool> tie{false};
    StripePeak* sorted = scratch.sorted.data();
    const RowBuckets& buckets = scratch.buckets;
    ForBlocks(rows, 8, [&](std::int64_t first, std::int64_t last) {
      for (int row = static_cast<int>(first); row < static_cast<int>(last); ++row) {
        const std::span<const int> records = buckets.Row(row);
        if (records.empty()) continue;
        // Rows follow each other in the buckets, so a row's place there is its place
        // in the sorted list.
        StripePeak* begin = sorted + (records.data() - buckets.Row(0).data());
        for (std::size_t k = 0; k < records.size(); ++k) begin[k] = list[records[k]];
        const std::span<StripePeak> line(begin, records.size());
        std::sort(line.begin(), line.end(), before);
        for (std::size_t k = 1; k < line.size(); ++k)
          if (!before(line[k - 1], line[k])) tie.store(true, std::memory_order_relaxed);
        ValidateSorted(line, radius, threshold);
      }
    });
    if (!tie.load()) {
      std::copy_n(sorted, list.size(), list.begin());
      return;
    }
  }
  std::sort(list.begin(), list.end(), before);
  ValidateSorted(list, radius, threshold);
}

void DecodeCoarseAndMedium(std::span<StripePeak> listA, const DecodeContext& context) {
  // Up to four triangulations per coarse stripe: worth a pool run of its own.
  ForBlocks(static_cast<std::int64_t>(listA.size()), 512, [&](std::int64_t first, std::int64_t last) {
    for (std::int64_t i = first; i < last; ++i) {
      StripePeak& p = listA[i];
      if (p.label < 0 || p.label > 2 || !p.confirmed) continue;
      p.code = -1.0f;
      for (float code : context.tables.Codes(p.label)) {
        if (InDepthWindow(DecodedDepth(context.calibration, p.col, p.row, code))) {
          p.code = code;
          break;
        }
      }
    }
  });
  EnforceStripeOrder(listA, context.size);
  CheckNearRows(listA, context);
  PushToStripeMap(listA, 0, 2, context.map);

  Predict(listA, context, 3, 5, kMediumTolerance, 0.5f, false, true);
  EnforceStripeOrder(listA, context.size);
  CheckNearRows(listA, context);
  PushToStripeMap(listA, 3, 5, context.map);

  Predict(listA, context, 6, 6, kMediumTolerance * 0.5f, 0.5f, true, false);
  EnforceStripeOrder(listA, context.size);
  PushToStripeMap(listA, 6, 6, context.map);
}

void CheckNearRows(std::span<StripePeak> list, const DecodeContext& context) {
  const int c = static_cast<int>(static_cast<float>(240 / std::max(context.rowStep, 1)) * kNearRowShare);
  if (c <= 0) return;
  const float perRow = kNearRowSlope * (1.0f / static_cast<float>(c));
  for (StripePeak& p : list) {
    if (!(p.code > 0.0f) || p.row >= c) continue;
    const float z = DecodedDepth(context.calibration, p.col, p.row, p.code);
    if (z > static_cast<float>(p.row) * perRow + context.depthBias) {
      p.code = -1.0f;
      p.valid = 0;
    }
  }
}

void PushToStripeMap(std::span<const StripePeak> list, int lo, int hi, StripeMap& map) {
  for (const StripePeak& p : list) {
    if (p.label < lo || p.label > hi || !p.valid || !(p.code >= 0.0f)) continue;
    map.Put(p.row, FinePeriod(p.code), p.col, p.code);
  }
  map.FillGaps(0.02f);
}

int ApplyRoi(std::span<StripePeak> listB, const DecodeContext& context, std::array<int, 2> cameraResolution,
             std::array<int, 2> roi, int pointCloudLowerLimit) {
  const int cw = cameraResolution[0], ch = cameraResolution[1];
  const int rw = roi[0], rh = roi[1];
  const int F = ch / (std::max(context.rowStep, 1) * 2);
  // The ratios are real: integer ones would be 0 and empty the region.
  const int top = ch > 0 ? (F - static_cast<int>(static_cast<float>(rh) / static_cast<float>(ch) * F)) / 2 : 0;
  const int bottom = F - top;
  const int left = cw > 0 ? (cw - static_cast<int>(static_cast<float>(rw) / static_cast<float>(cw) * cw)) / 2 : 0;
  const int right = cw - left;
  for (StripePeak& p : listB) {
    if (!p.valid) continue;
    const float col = std::round(p.col);
    if (p.row < top || p.row >= bottom || col < static_cast<float>(left) || col >= static_cast<float>(right)) {
      p.code = -1.0f;
      p.valid = 0;
    }
  }
  return static_cast<int>(static_cast<float>(pointCloudLowerLimit) * kRoiCountShare);
}

int ApplyMask(const TImage<unsigned char, 2>& mask, std::span<StripePeak> listB, int rowStep,
              int pointCloudLowerLimit) {
  const int W = mask.GetDim(0), H = mask.GetDim(1);
  const unsigned char* pixels = mask.GetData();
  std::int64_t kept = 0, removed = 0;
  for (StripePeak& p : listB) {
    if (!p.valid) continue;
    const int row = p.row * rowStep;
    const int column = static_cast<int>(static_cast<float>(W - 1) - p.col + 0.5f);
    if (!pixels || row < 0 || row >= H || column < 0 || column >= W) {
      ++kept;
      continue;
    }
    if (pixels[static_cast<std::size_t>(row) * W + column] == 0) {
      p.code = -1.0f;
      p.valid = 0;
      ++removed;
    } else {
      ++kept;
    }
  }
  if (kept == 0) return pointCloudLowerLimit;
  return static_cast<int>(static_cast<std::int64_t>(pointCloudLowerLimit) * kept / (kept + removed));
}

void DecodeFine(std::span<StripePeak> listB, const DecodeContext& context, float minStrength, FineRowSink* sink) {
  auto decode = [&](StripePeak& p) {
    if (!p.valid) {
      p.code = -1.0f;
      return;
    }
    if (minStrength > p.strength) {
      p.valid = 0;
      return;
    }
    context.map.PredictCode(p, context.tables.Codes(p.label), kFineTolerance, 1.0f, false);
  };
  const int W = context.size[0], H = context.size[1];
  // Rows are independent from here on: one pool run predicts, orders and hands on
  // whole rows, instead of a run for the list and a serial order pass after it.
  thread_local RowBuckets calling;
  RowBuckets& buckets = calling;  // the helpers read the calling thread's buckets
  if (W > kMaxOrderWidth || !buckets.Build(listB, H, [](const StripePeak&) { return true; })) {
    for (StripePeak& p : listB) decode(p);
    EnforceRowOrder(listB, context.size);
    return;
  }
  for (StripePeak& p : listB)
    if (p.row < 0 || p.row >= H) decode(p);
  ForBlocks(H, 4, [&](std::int64_t first, std::int64_t last) {
    for (int row = static_cast<int>(first); row < static_cast<int>(last); ++row) {
      const std::span<const int> records = buckets.Row(row);
      for (const int i : records) decode(listB[i]);
      EnforceOrderOfRow(listB, records, W);
      if (sink) sink->TakeRow(listB, records);
    }
  });
}

}  // namespace quarra
