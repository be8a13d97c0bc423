/*
 * Converts texture images between the engine's own pixel layout and OpenCV matrices, and saves
 * them as JPEG files. HasPixels is the shared gate: the conversions and the writer give up early
 * on an image that fails it. WriteJpegFile goes through ToBgrMat, encodes in memory, and hands the
 * finished bytes to AtomicFile.
 */
#include "engine/texture/store/AtlasImage.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "engine/core/util/AtomicFile.h"
#include "engine/core/util/Log.h"

namespace quarra {

bool HasPixels(const ImageRgb& image) {
  return image.GetData() != nullptr && image.GetDim(0) > 0 && image.GetDim(1) > 0;
}

bool CopyImage(const ImageRgb& in, ImageRgb& out) {
  // A self-copy must stop here, because the Free below would destroy the source before it is read.
  if (&in == &out) return true;
  out.Free();
  if (!out.Allocate(in.GetDims(), in.GetSpacing())) {
    out.Free();
    return false;
  }
  // A source without pixels skips the copying, and the result still counts as success once
  // Allocate has accepted its extents.
  if (HasPixels(in) && out.GetData())
    std::memcpy(out.GetData(), in.GetData(), in.GetElementCount() * sizeof(Rgb));
  return true;
}

cv::Mat ToBgrMat(const ImageRgb& image) {
  if (!HasPixels(image)) return {};
  const int width = image.GetDim(0), height = image.GetDim(1);
  cv::Mat bgr(height, width, CV_8UC3);
  const Rgb* in = image.GetData();
  for (int r = 0; r < height; ++r) {
    auto* row = bgr.ptr<cv::Vec3b>(r);
    // Widening r first keeps the product out of int range limits on large images.
    const Rgb* src = in + static_cast<std::size_t>(r) * width;
    for (int c = 0; c < width; ++c) row[c] = cv::Vec3b(src[c].b, src[c].g, src[c].r);
  }
  return bgr;
}

void FromBgrMat(const cv::Mat& bgr, ImageRgb& image) {
  if (!HasPixels(image) || bgr.type() != CV_8UC3) return;
  const int width = image.GetDim(0), height = image.GetDim(1);
  // A matrix of other extents is ignored without a message, leaving the image as it was.
  if (bgr.rows != height || bgr.cols != width) return;
  Rgb* out = image.GetData();
  for (int r = 0; r < height; ++r) {
    const auto* row = bgr.ptr<cv::Vec3b>(r);
    Rgb* dst = out + static_cast<std::size_t>(r) * width;
    for (int c = 0; c < width; ++c) dst[c] = Rgb{row[c][2], row[c][1], row[c][0]};
  }
}

bool WriteJpegFile(const ImageRgb& image, const std::filesystem::path& target) {
  const cv::Mat bgr = ToBgrMat(image);
  if (bgr.empty()) return false;
  std::vector<unsigned char> bytes;
  if (!cv::imencode(".jpg", bgr, bytes) || bytes.empty()) {
    QLOG_WARN("cannot encode {} as JPEG", target.string());
    return false;
  }
  AtomicFile file;
  std::FILE* out = file.Open(target);
  if (!out) {
    QLOG_WARN("cannot create {}", target.string());
    return false;
  }
  // A short write has to end in Discard; committing would replace the target with a truncated
  // JPEG.
  if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
    file.Discard();
    QLOG_WARN("cannot write {}", target.string());
    return false;
  }
  return file.Commit();
}

}  // namespace quarra
