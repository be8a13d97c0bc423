/*
 * Counts pixel values into one-wide histogram bins and turns the distance between a low and a high
 * point into the contrast parameter. The global form walks one sampled histogram upward. The block
 * form slides a histogram along each row, two source columns per output value, and searches it
 * from both ends.
 */
#include "engine/imaging/enhancement/ContrastParameters.h"

#include <algorithm>
#include <array>

#include "engine/core/util/Log.h"
#include "engine/core/util/TaskPool.h"

namespace quarra {
namespace {

constexpr int kBins = 255;
constexpr float kLowRatio = kContrastLowRatio;
constexpr float kHighRatio = kContrastHighRatio;

// The bin of a pixel value (truncated toward zero), or -1 when it is not counted.
// The range test comes first so that NaN and huge values never reach the conversion.
inline int BinOf(float value) {
  // Values between -1 and 0 truncate to 0 and count in bin 0; 254.9 lands in the last bin, 254.
  if (!(value > -1.0f && value < 255.0f)) return -1;
  return static_cast<int>(value);
}

inline float ContrastOf(float range, float smoothFactor) {
  const float scaled = range * smoothFactor;
  return 2.0f * scaled * scaled;
}

}  // namespace

float ComputeGlobalContrast(const TImage<float, 2>& image, int step, float smoothFactor, float& contrast) {
  std::array<int, kBins> bins{};
  const float* data = image.GetData();
  const std::size_t count = data ? image.GetElementCount() : 0;
  const std::size_t stride = static_cast<std::size_t>(std::max(step, 1));
  for (std::size_t q = 0; q < count; q += stride) {
    const int bin = BinOf(data[q]);
    if (bin >= 0) ++bins[bin];
  }
  int total = 0;
  for (int b : bins) total += b;
  int hiCount = static_cast<int>(static_cast<float>(total) * kHighRatio);
  int loCount = static_cast<int>(static_cast<float>(total) * kLowRatio);
  int low = 0;
  // These defaults stand when nothing is counted, giving a range of 255. With 19 counted pixels
  // loCount truncates to 0, so low also stays 0.
  int high = 255;
  for (int m = 0; m < kBins; ++m) {
    // Each guard stops its search after the crossing. With one pixel in each of bins 0 to 99,
    // loCount 5 gives low 4, hiCount 95 gives high 95, and the range is 91.
    if (loCount > 0) {
      loCount -= bins[m];
      if (loCount <= 0) low = m;
    }
    if (hiCount > 0) {
      hiCount -= bins[m];
      if (hiCount <= 0) high = m + 1;
    }
  }
  const float range = static_cast<float>(high - low);
  contrast = ContrastOf(range, smoothFactor);
  return range;
}

bool ComputeBlockContrast(const TImage<float, 2>& source, TImage<float, 2>& output, int halfWindow,
                          float smoothFactor, int rangeLimit) {
  const int sourceWidth = source.GetDim(0);
  const int height = source.GetDim(1);
  const int width = sourceWidth / 2;
  if (output.GetDim(0) != width || output.GetDim(1) != height) {
    QLOG_ERROR("ComputeBlockContrast: output {}x{} does not fit a source of {}x{}", output.GetDim(0),
               output.GetDim(1), sourceWidth, height);
    return false;
  }
  if (halfWindow < 0) {
    QLOG_ERROR("ComputeBlockContrast: negative window half size {}", halfWindow);
    return false;
  }
  if (width == 0 || height == 0) return true;
  const float* src = source.GetData();
  float* out = output.GetData();
  const int T = halfWindow;
  // An odd last source column stays outside every window: source width 7 gives width 3 and
  // lastColumn 5.
  const int lastColumn = 2 * width - 1;

  ForBlocks(height, 4, [&](std::int64_t first, std::int64_t last) {
    for (int i = static_cast<int>(first); i < static_cast<int>(last); ++i) {
      std::array<int, kBins> bins{};
      const int rowLo = std::max(i - T, 0);
      const int rowHi = std::min(i + T, height - 1);
      const int rows = rowHi - rowLo + 1;
      auto addColumn = [&](int column, int delta) {
        for (int r = rowLo; r <= rowHi; ++r) {
          const int bin = BinOf(src[static_cast<std::size_t>(r) * sourceWidth + column]);
          if (bin >= 0) bins[bin] += delta;
        }
      };
      for (int k = 0; k < width; ++k) {
        const int j = 2 * k;
        const int colLo = std::max(j - T, 0);
        const int colHi = std::min(j + T, lastColumn);
        // The share is of the clipped window area, uncounted pixels included: a full window with
        // halfWindow 7 has 225 pixels, so n is 11.
        const int n = static_cast<int>(static_cast<float>(rows * (colHi - colLo + 1)) * kLowRatio);
        if (k == 0) {
          for (int c = 0; c <= std::min(T, lastColumn); ++c) addColumn(c, 1);
        } else {
          // The window moves from j - 2 to j, so two columns enter and two leave. Both ends clip
          // as colLo and colHi do, so only columns added earlier are removed; with T = 0, column j
          // - 1 enters and leaves in the same step.
          for (int c : {j + T - 1, j + T})
            if (c <= lastColumn) addColumn(c, 1);
          for (int c : {j - T - 2, j - T - 1})
            if (c >= 0) addColumn(c, -1);
        }
        int low = 0;
        // With n = 0 the first bin already ends the search at 0. When fewer than n pixels were
        // counted, no bin ends it and low keeps its default, as high does below.
        for (int m = 0, left = n; m < kBins; ++m) {
          left -= bins[m];
          if (left <= 0) {
            low = m;
            break;
          }
        }
        int high = 255;
        for (int m = kBins - 1, left = n; m >= 0; --m) {
          left -= bins[m];
          if (left <= 0) {
            high = m + 1;
            break;
          }
        }
        const float range = static_cast<float>(std::max(high - low, rangeLimit));
        out[static_cast<std::size_t>(i) * width + k] = ContrastOf(range, smoothFactor);
      }
    }
  });
  return true;
}

}  // namespace quarra
