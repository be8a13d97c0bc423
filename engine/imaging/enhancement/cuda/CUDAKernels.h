#pragma once
// The arithmetic of the CUDA stripe-enhancement kernels, one call per thread. Each
// kernel in CUDAKernels.cu is a thin wrapper that turns its block and thread index
// into (x, y) and calls one of these; the host compiler builds the same functions so
// that tests can run every thread of a launch on the CPU and compare with the CPU
// back-end. They are written for the device on purpose: nothing here is shared with
// ImageProcessing_CPU, so such a comparison checks two independent codings.
//
// Layouts (W columns, H raw rows, row by row): raw images W x H, the stretched image
// and the accumulator W x 2H, a three-plane buffer is three W x 2H planes one after
// the other, the parameter image (W / 2) x H.
#include <math.h>

#ifdef __CUDACC__
#define ODX_HD __host__ __device__
#else
#define ODX_HD
#endif

namespace quarra::cuda {

// Launch shape of the image kernels: blocks of 16 x 16 threads.
constexpr int kBlockSide = 16;
// Histogram bins of the contrast parameter: values 0..254.
constexpr int kContrastBins = 255;

// Reflects an index into 0..n-1 about the borders (-1 -> 0, n -> n-1). Taps that
// reach further than the image is wide keep reflecting rather than leave it.
ODX_HD inline int MirrorIndex(int i, int n) {
  while (i < 0 || i >= n) i = i < 0 ? -i - 1 : 2 * n - 1 - i;
  return i;
}

// c[i] = a[i] + b[i] for the thread of element i.
ODX_HD inline void VectorAddElement(const float* a, const float* b, float* c, int n, int i) {
  if (i < n) c[i] = a[i] + b[i];
}

// Stretched rows 2y and 2y + 1 of column x are raw row y.
ODX_HD inline void UpSamplePixel(const float* input, int width, int height, float* output, int x, int y) {
  if (x >= width || y >= height) return;
  const float v = input[y * width + x];
  output[(2 * y) * width + x] = v;
  output[(2 * y + 1) * width + x] = v;
}

// Raw row y of column x is stretched row 2y of the accumulator.
ODX_HD inline void DownSamplePixel(const float* input, int width, int height, float* output, int x, int y) {
  if (x >= width || y >= height) return;
  output[y * width + x] = input[(2 * y) * width + x];
}

// Row taps of stretched pixel (x, y): the three planes of `output` get the image
// convolved along its row with G, G' and G''.
ODX_HD inline void RowTaps(const float* input, int width, int height, const float* g, const float* g1,
                           const float* g2, int length, float* output, int x, int y) {
  if (x >= width || y >= height) return;
  const int radius = length / 2;
  const float* row = input + y * width;
  float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f;
  for (int b = 0; b < length; ++b) {
    const float v = row[MirrorIndex(x + b - radius, width)];
    s0 += v * g[b];
    s1 += v * g1[b];
    s2 += v * g2[b];
  }
  const int plane = width * height;
  const int at = y * width + x;
  output[at] = s0;
  output[plane + at] = s1;
  output[2 * plane + at] = s2;
}

// Column taps of pixel (x, y) over the three row-tap planes: plane 0 becomes the
// second derivative down the column (dyy), plane 1 the mixed one (dxy), plane 2 the
// second derivative along the row (dxx).
ODX_HD inline void ColumnTaps(const float* input, int width, int height, const float* g, const float* g1,
                              const float* g2, int length, float* output, int x, int y) {
  if (x >= width || y >= height) return;
  const int radius = length / 2;
  const int plane = width * height;
  float dyy = 0.0f, dxy = 0.0f, dxx = 0.0f;
  for (int b = 0; b < length; ++b) {
    const int at = MirrorIndex(y + b - radius, height) * width + x;
    dyy += input[at] * g2[b];
    dxy += input[plane + at] * g1[b];
    dxx += input[2 * plane + at] * g[b];
  }
  const int at = y * width + x;
  output[at] = dyy;
  output[plane + at] = dxy;
  output[2 * plane + at] = dxx;
}

// The ridge measure of one pixel at scale sigma with contrast parameter c, or a
// negative value where the pixel is no bright line (both curvatures not < 0).
ODX_HD inline float RidgeResponse(float dyy, float dxy, float dxx, float sigma, float c) {
  const float beta = 8.0f;
  const float s2 = sigma * sigma;
  const float a = s2 * dyy;
  const float b = s2 * dxy;
  const float d = s2 * dxx;
  const float mean = (a + d) * 0.5f;
  const float spread = sqrtf((a - d) * (a - d) * 0.25f + b * b);
  float small = mean + spread;
  float large = mean - spread;
  if (fabsf(small) > fabsf(large)) {
    const float t = small;
    small = large;
    large = t;
  }
  if (!(large < 0.0f)) return -1.0f;
  const float q = small / large;
  return (1.0f - expf(-(small * small + large * large) / c)) * (expf(-(q * q) / beta) * 255.0f);
}

// Keeps the larger of the accumulator and this scale's response at pixel (x, y),
// from the Hessian planes of `hessian`. `local` is the parameter image (adaptive
// mode) or null, then `global` is the contrast of the whole image.
ODX_HD inline void RidgePixel(const float* hessian, const float* local, float global, int width, int height,
                              float sigma, float* accumulator, int x, int y) {
  if (x >= width || y >= height) return;
  const int plane = width * height;
  const int at = y * width + x;
  float c = global;
  if (local) {
    // An odd width has one more column than parameters: the last one serves it.
    const int localWidth = width / 2;
    if (localWidth < 1) return;
    int column = x / 2;
    if (column > localWidth - 1) column = localWidth - 1;
    c = local[(y / 2) * localWidth + column];
  }
  const float v = RidgeResponse(hessian[at], hessian[plane + at], hessian[2 * plane + at], sigma, c);
  if (v > accumulator[at]) accumulator[at] = v;
}

// The bin of a pixel value truncated toward zero, or -1 when that is outside 0..254
// (NaN included).
ODX_HD inline int ContrastBin(float v) { return (v > -1.0f && v < 255.0f) ? static_cast<int>(v) : -1; }

// Adds `delta` for every counted value of source column `column`, rows lo..hi.
ODX_HD inline void CountColumn(const float* source, int sourceWidth, int column, int lo, int hi, int delta,
                               int* bins) {
  for (int r = lo; r <= hi; ++r) {
    const int bin = ContrastBin(source[r * sourceWidth + column]);
    if (bin >= 0) bins[bin] += delta;
  }
}

// One row of the adaptive parameter image: output[row, k] from a moving window of
// half size t around source pixel (row, 2k), the range between the 5 % points from
// either end of the window's histogram, at least rangeLimit. The source is
// 2 * paramWidth columns wide.
ODX_HD inline void BlockContrastRow(float smoothFactor, int rangeLimit, int t, int paramWidth, int height,
                                    const float* source, float* output, int row) {
  if (row >= height || t < 0) return;
  // A window wider than the image covers all of it: the same counts, and no index
  // arithmetic near the int limit.
  if (t > 2 * paramWidth + height) t = 2 * paramWidth + height;
  int bins[kContrastBins];
  for (int m = 0; m < kContrastBins; ++m) bins[m] = 0;
  const int sourceWidth = 2 * paramWidth;
  const int last = sourceWidth - 1;
  const int lo = row - t < 0 ? 0 : row - t;
  const int hi = row + t > height - 1 ? height - 1 : row + t;
  for (int k = 0; k < paramWidth; ++k) {
    const int j = 2 * k;
    if (k == 0) {
      for (int c = 0; c <= t && c <= last; ++c) CountColumn(source, sourceWidth, c, lo, hi, 1, bins);
    } else {
      if (j + t - 1 <= last) CountColumn(source, sourceWidth, j + t - 1, lo, hi, 1, bins);
      if (j + t <= last) CountColumn(source, sourceWidth, j + t, lo, hi, 1, bins);
      if (j - t - 2 >= 0) CountColumn(source, sourceWidth, j - t - 2, lo, hi, -1, bins);
      if (j - t - 1 >= 0) CountColumn(source, sourceWidth, j - t - 1, lo, hi, -1, bins);
    }
    const int left = j - t < 0 ? 0 : j - t;
    const int right = j + t > last ? last : j + t;
    const int n = static_cast<int>(static_cast<float>((hi - lo + 1) * (right - left + 1)) * 0.05f);
    int low = 0;
    int rest = n;
    for (int m = 0; m < kContrastBins; ++m) {
      rest -= bins[m];
      if (rest <= 0) {
        low = m;
        break;
      }
    }
    int high = 255;
    rest = n;
    for (int m = kContrastBins - 1; m >= 0; --m) {
      rest -= bins[m];
      if (rest <= 0) {
        high = m + 1;
        break;
      }
    }
    const int range = high - low > rangeLimit ? high - low : rangeLimit;
    const float scaled = static_cast<float>(range) * smoothFactor;
    output[row * paramWidth + k] = 2.0f * scaled * scaled;
  }
}

}  // namespace quarra::cuda
