#pragma once
// Frames of ten stripe images at known sub-pixel columns, the way the camera sees the
// projected patterns after preparation: Gaussian stripes on a dark background,
// quantised to 8 bits and passed through the square-root map sqrt(255 v).
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/memory/TImage.h"

namespace quarra::testing {

struct StripeFrame {
  static constexpr int kWidth = 544;
  static constexpr int kHeight = 240;
  static constexpr int kImages = 10;

  std::vector<std::unique_ptr<TImagePool<float, 2>>> images;
  // columns[i]: the stripe centres of image i, ascending, the same in every row.
  std::vector<std::vector<double>> columns;

  std::vector<TImage<float, 2>*> Pointers(int first = 0, int count = kImages) const {
    std::vector<TImage<float, 2>*> out;
    for (int i = first; i < first + count; ++i) out.push_back(images[i].get());
    return out;
  }
};

// Pattern images 0..5 carry a few wide-spaced stripes, fine images 6..9 a stripe
// every `finePeriod` columns; each image starts at its own fractional offset.
inline StripeFrame MakeStripeFrame(double finePeriod = 13.1, double stripeSigma = 1.6) {
  StripeFrame frame;
  const int W = StripeFrame::kWidth, H = StripeFrame::kHeight;
  for (int i = 0; i < StripeFrame::kImages; ++i) {
    std::vector<double> cols;
    const bool fine = i >= 6;
    const double period = fine ? finePeriod : 46.0 + 3.0 * i;
    for (double c = 12.0 + 0.37 * i + (fine ? 0.41 * (i - 6) * finePeriod / 4 : 7.0 * i); c < W - 12.0;
         c += period)
      cols.push_back(c);
    auto image = std::make_unique<TImagePool<float, 2>>();
    image->Allocate({W, H}, {1.0f, 1.0f});
    std::vector<float> row(W);
    for (int x = 0; x < W; ++x) {
      double v = 6.0;  // dark background with a little light
      for (double c : cols) v += 220.0 * std::exp(-(x - c) * (x - c) / (2.0 * stripeSigma * stripeSigma));
      const double byte = std::floor(std::min(v, 255.0) + 0.5);
      row[x] = static_cast<float>(std::sqrt(255.0 * byte));
    }
    for (int y = 0; y < H; ++y) std::copy(row.begin(), row.end(), image->GetData() + static_cast<std::size_t>(y) * W);
    frame.images.push_back(std::move(image));
    frame.columns.push_back(std::move(cols));
  }
  return frame;
}

}  // namespace quarra::testing
