/*
 * Reshapes images one row at a time: widening and decimation check their arguments, size the
 * destination and then fill it, while mirroring works in place. The byte and Rgb overloads forward
 * to one template each, and WidenRow runs the same row code as WidenImage, so a single row and a
 * whole image agree. No two rows share an output pixel, which is why the widening and mirroring
 * loops may hand rows to threads in any order.
 */
#include "engine/imaging/preparation/ImageRows.h"

#include <algorithm>
#include <cstring>

#include "engine/core/util/Log.h"
#include "engine/imaging/preparation/ParallelThreshold.h"

namespace quarra {
namespace {

// The sum is formed in int, so 255 and 254 add to 509 without wrapping and give 254.
unsigned char Mean(unsigned char a, unsigned char b) { return static_cast<unsigned char>((a + b) >> 1); }
Rgb Mean(const Rgb& a, const Rgb& b) { return {Mean(a.r, b.r), Mean(a.g, b.g), Mean(a.b, b.b)}; }

// Needs w >= 1, because s[w - 1] is read unconditionally. Pixels 10 20 31 become 10 15 20 25 31
// 31, or 31 31 25 20 15 10 when mirrored.
template <typename T>
void WidenRowOf(const T* s, int w, T* d, bool mirrored) {
  if (mirrored) {
    // e[-x] is pixel x of the widened row.
    T* e = d + 2 * w - 1;
    // The last pass, j = w - 2, ends at d[2], which leaves d[1] and d[0] for the repeated last
    // pixel.
    for (int j = 0; j + 1 < w; ++j) {
      e[-2 * j] = s[j];
      e[-2 * j - 1] = Mean(s[j], s[j + 1]);
    }
    d[1] = s[w - 1];
    d[0] = s[w - 1];
    return;
  }
  for (int j = 0; j + 1 < w; ++j) {
    d[2 * j] = s[j];
    d[2 * j + 1] = Mean(s[j], s[j + 1]);
  }
  d[2 * w - 2] = s[w - 1];
  d[2 * w - 1] = s[w - 1];
}

template <typename T>
void Widen(const TImage<T, 2>& source, TImage<T, 2>& destination) {
  if (&source == &destination) {
    QLOG_ERROR("WidenImage: source and destination are one image");
    return;
  }
  const int w = source.GetDim(0), h = source.GetDim(1);
  if (!destination.Allocate({2 * w, h}, {1.0f, 1.0f})) {
    QLOG_ERROR("WidenImage: cannot allocate {} x {}", 2 * w, h);
    return;
  }
  // The destination already has its empty size here; going on with w = 0 would read before the
  // row.
  if (w == 0 || h == 0) return;
  const T* in = source.GetData();
  T* out = destination.GetData();
#pragma omp parallel for schedule(dynamic, 16) if (std::size_t(w) * h >= kParallelPixels)
  for (int r = 0; r < h; ++r) WidenRowOf(in + std::size_t(r) * w, w, out + std::size_t(r) * 2 * w, false);
}

template <typename T>
void Mirror(TImage<T, 2>& image) {
  const int w = image.GetDim(0), h = image.GetDim(1);
  T* data = image.GetData();
  if (!data) return;
#pragma omp parallel for schedule(dynamic, 16) if (std::size_t(w) * h >= kParallelPixels)
  for (int r = 0; r < h; ++r) std::reverse(data + std::size_t(r) * w, data + std::size_t(r + 1) * w);
}

}  // namespace

void WidenImage(const TImage<unsigned char, 2>& source, TImage<unsigned char, 2>& destination) {
  Widen(source, destination);
}
void WidenImage(const TImage<Rgb, 2>& source, TImage<Rgb, 2>& destination) { Widen(source, destination); }
void WidenRow(const Rgb* source, int w, Rgb* destination, bool mirrored) {
  WidenRowOf(source, w, destination, mirrored);
}

void MirrorRows(TImage<unsigned char, 2>& image) { Mirror(image); }
void MirrorRows(TImage<Rgb, 2>& image) { Mirror(image); }

void DecimateRows(const TImage<float, 2>& source, int step, TImage<float, 2>& destination) {
  if (step < 1 || &source == &destination) {
    QLOG_ERROR("DecimateRows: unusable step {} or destination", step);
    return;
  }
  // The division drops an incomplete last group: 10 rows at step 4 give 2 rows, taken from source
  // rows 0 and 4.
  const int w = source.GetDim(0), h = source.GetDim(1) / step;
  const auto& spacing = source.GetSpacing();
  if (!destination.Allocate({w, h}, {spacing[0], float(step) * spacing[1]})) {
    QLOG_ERROR("DecimateRows: cannot allocate {} x {}", w, h);
    return;
  }
  if (w == 0 || h == 0) return;
  for (int i = 0; i < h; ++i)
    std::memcpy(destination.GetData() + std::size_t(i) * w,
                source.GetData() + std::size_t(i) * step * w, sizeof(float) * w);
}

}  // namespace quarra
