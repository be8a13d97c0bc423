/*
 * Supplies the OpenCL program of the stripe enhancement as text, together with the compiler
 * options that fit it to one image size. In the kernels, a contrast parameter is derived from the
 * raw image, either one value from a full histogram or one for each small block. The raw rows are
 * stretched, filtered along the rows into three images, then filtered down the columns into a
 * ridge response that keeps the strongest scale, and finally reduced to raw height. Source and
 * options share macro names: the options set the sizes and thresholds, and the source has a
 * default for each one it reads.
 */
#include "engine/imaging/enhancement/opencl/ImageProcessingSource.h"

#include <fmt/printf.h>

#include "engine/imaging/enhancement/ContrastParameters.h"

namespace quarra {
namespace {

// The C++ compiler sees only a string here, so mistakes in the kernels show up when an OpenCL
// program is built from it. RawImageHistogram only adds, so its buffer must hold zeros beforehand.
// Ridge by example: a = 0, b = 0, c = -40 (a bright line) gives A = -20 and B = 20, hence l1 = 0
// and l2 = -40, and with p = 162 a value just under 255. With c = 40, l2 becomes 40 and the value
// stays 0. At rate 2 the column kernels fill only even stretched rows, the ones downSample reads.
constexpr const char* kSource = R"CLC(
#ifndef RANGE_MIN_THRESHOLD
#define RANGE_MIN_THRESHOLD (544 * 240 * 0.05f)
#endif
#ifndef RANGE_MAX_THRESHOLD
#define RANGE_MAX_THRESHOLD (544 * 240 * 0.95f)
#endif
#ifndef RANGE_MIN_RATIO
#define RANGE_MIN_RATIO 0.05f
#endif
#ifndef RANGE_MAX_RATIO
#define RANGE_MAX_RATIO 0.95f
#endif
#ifndef DOWNSAMPLE_RATE
#define DOWNSAMPLE_RATE 2
#endif
#ifndef IMAGE_WIDTH
#define IMAGE_WIDTH 544
#endif
#ifndef IMAGE_RAW_HEIGHT
#define IMAGE_RAW_HEIGHT 240
#endif
#ifndef IMAGE_HEIGHT
#define IMAGE_HEIGHT 480
#endif
#ifndef IMAGE_ENHANCEMENT_PARAM_1
#define IMAGE_ENHANCEMENT_PARAM_1 (2.0f * (2.0f * 2.0f))
#endif
#ifndef HISTOGRAM_SIZE
#define HISTOGRAM_SIZE 256
#endif

// Histogram bin of an intensity: truncated, NaN as 0, held inside the histogram.
inline int Bin(float value) { return clamp(convert_int_sat(value), 0, HISTOGRAM_SIZE - 1); }

// Mirrors an index into 0..n-1 (-1 -> 0, n -> n-1), reflecting again as often as
// a tap reaches beyond a narrow image.
inline int Mirror(int i, int n) {
  if (i >= 0 && i < n) return i;
  const int period = 2 * n;
  int m = i % period;
  if (m < 0) m += period;
  return m < n ? m : period - 1 - m;
}

__kernel void RawImageHistogram(__global const float* raw, __global int* histogram) {
  const int x = get_global_id(0);
  const int y = get_global_id(1);
  atomic_inc(&histogram[Bin(raw[x + y * IMAGE_WIDTH])]);
}

// One work-group of HISTOGRAM_SIZE / 2 items: exclusive prefix sum of the counts
// (up-sweep, last element cleared, down-sweep), then the 5 % and 95 % points.
__kernel void CalculateParam(float smoothFactor, __global const int* histogram, __global float* param) {
  __local float prefix[HISTOGRAM_SIZE];
  const int id = get_local_id(0);
  prefix[2 * id] = (float)histogram[2 * id];
  prefix[2 * id + 1] = (float)histogram[2 * id + 1];
  int offset = 1;
  for (int d = HISTOGRAM_SIZE >> 1; d > 0; d >>= 1) {
    barrier(CLK_LOCAL_MEM_FENCE);
    if (id < d) {
      const int a = offset * (2 * id + 1) - 1;
      const int b = offset * (2 * id + 2) - 1;
      prefix[b] += prefix[a];
    }
    offset <<= 1;
  }
  if (id == 0) prefix[HISTOGRAM_SIZE - 1] = 0.0f;
  for (int d = 1; d < HISTOGRAM_SIZE; d <<= 1) {
    offset >>= 1;
    barrier(CLK_LOCAL_MEM_FENCE);
    if (id < d) {
      const int a = offset * (2 * id + 1) - 1;
      const int b = offset * (2 * id + 2) - 1;
      const float t = prefix[a];
      prefix[a] = prefix[b];
      prefix[b] += t;
    }
  }
  barrier(CLK_LOCAL_MEM_FENCE);
  if (id == 0) {
    int low = 255, high = 255;
    for (int i = 0; i < HISTOGRAM_SIZE; ++i) {
      if (prefix[i] >= RANGE_MIN_THRESHOLD && i < low) low = i - 1;
      if (prefix[i] >= RANGE_MAX_THRESHOLD && i < high) high = i;
    }
    const float range = smoothFactor * (float)(high - low);
    param[0] = 2.0f * range * range;
  }
}

// Work item (g, b): raw row g * step and the columns of block b of eight (the last
// block also takes the columns the division leaves over). A histogram follows the
// window around each step x step pixel block as it moves right.
__kernel void CalculateBlockParamParallel(float smoothFactor, int rangeLimit, int templateSize,
                                          __global const float* raw, __global float* param, int kernelStep) {
  const int W = IMAGE_WIDTH;
  const int h = IMAGE_RAW_HEIGHT;
  const int step = kernelStep;
  const int T = templateSize;
  const int r = get_global_id(0) * step;
  const int block = get_global_id(1);
  if (r >= h) return;
  const int rowBegin = max(0, r - T);
  const int rowEnd = min(h, r + T + step + 1);
  const int blockWidth = W / 8;
  const int columnBegin = block * blockWidth;
  const int columnEnd = block == 7 ? W : (block + 1) * blockWidth;

  int histogram[HISTOGRAM_SIZE];
  for (int i = 0; i < HISTOGRAM_SIZE; ++i) histogram[i] = 0;
  int heldBegin = 0, heldEnd = 0;  // the columns the histogram holds
  for (int c = columnBegin; c < columnEnd; c += step) {
    const int begin = max(c - T, 0);
    const int end = min(W, c + step + T + 1);
    for (int x = heldBegin; x < min(begin, heldEnd); ++x)
      for (int y = rowBegin; y < rowEnd; ++y) --histogram[Bin(raw[x + y * W])];
    for (int x = max(heldEnd, begin); x < end; ++x)
      for (int y = rowBegin; y < rowEnd; ++y) ++histogram[Bin(raw[x + y * W])];
    heldBegin = begin;
    heldEnd = end;

    const int n = (int)((float)((rowEnd - rowBegin) * (end - begin)) * RANGE_MIN_RATIO);
    int low = 0, high = 0;
    int rest = n;
    for (int m = 0; m < HISTOGRAM_SIZE; ++m) {
      rest -= histogram[m];
      if (rest <= 0) {
        low = m;
        break;
      }
    }
    rest = n;
    for (int m = HISTOGRAM_SIZE - 1; m >= 0; --m) {
      rest -= histogram[m];
      if (rest <= 0) {
        high = m + 1;
        break;
      }
    }
    const float range = smoothFactor * (float)max(high - low, rangeLimit);
    const float value = 2.0f * range * range;
    for (int y = r * DOWNSAMPLE_RATE; y < min((r + step) * DOWNSAMPLE_RATE, IMAGE_HEIGHT); ++y)
      for (int x = c; x < min(c + step, W); ++x) param[x + y * W] = value;
  }
}

__kernel void upSample(__global const float* source, __global float* destination, int width, int height) {
  const int x = get_global_id(0);
  for (int i = 0; i < height; ++i) {
    const float v = source[i * width + x];
    destination[2 * i * width + x] = v;
    destination[(2 * i + 1) * width + x] = v;
  }
}

__kernel void downSample(__global const float* source, __global float* destination, int width, int height) {
  const int x = get_global_id(0);
  for (int i = 0; i < height; ++i) destination[i * width + x] = source[2 * i * width + x];
}

// Along the rows, three tap lists at once: smoothed, first and second derivative.
__kernel void ConvolveAllRows(__global const float* input, __global float* output1, __global float* output2,
                              __global float* output3, __global const float* taps1, __global const float* taps2,
                              __global const float* taps3, int radius) {
  const int x = get_global_id(0);
  const int y = get_global_id(1);
  const int W = IMAGE_WIDTH;
  float s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
  for (int t = 0; t <= 2 * radius; ++t) {
    const float v = input[Mirror(x + t - radius, W) + y * W];
    s1 += v * taps1[t];
    s2 += v * taps2[t];
    s3 += v * taps3[t];
  }
  output1[x + y * W] = s1;
  output2[x + y * W] = s2;
  output3[x + y * W] = s3;
}

// Down the columns into the Hessian entries, then the ridge response: bright lines
// come out near 255, flat areas and dark lines at 0. Scale 0 writes, later scales
// keep the maximum.
inline void Ridge(__global const float* input1, __global const float* input2, __global const float* input3,
                  __global float* output, __global const float* taps1, __global const float* taps2,
                  __global const float* taps3, int radius, float sigma, uint depth, int x, int y, float p) {
  const int W = IMAGE_WIDTH;
  float r1 = 0.0f, r2 = 0.0f, r3 = 0.0f;
  for (int t = 0; t <= 2 * radius; ++t) {
    const int e = Mirror(y + t - radius, IMAGE_HEIGHT) * W + x;
    r1 += input1[e] * taps1[t];
    r2 += input2[e] * taps2[t];
    r3 += input3[e] * taps3[t];
  }
  const float s2 = sigma * sigma;
  const float a = s2 * r1, b = s2 * r2, c = s2 * r3;
  float A = (a + c) * 0.5f;
  float B = sqrt((a - c) * (a - c) * 0.25f + b * b);
  if (fabs(A) < 1e-6f) A = 0.0f;
  if (B < 1e-6f) B = 0.0f;
  float l1 = A + B, l2 = A - B;
  if (A >= 1e-6f) {
    l1 = A - B;
    l2 = A + B;
  }
  float value = 0.0f;
  if (l2 < 0.0f) {
    const float rb = (l1 / l2) * (l1 / l2);
    const float s = l1 * l1 + l2 * l2;
    value = exp(-rb / IMAGE_ENHANCEMENT_PARAM_1) * (1.0f - exp(-s / p)) * 255.0f;
  }
  const int o = x + y * W;
  if (depth == 0 || value > output[o]) output[o] = value;
}

__kernel void ConvolveAllColumnsWithGlobalParam(__global const float* input1, __global const float* input2,
                                                __global const float* input3, __global float* output,
                                                __global const float* taps1, __global const float* taps2,
                                                __global const float* taps3, int radius, float sigma, uint depth,
                                                __global const float* param) {
  const int x = get_global_id(0);
  const int y = get_global_id(1) * DOWNSAMPLE_RATE;
  if (y >= IMAGE_HEIGHT) return;
  Ridge(input1, input2, input3, output, taps1, taps2, taps3, radius, sigma, depth, x, y, param[0]);
}

__kernel void ConvolveAllColumnsWithAdaptiveParam(__global const float* input1, __global const float* input2,
                                                  __global const float* input3, __global float* output,
                                                  __global const float* taps1, __global const float* taps2,
                                                  __global const float* taps3, int radius, float sigma, uint depth,
                                                  __global const float* param) {
  const int x = get_global_id(0);
  const int y = get_global_id(1) * DOWNSAMPLE_RATE;
  if (y >= IMAGE_HEIGHT) return;
  Ridge(input1, input2, input3, output, taps1, taps2, taps3, radius, sigma, depth, x, y,
        param[x + y * IMAGE_WIDTH]);
}
)CLC";

}  // namespace

