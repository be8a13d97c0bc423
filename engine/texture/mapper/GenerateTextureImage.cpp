// The structure image: every face's triangle cut out of its target view's image and
// warped onto the face's triangle in the atlas.
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "engine/texture/mapper/MeshTextureProcessInnerCore.h"

namespace quarra {
namespace {

// Up to 4 pixels, never past the image's first or last pixel.
std::int32_t Margin(std::int32_t lowest, std::int32_t highest, std::int32_t limit) {
  // The same margin goes on both sides, so the tighter side decides: lowest 2, highest 90 and
  // limit 100 give 2. It turns negative when a corner lies outside the image; highest 100 with
  // limit 100 gives -1.
  return std::min({4, lowest, highest + 4 < limit ? 4 : limit - highest - 1});
}

}  // namespace

// Computes the triangle's padded box and shifts its corners into box coordinates. On false the
// triangle, origin and size are left as they were.
bool TriangleBoundingRect(PixelTriangle& triangle, std::int32_t limitWidth, std::int32_t limitHeight,
                          cv::Point& origin, cv::Size& size) {
  std::int32_t minX = 1000000, minY = 1000000, maxX = 0, maxY = 0;
  for (int k = 0; k < 3; ++k) {
    minX = std::min(minX, triangle.x[k]);
    minY = std::min(minY, triangle.y[k]);
    maxX = std::max(maxX, triangle.x[k]);
    maxY = std::max(maxY, triangle.y[k]);
  }
  const std::int32_t width = maxX - minX + 1, height = maxY - minY + 1;
  if (width <= 0 || height <= 0) return false;
  const std::int32_t mx = Margin(minX, maxX, limitWidth);
  const std::int32_t my = Margin(minY, maxY, limitHeight);
  const cv::Point o(minX - mx, minY - my);
  // A negative margin trims the box back into the image: x from 90 to 100 with limit 100 gives
  // origin 91 and width 9, ending at pixel 99. A triangle lying wholly in column 100 comes out at
  // width -1 and is rejected below.
  const cv::Size s(width + 2 * mx, height + 2 * my);
  if (s.width <= 0 || s.height <= 0) return false;
  origin = o;
  size = s;
  for (int k = 0; k < 3; ++k) {
    triangle.x[k] -= o.x;
    triangle.y[k] -= o.y;
  }
  return true;
}

// Expects an allocated 8-bit three-channel atlas and draws into it in place. Target views must be
// assigned beforehand, and faces must have the same order as faceCandidates_.
void MeshTextureProcessInnerCore::GenerateTextureImage(Mesh& parameterised, cv::Mat& atlas) {
  if (atlas.empty() || atlas.type() != CV_8UC3) return;
  const std::int32_t n = parameterised.GetVertexCount();
  const float* uv = parameterised.GetTextureCoordinates();
  const std::int32_t* f = parameterised.GetFaces();
  // Clearing comes before the mesh checks, so a mesh without coordinates or faces yields a black
  // atlas rather than old content.
  atlas.setTo(cv::Scalar::all(0));
  if (!uv || !f || n <= 0) return;
  std::vector<std::int32_t> columns(static_cast<std::size_t>(n)), rows(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    // Coordinates are truncated to whole pixels, and v is flipped because image rows run
    // downwards: with 1000 rows, v = 0.25 lands in row 750. A value of 1 in u, or 0 in v, gives an
    // index one past the end, which TriangleBoundingRect trims.
    columns[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(atlas.cols * uv[2 * static_cast<std::size_t>(i)]);
    rows[static_cast<std::size_t>(i)] =
        static_cast<std::int32_t>((1.0f - uv[2 * static_cast<std::size_t>(i) + 1]) * atlas.rows);
  }

  const std::int32_t faceCount = std::min<std::int32_t>(parameterised.GetFaceCount(),
                                                        static_cast<std::int32_t>(faceCandidates_.size()));
  for (std::int32_t t = 0; t < faceCount; ++t) {
    const std::int32_t view = TargetView(t);
    if (view < 0) continue;
    const std::int32_t* c = f + 3 * static_cast<std::size_t>(t);
    if (c[0] < 0 || c[1] < 0 || c[2] < 0 || c[0] >= n || c[1] >= n || c[2] >= n) continue;
    PixelTriangle destination;
    for (int k = 0; k < 3; ++k) {
      destination.x[k] = columns[static_cast<std::size_t>(c[k])];
      destination.y[k] = rows[static_cast<std::size_t>(c[k])];
    }
    cv::Point dOrigin;
    cv::Size dSize;
    if (!TriangleBoundingRect(destination, atlas.cols, atlas.rows, dOrigin, dSize)) continue;
    cv::Mat patch(dSize, CV_8UC3);
    cv::Mat mask = cv::Mat::zeros(dSize, CV_8UC1);
    const cv::Point corners[3] = {{destination.x[0], destination.y[0]},
                                  {destination.x[1], destination.y[1]},
                                  {destination.x[2], destination.y[2]}};
    // The fill includes the outline, so neighbouring faces overlap along a shared edge instead of
    // leaving a gap; the face drawn later keeps those pixels.
    cv::fillConvexPoly(mask, corners, 3, cv::Scalar(255), cv::LINE_8, 0);

    // If no candidate matches the target view, the atlas stays black here. If several match, each
    // is drawn and the last one remains.
    for (const FaceCandidate& candidate : faceCandidates_[static_cast<std::size_t>(t)]) {
      if (candidate.view != view) continue;
      const auto w = imageWidths_.find(view);
      const auto h = imageHeights_.find(view);
      if (w == imageWidths_.end() || h == imageHeights_.end()) continue;
      const cv::Mat image = imageCache_->Get(ImageFileName(view));
      // The assignment only keeps views whose image has the measured size.
      if (image.cols != w->second || image.rows != h->second || image.type() != CV_8UC3) continue;
      PixelTriangle source;
      source.x[0] = candidate.x0;
      source.x[1] = candidate.x1;
      source.x[2] = candidate.x2;
      source.y[0] = candidate.y0;
      source.y[1] = candidate.y1;
      source.y[2] = candidate.y2;
      cv::Point sOrigin;
      cv::Size sSize;
      if (!TriangleBoundingRect(source, w->second, h->second, sOrigin, sSize)) continue;
      cv::Mat sourcePatch = cv::Mat::zeros(sSize, CV_8UC3);
      // The box lies inside the image because its margin was limited by the same size that was
      // checked above; otherwise taking this sub-rectangle would throw.
      image(cv::Rect(sOrigin, sSize)).copyTo(sourcePatch);
      const cv::Point2f from[3] = {{static_cast<float>(source.x[0]), static_cast<float>(source.y[0])},
                                   {static_cast<float>(source.x[1]), static_cast<float>(source.y[1])},
                                   {static_cast<float>(source.x[2]), static_cast<float>(source.y[2])}};
      const cv::Point2f to[3] = {{static_cast<float>(destination.x[0]), static_cast<float>(destination.y[0])},
                                 {static_cast<float>(destination.x[1]), static_cast<float>(destination.y[1])},
                                 {static_cast<float>(destination.x[2]), static_cast<float>(destination.y[2])}};
      // Both triangles are relative to their own boxes, so the transform maps patch to patch. It
      // runs from source to destination, and warpAffine inverts it itself.
      const cv::Mat transform = cv::getAffineTransform(from, to);
      patch.setTo(cv::Scalar::all(0));
      // Linear filtering reads neighbouring pixels; the margin supplies real ones around the
      // triangle, and beyond the source patch its edge pixels are repeated, so no black bleeds in.
      cv::warpAffine(sourcePatch, patch, transform, dSize, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
      for (int r = 0; r < dSize.height; ++r) {
        const std::uint8_t* m = mask.ptr<std::uint8_t>(r);
        const cv::Vec3b* from3 = patch.ptr<cv::Vec3b>(r);
        // Only pixels under the mask are copied, since the box also covers atlas area that may
        // belong to other faces.
        cv::Vec3b* out = atlas.ptr<cv::Vec3b>(dOrigin.y + r) + dOrigin.x;
        for (int col = 0; col < dSize.width; ++col)
          if (m[col]) out[col] = from3[col];
      }
    }
  }
}

}  // namespace quarra
