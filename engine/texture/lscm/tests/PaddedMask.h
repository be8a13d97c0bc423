/*
 * Keeps a mask's pixels row by row in one buffer with a margin on all four sides, so that code
 * given data() and stride can reach past the image without leaving the allocation. Set, Image and
 * Count touch the w x h interior only; what an operation left in the margin stays there until
 * bytes is overwritten.
 */
#pragma once
// A padded byte mask for the mask tests, with conversions to and from OpenCV images.
#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

#include "engine/texture/lscm/BinaryMorphology.h"

namespace quarra::testing {

struct PaddedMask {
  PaddedMask(int w, int h, int margin = kMaskMargin)
      : w(w), h(h), margin(margin), stride(w + 2 * margin), bytes(static_cast<std::size_t>(h + 2 * margin) * stride, 0) {}

  std::uint8_t* data() { return bytes.data(); }
  // Valid from -margin to w + margin - 1 across, and likewise down with h; nothing checks the
  // range.
  std::uint8_t& at(int c, int r) { return bytes[static_cast<std::size_t>(r + margin) * stride + c + margin]; }
  std::uint8_t at(int c, int r) const { return bytes[static_cast<std::size_t>(r + margin) * stride + c + margin]; }
  std::int32_t Position(int c, int r) const { return r * stride + c; }
  // C++ remainders take the sign of p, hence the second modulo: with stride 24, Position(5, -2) is
  // -43, which gives -19, then 5. Columns 0 to stride - 1 survive the round trip.
  int Column(std::int32_t p) const { return ((p % stride) + stride) % stride; }
  // Removing the column first leaves an exact multiple of stride, so negative rows are not
  // truncated towards zero.
  int Row(std::int32_t p) const { return (p - Column(p)) / stride; }

  void Set(const cv::Mat& image) {  // 8-bit, w x h, non-zero = set
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) at(c, r) = image.at<std::uint8_t>(r, c) ? 1 : 0;
  }
  cv::Mat Image(std::uint8_t on = 1) const {
    cv::Mat image(h, w, CV_8U, cv::Scalar(0));
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) image.at<std::uint8_t>(r, c) = at(c, r) ? on : 0;
    return image;
  }
  int Count() const {
    int n = 0;
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) n += at(c, r) ? 1 : 0;
    return n;
  }

  int w, h, margin, stride;
  // Has to stay declared after stride, whose member value its initialiser reads.
  std::vector<std::uint8_t> bytes;
};

}  // namespace quarra::testing