// The pointer refers to a string literal, so it stays valid for the whole run and must not be
// freed. The text is the same for every image size; what differs between sizes comes from
// ImageProcessingBuildOptions.
const char* ImageProcessingSource() { return kSource; }

// Image sizes become compile-time constants of the kernels, so a program built with these options
// fits one width, raw height and rate, and another size needs a new build. For 544, 240 and 2 the
// stretched IMAGE_HEIGHT is 480. upSample and downSample work with a fixed factor of 2, so their
// rows agree with IMAGE_HEIGHT when rate is 2. Nothing is checked here: the caller must pass
// positive sizes whose stretched height fits an int.
std::string ImageProcessingBuildOptions(int width, int rawHeight, int rate) {
  // The ridge constant of the response, 2 * (2.0 * 2.0).
  constexpr float kEnhancementParam = 8.0f;
  // CalculateParam needs a power of two, because its prefix sum halves the size down to 1, and a
  // work-group of half as many items, here 128. It also starts its search from a literal 255, the
  // last bin of this size. Bin counts 300 in bin 255 and -0.5 in bin 0, so no pixel is dropped. In
  // the block kernel a 19 x 19 window at ratio 0.05 gives n = 18; a 3 x 3 window gives n = 0, so
  // low is 0 and high is 256, the full range.
  constexpr int kHistogramSize = 256;
  constexpr int kKernelStep = 2;
  // Counts raw pixels, not stretched ones, because RawImageHistogram runs over the raw image and
  // its bins are compared with shares of this number. Both factors are converted first, so the
  // product cannot overflow an int. For 544 x 240 it is 130560, and a ratio of 0.05 then makes a
  // threshold of 6528.
  const float pixels = static_cast<float>(width) * static_cast<float>(rawHeight);
  // Each name must match its #ifndef in the source exactly: a misspelled one raises no error
  // there, and the kernels quietly use the 544 x 240 default. The arguments follow the order of
  // the placeholders, so a new option goes into the same position in both. %f writes six decimals,
  // such as 6528.000000, which the kernels read as a floating-point constant. The relaxed-math
  // flag lets the OpenCL compiler reorder float arithmetic, so the last digits of a result may
  // differ between devices.
  return fmt::sprintf(
      "-cl-fast-relaxed-math -D RANGE_MIN_THRESHOLD=%f -D RANGE_MAX_THRESHOLD=%f -D RANGE_MIN_RATIO=%f "
      "-D RANGE_MAX_RATIO=%f -D DOWNSAMPLE_RATE=%d -D IMAGE_WIDTH=%d -D IMAGE_RAW_HEIGHT=%d -D IMAGE_HEIGHT=%d "
      "-D IMAGE_ENHANCEMENT_PARAM_1=%f -D HISTOGRAM_SIZE=%d -D IMAGE_KERNEL_STEP=%d",
      static_cast<double>(pixels * kContrastLowRatio), static_cast<double>(pixels * kContrastHighRatio),
      static_cast<double>(kContrastLowRatio), static_cast<double>(kContrastHighRatio), rate, width, rawHeight,
      rate * rawHeight, static_cast<double>(kEnhancementParam), kHistogramSize, kKernelStep);
}

}  // namespace quarra
