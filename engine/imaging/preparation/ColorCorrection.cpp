#include "engine/imaging/preparation/ColorCorrection.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/util/Log.h"
#include "engine/imaging/preparation/ParallelThreshold.h"

namespace quarra {
namespace {

constexpr int kGrid = 4;

std::array<double, 2001> MakeLogTable() {
  std::array<double, 2001> t{};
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

double ColorCorrection::LookupLog(float x) {
  static const double* const table = LogTable().data();
  const float scaled = std::min(std::max(1000.0f * x, 0.0f), 2000.0f);
  return table[int(scaled)];
}

bool ColorCorrection::Analyze(const TImage<Rgb, 2>& image) {
  const int w = image.GetDim(0), h = image.GetDim(1);
  const int bw = w / kGrid, bh = h / kGrid;
  if (!image.GetData() || bw == 0 || bh == 0) {
    QLOG_WARN("ColorCorrection::Analyze: {} x {} has no whole block, left unchanged", w, h);
    return false;
  }
  if (!luminance.Allocate({w, h}, {1.0f, 1.0f})) {
    QLOG_ERROR("ColorCorrection::Analyze: cannot allocate {} x {}", w, h);
    return false;
  }
  const Rgb* px = image.GetData();
  float* lum = luminance.GetData();
  // Per-row partial sums, added in row order afterwards, so the result does not
  // depend on how the rows were shared among threads.
  std::vector<double> blockRows(std::size_t(h) * kGrid, 0.0), logRows(h, 0.0);
#pragma omp parallel for schedule(dynamic, 8) if (std::size_t(w) * h >= kParallelPixels)
  for (int r = 0; r < h; ++r) {
    double* blocks = blockRows.data() + std::size_t(r) * kGrid;
    double logSum = 0.0;
    for (int c = 0; c < w; ++c) {
      const Rgb& p = px[std::size_t(r) * w + c];
      const float l = (0.299f * p.r + 0.587f * p.g + 0.114f * p.b) / 255.0f;
      lum[std::size_t(r) * w + c] = l;
      if (c < kGrid * bw) blocks[c / bw] += l;
      logSum += LookupLog(l);
    }
    logRows[r] = logSum;
  }
  double sums[kGrid * kGrid] = {};
  double logSum = 0.0;
  for (int r = 0; r < h; ++r) {
    logSum += logRows[r];
    if (r >= kGrid * bh) continue;
    for (int b = 0; b < kGrid; ++b) sums[(r / bh) * kGrid + b] += blockRows[std::size_t(r) * kGrid + b];
  }
  const float d = float(*std::max_element(sums, sums + kGrid * kGrid) / (double(bw) * bh));
  float s = 0.155559f + 0.196927f * d + 1.797457f * d * d - 1.026152f * d * d * d;
  if (s < 0.1f) s = 0.2f;
  if (s > 1.0f) s = 1.0f;
  reach = s;
  key = float(std::pow(2.0, logSum / (double(w) * h)));
  return true;
}

void ColorCorrection::Apply(TImage<Rgb, 2>& image) {
  if (!Analyze(image)) return;
  const int w = image.GetDim(0), h = image.GetDim(1);
  if (!gain.Allocate({w, h}, {1.0f, 1.0f})) {
    QLOG_ERROR("ColorCorrection::Apply: cannot allocate {} x {}", w, h);
    return;
  }
  const double base = LookupLog(key), top = LookupLog(key + reach);
  const float k = key;
  const float* lum = luminance.GetData();
  float* g = gain.GetData();
  unsigned char* bytes = reinterpret_cast<unsigned char*>(image.GetData());
#pragma omp parallel for schedule(dynamic, 8) if (std::size_t(w) * h >= kParallelPixels)
  for (int r = 0; r < h; ++r) {
    const float* lr = lum + std::size_t(r) * w;
    float* gr = g + std::size_t(r) * w;
    for (int c = 0; c < w; ++c) {
      const float l = lr[c];
      const float o = l > 1e-6f ? float((LookupLog(l + k) - base) / (top - base)) : 0.0f;
      gr[c] = l > 1e-6f ? o / l : 0.0f;
    }
    // Each channel c becomes ((c + Y) G + c - Y) / 2 with Y = 255 L; dim pixels whose
    // gain rounds to 0 would go below black and are held at 0.
    unsigned char* br = bytes + std::size_t(r) * w * 3;
#pragma omp simd
    for (int j = 0; j < 3 * w; ++j) {
      const float G = gr[j / 3];
      const float y = 255.0f * lr[j / 3];
      const float ch = float(br[j]);
      const float v = ((ch + y) * G + ch - y) * 0.5f;
      br[j] = static_cast<unsigned char>(int(std::min(std::max(v, 0.0f), 255.0f)));
    }
  }
}

bool ColorCorrection::CorrectBuffer(unsigned char* buffer, int width, int height, int bytesPerPixel) {
  if (!buffer) return false;
  if (bytesPerPixel != 3 && bytesPerPixel != 4) return false;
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
  correction.Apply(image);
  if (bytesPerPixel == 3) {
    std::memcpy(buffer, px, n * 3);
  } else {
    for (std::size_t i = 0; i < n; ++i) std::memcpy(buffer + 4 * i, px + 3 * i, 3);
  }
  return true;
}

}  // namespace quarra
