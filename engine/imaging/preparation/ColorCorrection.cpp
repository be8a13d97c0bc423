/*
 * Brightens a dark image by mapping its luminance onto a logarithmic scale fitted to that image.
 * Apply first runs Analyze, which fills the luminance plane and derives reach and key; from these
 * it builds a table that the row kernel uses to correct the pixels. Both passes share out rows
 * among pool tasks, and each task writes only to its own rows. CorrectBuffer takes raw bytes along
 * the same path by copying them into an image and back. The working members are overwritten by
 * each image analysed, so they describe the latest one.
 */
#include "engine/imaging/preparation/ColorCorrection.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <omp.h>

#include "engine/core/util/Log.h"
#include "engine/core/util/TaskPool.h"
#include "engine/imaging/preparation/ColorKernels.h"

namespace quarra {
namespace {

constexpr int kGrid = 4;

std::array<double, 2001> MakeLogTable() {
  std::array<double, 2001> t{};
  // Starts at 1 because log2(0) is minus infinity. The trip through text rounds to six digits:
  // entry 1500 becomes 0.584963.
  for (int i = 1; i <= 2000; ++i) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", std::log2(i / 1000.0));
    t[i] = std::strtod(text, nullptr);
  }
  t[0] = t[1];  // dark pixels count as 0.001
  return t;
}

}  // namespace

const std::array<double, 2001>& ColorCorrection::LogTable() {
  static const std::array<double, 2001> table = MakeLogTable();
  return table;
}

namespace {

// The log table entry of x.
inline int LogEntry(float x) { return int(std::min(std::max(1000.0f * x, 0.0f), 2000.0f)); }

}  // namespace

double ColorCorrection::LookupLog(float x) {
  static const double* const table = LogTable().data();
  return table[LogEntry(x)];
}

namespace {

// Rows per pool task: about four tasks per thread.
int RowsPerTask(int h) {
  // 480 rows on 8 threads give (480 + 31) / 32 = 15 rows per task. Small images get at least 4,
  // one full group of Analyze's row sums.
  const int threads = omp_get_max_threads();
  return std::max(4, (h + 4 * threads - 1) / (4 * threads));
}

}  // namespace

bool ColorCorrection::Analyze(const TImage<Rgb, 2>& image) {
  const int w = image.GetDim(0), h = image.GetDim(1);
  // A width of 10 gives blocks of 2 columns; columns 8 and 9 then belong to no block but still
  // count towards the key.
  const int bw = w / kGrid, bh = h / kGrid;
  if (!image.GetData() || bw == 0 || bh == 0) {
    QLOG_WARN("ColorCorrection::Analyze: {} x {} has no whole block, left unchanged", w, h);
    return false;
  }
  bool ok = luminance.Allocate({w, h}, {1.0f, 1.0f});
  try {
    blockRows.resize(std::size_t(h) * kGrid);
    logRows.resize(std::size_t(h));
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok) {
    QLOG_ERROR("ColorCorrection::Analyze: cannot allocate {} x {}", w, h);
    return false;
  }
  const Rgb* px = image.GetData();
  float* lum = luminance.GetData();
  const double* table = LogTable().data();
  const color_kernels::ColorKernels& kernels = color_kernels::BestKernels();
  // Per-row partial sums, added in row order afterwards, so the result does not
  // depend on how the rows were shared among threads. Each sum runs over its columns
  // in order.
  ForBlocks(h, RowsPerTask(h), [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t r = begin; r < end; ++r)
      kernels.luminanceRow(reinterpret_cast<const unsigned char*>(px + std::size_t(r) * w), lum + std::size_t(r) * w, w,
                           r + 1 < h);
    // The sums of kRows rows at a time, each in its own running total: the totals do
    // not wait for one another (a missing row repeats the last one, its sums unused).
    constexpr int kRows = 4;
    for (std::int64_t r = begin; r < end; r += kRows) {
      const float* l[kRows];
      // Clamping to end - 1, not h - 1, keeps the task away from rows that another task may still
      // be filling.
      for (int i = 0; i < kRows; ++i) l[i] = lum + std::size_t(std::min<std::int64_t>(r + i, end - 1)) * w;
      double blocks[kRows][kGrid] = {}, logs[kRows] = {};
      for (int c = 0; c < bw; ++c)
        for (int i = 0; i < kRows; ++i)
          for (int b = 0; b < kGrid; ++b) blocks[i][b] += l[i][b * bw + c];
      for (int c = 0; c < w; ++c)
        for (int i = 0; i < kRows; ++i) logs[i] += table[LogEntry(l[i][c])];
      for (int i = 0; i < kRows && r + i < end; ++i) {
        std::copy(blocks[i], blocks[i] + kGrid, blockRows.data() + std::size_t(r + i) * kGrid);
        logRows[r + i] = logs[i];
      }
    }
  });
  double sums[kGrid * kGrid] = {};
  double logSum = 0.0;
  for (int r = 0; r < h; ++r) {
    logSum += logRows[r];
    // Rows past the last whole block add to the log sum only: with h = 10, bh is 2 and row 8 would
    // index a fifth row of blocks, outside sums.
    if (r >= kGrid * bh) continue;
    for (int b = 0; b < kGrid; ++b) sums[(r / bh) * kGrid + b] += blockRows[std::size_t(r) * kGrid + b];
  }
  const float d = float(*std::max_element(sums, sums + kGrid * kGrid) / (double(bw) * bh));
  // For a brightest block mean of 0.5 the cubic gives about 0.575, which both limits leave alone.
  float s = 0.155559f + 0.196927f * d + 1.797457f * d * d - 1.026152f * d * d * d;
  if (s < 0.1f) s = 0.2f;
  if (s > 1.0f) s = 1.0f;
  reach = s;
  // Averaging logarithms gives the geometric mean: luminances 0.25 and 1 have logs -2 and 0, mean
  // -1, so the key is 0.5.
  key = float(std::pow(2.0, logSum / (double(w) * h)));
  return true;
}

