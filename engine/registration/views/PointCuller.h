#pragma once
// Point culling: a new frame shows the space in front of the surface it sees to be
// empty, so points of older views found there are removed. The frame becomes a
// low-resolution depth image in the camera's pixel grid; a rotating subset of the
// views (every `cullingStride`-th view, by index) is carved with it through the point
// cloud's depth-image traversal. The stride grows when culling gets slow.
//
// One culler per catalog; called on the scanning thread under the catalog mutex.
#include <cstdint>

#include "engine/core/geometry/Matrix4x4.h"
#include "engine/core/memory/TImage.h"
#include "engine/registration/views/AdaptiveTimer.h"
#include "engine/registration/views/ViewSetOperations.h"

namespace quarra {

class PointCuller {
 public:
  static constexpr int kDepthColumns = 168;
  static constexpr int kCoarseColumns = 16, kCoarseRows = 8;

  PointCuller();

  // The whole step for one fused frame (camera-pixel-ordered range image, catalog pose
  // of the frame); `catalogPoints` is the catalog's point count, `environment` the scan
  // environment (3 and 4 cull against the working volume). Always true.
  bool Cull(ViewMap& views, std::int32_t catalogPoints, const TImage<Point, 2>& rangeImage,
            const Matrix4x4& framePose, int environment);

  // The frame's points, projected by the camera model, into the depth image; each pixel
  // keeps the point of greatest z.
  void ProjectFrame(const TImage<Point, 2>& rangeImage);
  // Selects the views of this call's phase that the frame can see and culls them.
  void CullViews(ViewMap& views, std::int32_t catalogPoints, int environment);
  // Drops the depth pixels within 3 of the observed surface's outline.
  void ErodeDepthImage();
  // Gives a pixel the nearest point of its 3 x 3 neighbourhood, and drops it when more
  // than 3 neighbours are empty.
  void DropHolePixels();

  // Whether a view is culled in this call, for a phase already advanced.
  bool Selected(std::int32_t viewIndex, std::int32_t phase) const { return viewIndex % cullingStride == phase; }

  TImagePool<Point, 2>& DepthImage() { return depthImage_; }
  const TImagePool<std::int32_t, 2>& CoarseDepth() const { return coarseDepth_; }
  AdaptiveTimer& Timer() { return timer_; }
  // The stride, also as the timer's value that the next adaptation starts from.
  void SetStride(std::int32_t stride) {
    cullingStride = stride;
    timer_.SetValue(stride);
  }
  float XScale() const { return xScale_; }
  float YScale() const { return yScale_; }
  void SetFrameInverse(const Matrix4x4& m) { frameInv_ = m; }

  std::int32_t cullingStride = 2;

 private:
  float xScale_ = 0.0f, yScale_ = 0.0f;
  Matrix4x4 frameInv_;
  TImagePool<std::int32_t, 2> coarseDepth_;
  float coarseXRatio_ = 1.0f, coarseYRatio_ = 1.0f;
  TImagePool<Point, 2> depthImage_;
  AdaptiveTimer timer_;
};

// The process-wide culling phase: advanced once per call of any catalog, to
// (phase + 1) mod that catalog's stride.
std::int32_t& CullingPhase();

}  // namespace quarra
