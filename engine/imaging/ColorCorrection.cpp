/*
 * Brightens or darkens an RGB image with a logarithmic tone curve fitted to its own luminance.
 * Analyze fills the luminance plane and derives two numbers, key and reach; Apply turns them into
 * a gain per pixel and rewrites the channels. CorrectBuffer wraps this for raw buffers of 3 or 4
 * bytes per pixel. Logarithms come from one shared table with steps of 0.001.
 */
#include "engine/imaging/ColorCorrection.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/Log.h"

namespace quarra {
namespace {

constexpr int kGrid = 4;

std::array<double, 2001> MakeLogTable() {
  std::array<double, 2001> t{};
  for (int i = 1; i <= 2000; ++i) {
    char text[32];
    // Going through text rounds each entry to six significant digits: log2(0.002) becomes
    // -8.96578.
    std::snprintf(text, sizeof text, "%.6g", std::log2(i / 1000.0));
    t[i] = std::strtod(text, nullptr);
  }
  t[0] = t[1];  // dark pixels count as 0.001
  return t;
}

}  // namespace

const std::array<double, 2001>& ColorCorrection::LogTable() {
  // Built once on first use; C++ makes this initialization thread-safe, which matters as the
  // parallel loops look values up.
  static const std::array<double, 2001> table = MakeLogTable();
  return table;
}

double ColorCorrection::LookupLog(float x) {
  const float scaled = 1000.0f * x;
  // Limits are tested before the cast, so the index stays within 0 to 2000: 0.5 gives entry 500,
  // or -1, and a negative or NaN input gives entry 0.
  const int i = scaled >= 2000.0f ? 2000 : scaled > 0.0f ? int(scaled) : 0;
  return LogTable()[i];
}

bool ColorCorrection::Analyze(const TImage<Rgb, 2>& image) {
  const int w = image.GetDim(0), h = image.GetDim(1);
  // Whole blocks only: a width of 10 gives blocks 2 wide, and columns 8 and 9 count for the key
  // but for no block.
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
#pragma omp parallel for schedule(dynamic, 8)
  for (int r = 0; r < h; ++r) {
    // Each row writes only its own four sums, so threads share no total.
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
  // Mean luminance of the brightest of the 16 blocks.
  const float d = float(*std::max_element(sums, sums + kGrid * kGrid) / (double(bw) * bh));
  // For d = 0.5 this gives about 0.575; for d = 1 it gives about 1.124, which is held at 1.
  float s = 0.155559f + 0.196927f * d + 1.797457f * d * d - 1.026152f * d * d * d;
  if (s < 0.1f) s = 0.2f;
  if (s > 1.0f) s = 1.0f;
  reach = s;
  // Geometric mean of the luminance over all pixels; table entry 0 being finite keeps black pixels
  // from pulling it to zero.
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
  // reach is at least 0.1, so top lies above base and the division below has a non-zero divisor.
  const double base = LookupLog(key), top = LookupLog(key + reach);
  const float* lum = luminance.GetData();
  float* g = gain.GetData();
  Rgb* px = image.GetData();
#pragma omp parallel for schedule(dynamic, 8)
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      const std::size_t i = std::size_t(r) * w + c;
      const float l = lum[i];
      // Maps luminance 0 to 0 and reach to 1; brighter pixels go above 1. Near-black pixels get
      // gain 0, which avoids dividing by almost nothing.
      const float o = l > 1e-6f ? float((LookupLog(l + key) - base) / (top - base)) : 0.0f;
      const float G = l > 1e-6f ? o / l : 0.0f;
      g[i] = G;
      const float y = 255.0f * l;
      auto tone = [&](std::uint8_t& ch) {
        // Equals y * G + (ch - y) * (G + 1) / 2: grey is scaled by G, colour differences by less
        // when G is above 1. With y = 100, ch = 140 and G = 1.5 the result is 200.
        const float v = ((float(ch) + y) * G + float(ch) - y) * 0.5f;
        // Dim pixels whose gain rounds to 0 would go below black: held at 0.
        ch = static_cast<std::uint8_t>(v >= 255.0f ? 255 : v > 0.0f ? int(v) : 0);
      };
      tone(px[i].r);
      tone(px[i].g);
      tone(px[i].b);
    }
  }
}

bool ColorCorrection::CorrectBuffer(unsigned char* buffer, int width, int height, int bytesPerPixel) {
  if (!buffer) return false;
  if (bytesPerPixel != 3 && bytesPerPixel != 4) return false;
  // Multiplied in 64 bits, so 30000 x 20000 x 4 = 2400000000 is refused.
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
    // The fourth byte of each pixel keeps its value.
    for (std::size_t i = 0; i < n; ++i) std::memcpy(buffer + 4 * i, px + 3 * i, 3);
  }
  // True means the buffer was accepted; an image under 4 pixels wide or high comes back unchanged.
  return true;
}

}  // namespace quarra