void ColorCorrection::Apply(TImage<Rgb, 2>& image) { Apply(image, nullptr); }

void ColorCorrection::Apply(TImage<Rgb, 2>& image, const RowDone& done) {
  const int w = image.GetDim(0), h = image.GetDim(1);
  // Used when no correction is possible: the caller's row pass still sees each row once, here in
  // order on the calling thread.
  auto handOver = [&] {
    if (done && image.GetData())
      for (int r = 0; r < h; ++r) done(r, image.GetData() + std::size_t(r) * w);
  };
  if (!Analyze(image)) return handOver();
  if (!gain.Allocate({w, h}, {1.0f, 1.0f})) {
    QLOG_ERROR("ColorCorrection::Apply: cannot allocate {} x {}", w, h);
    return handOver();
  }
  // The mapping depends on the luminance only through its log table entry: one
  // division per entry instead of one per pixel.
  const double base = LookupLog(key), top = LookupLog(key + reach);
  const auto& table = LogTable();
  // Puts the key at 0 and key + reach at 1; darker entries go negative. With key 0.25 and reach
  // 0.75, base is -2 and top is 0, so a luminance of 0.5 maps to 0.5.
  for (std::size_t i = 0; i < mapped.size(); ++i) mapped[i] = float((table[i] - base) / (top - base));
  const float k = key;
  const float* map = mapped.data();
  const float* lum = luminance.GetData();
  float* g = gain.GetData();
  unsigned char* bytes = reinterpret_cast<unsigned char*>(image.GetData());
  const color_kernels::ColorKernels& kernels = color_kernels::BestKernels();
  ForBlocks(h, RowsPerTask(h), [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t r = begin; r < end; ++r) {
      kernels.correctRow(lum + std::size_t(r) * w, map, k, g + std::size_t(r) * w, bytes + std::size_t(r) * w * 3, w);
      if (done) done(int(r), image.GetData() + std::size_t(r) * w);
    }
  });
}

bool ColorCorrection::CorrectBuffer(unsigned char* buffer, int width, int height, int bytesPerPixel) {
  if (!buffer) return false;
  if (bytesPerPixel != 3 && bytesPerPixel != 4) return false;
  // Widening before the product matters: 30000 x 30000 x 3 is 2.7 billion, which does not fit an
  // int.
  if (width <= 0 || height <= 0 || std::int64_t(width) * height * bytesPerPixel > INT_MAX) {
    QLOG_ERROR("ColorCorrection::CorrectBuffer: unusable size {} x {} x {}", width, height, bytesPerPixel);
    return false;
  }
  ImageRgb_pool image;
  if (!image.Allocate({width, height}, {1.0f, 1.0f})) {
    QLOG_ERROR("ColorCorrection::CorrectBuffer: cannot allocate {} x {}", width, height);
    return false;
  }
  const std::size_t n = image.GetElementCount();
  unsigned char* px = reinterpret_cast<unsigned char*>(image.GetData());
  if (bytesPerPixel == 3) {
    std::memcpy(px, buffer, n * 3);
  } else {
    for (std::size_t i = 0; i < n; ++i) std::memcpy(px + 3 * i, buffer + 4 * i, 3);
  }
  ColorCorrection correction;
  // An image under 4 by 4 pixels passes through unchanged, and the call still returns true.
  correction.Apply(image);
  if (bytesPerPixel == 3) {
    std::memcpy(buffer, px, n * 3);
  } else {
    for (std::size_t i = 0; i < n; ++i) std::memcpy(buffer + 4 * i, px + 3 * i, 3);
  }
  return true;
}

}  // namespace quarra
