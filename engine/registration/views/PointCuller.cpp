/*
 * Carves older views with the depth image of a new frame. Cull runs the steps in a fixed order:
 * ProjectFrame fills depthImage_ and the pixel scales, the inverted frame pose goes into
 * frameInv_, and CullViews uses them to pick views and cull their points. The environment decides
 * how the image is prepared: erosion for 3 and 4, a coarse table of greatest z otherwise, then
 * hole dropping in both cases. The time measured around these steps feeds the stride. Throughout,
 * weight 0 marks an empty pixel.
 */
#include "engine/registration/views/PointCuller.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/config/SystemParameters.h"

namespace quarra {

std::int32_t& CullingPhase() {
  static std::int32_t phase = 0;
  return phase;
}

PointCuller::PointCuller() : timer_(100, 2, CullingStrideRule) {
  coarseDepth_.Allocate({kCoarseColumns, kCoarseRows}, {1.0f, 1.0f});
}

bool PointCuller::Cull(ViewMap& views, std::int32_t catalogPoints, const TImage<Point, 2>& rangeImage,
                       const Matrix4x4& framePose, int environment) {
  timer_.Start();
  ProjectFrame(rangeImage);
  frameInv_ = framePose;
  frameInv_.Invert();
  CullViews(views, catalogPoints, environment);
  timer_.Stop();
  // Set only after the views are culled, so the phase and the selection of one call use the same
  // stride; the new value counts from the next call.
  cullingStride = timer_.Value();
  return true;
}

void PointCuller::ProjectFrame(const TImage<Point, 2>& rangeImage) {
  SystemParameters& system = SystemParameters::Instance();
  const auto [width, height] = system.Calibration().CameraResolution();
  // A configured downsampling below 1 counts as 1.
  const int d = std::max(system.Algorithm().Copy().rangeImagingVerticalDownsampling, 1);
  if (width <= 0 || height <= 0) return;
  const int rows = height / d;
  // In float: the depth image is smaller than the camera image.
  xScale_ = static_cast<float>(kDepthColumns) / static_cast<float>(width);
  yScale_ = static_cast<float>(rows) / static_cast<float>(height);
  if (!depthImage_.Allocate({kDepthColumns, rows}, {1.0f, 1.0f})) return;
  Point* depth = depthImage_.GetData();
  const std::size_t pixels = depthImage_.GetElementCount();
  // Clearing the weight is enough to empty a pixel; the old coordinates may stay because they are
  // read only where the weight is not 0.
  for (std::size_t i = 0; i < pixels; ++i) depth[i].weight = 0.0f;
  const Point* source = rangeImage.GetData();
  if (!source) return;
  const CalibrationParameters& camera = system.Calibration();
  for (std::size_t i = 0, n = rangeImage.GetElementCount(); i < n; ++i) {
    const Point& p = source[i];
    if (p.weight == 0.0f) continue;
    float u = 0.0f, v = 0.0f, code = 0.0f;
    camera.Project(Point3f{p.x, p.y, p.z}, u, v, code);
    const float column = std::trunc(u * xScale_), row = std::trunc(v * yScale_);
    // The range is tested while the values are still floats, since converting a negative or too
    // large float to an index is undefined. The negated form also rejects NaN, which fails each
    // comparison.
    if (!(column >= 0.0f && column < kDepthColumns && row >= 0.0f && row < rows)) continue;
    Point& pixel = depth[static_cast<std::size_t>(row) * kDepthColumns + static_cast<std::size_t>(column)];
    if (pixel.weight == 0.0f || p.z > pixel.z) pixel = p;
  }
}

void PointCuller::DropHolePixels() {
  const int w = depthImage_.GetDim(0), h = depthImage_.GetDim(1);
  Point* depth = depthImage_.GetData();
  if (!depth) return;
  // Neighbours are read from this copy, so a pixel changed or emptied earlier in the loop does not
  // influence the ones after it.
  const std::vector<Point> copy(depth, depth + depthImage_.GetElementCount());
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      Point& p = depth[static_cast<std::size_t>(j) * w + i];
      if (p.weight == 0.0f) continue;
      int empty = 0;
      for (int dj = -1; dj <= 1; ++dj)
        for (int di = -1; di <= 1; ++di) {
          const int x = i + di, y = j + dj;
          // Positions outside the image are skipped and do not count as empty. A corner pixel has
          // only 3 neighbours, so it can never exceed the limit of 3 and is kept.
          if ((di == 0 && dj == 0) || x < 0 || y < 0 || x >= w || y >= h) continue;
          const Point& q = copy[static_cast<std::size_t>(y) * w + x];
          if (q.weight == 0.0f) {
            ++empty;
          } else if (q.z > p.z) {
            // Only the position is taken over; the pixel keeps its own weight and normal. As p.z
            // grows with each replacement, the greatest z of the neighbourhood wins.
            p.x = q.x;
            p.y = q.y;
            p.z = q.z;
          }
        }
      if (empty > 3) p.weight = 0.0f;
    }
}

// Works on a mark per pixel: 1 for surface, 2 for its interior, -1 for empty, 0 for the
// unclassified image border. What is still 1 after the second pass is outline, and the band around
// it is removed. A straight edge whose surface starts at column 10 has 6 marked pixels around
// column 10 and 9 around column 11, so column 10 is outline and columns 10 to 13 are dropped.
void PointCuller::ErodeDepthImage() {
  const int w = depthImage_.GetDim(0), h = depthImage_.GetDim(1);
  Point* depth = depthImage_.GetData();
  if (!depth) return;
  const auto at = [w](int x, int y) { return static_cast<std::size_t>(y) * w + x; };
  std::vector<int> marks(static_cast<std::size_t>(w) * h, 0);
  for (int j = 1; j + 1 < h; ++j)
    for (int i = 1; i + 1 < w; ++i) {
      if (depth[at(i, j)].weight != 0.0f) {
        marks[at(i, j)] = 1;
        continue;
      }
      // The count includes the pixel itself, which is empty here. Fewer than 4 therefore means at
      // most two empty neighbours, and such a pinhole is marked as surface so that it does not
      // create an outline of its own.
      int empty = 0;
      for (int dj = -1; dj <= 1; ++dj)
        for (int di = -1; di <= 1; ++di) empty += depth[at(i + di, j + dj)].weight == 0.0f;
      marks[at(i, j)] = empty < 4 ? 1 : -1;
    }
  // Interior of the surface: a marked pixel among more than 6 marked ones.
  std::vector<int> copy = marks;
  for (int j = 1; j + 1 < h; ++j)
    for (int i = 1; i + 1 < w; ++i) {
      // Border pixels stay 0 and never count as marked. A surface that fills the image thus has
      // its outline in column 1, with 6 marked pixels, and loses columns 0 to 4.
      if (copy[at(i, j)] != 1) continue;
      int marked = 0;
      for (int dj = -1; dj <= 1; ++dj)
        for (int di = -1; di <= 1; ++di) marked += copy[at(i + di, j + dj)] == 1;
      if (marked > 6) marks[at(i, j)] = 2;
    }
  // Around the outline left, a band of 3 pixels.
  copy = marks;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      if (copy[at(i, j)] != 1) continue;
      for (int y = std::max(j - 3, 0); y <= std::min(j + 3, h - 1); ++y)
        for (int x = std::max(i - 3, 0); x <= std::min(i + 3, w - 1); ++x) marks[at(x, y)] = 1;
    }
  for (std::size_t i = 0; i < marks.size(); ++i)
    if (depth[i].weight != 0.0f && marks[i] == 1) depth[i].weight = 0.0f;
}

void PointCuller::CullViews(ViewMap& views, std::int32_t catalogPoints, int environment) {
  // This return comes before the phase is advanced, so a call with nothing to cull does not use up
  // a turn.
  if (catalogPoints == 0 || !depthImage_.GetData()) return;
  const bool workingVolume = environment == 3 || environment == 4;
  const int w = depthImage_.GetDim(0), h = depthImage_.GetDim(1);
  if (workingVolume) {
    ErodeDepthImage();
  } else {
    std::int32_t* coarse = coarseDepth_.GetData();
    std::fill(coarse, coarse + coarseDepth_.GetElementCount(), -11);
    coarseXRatio_ = static_cast<float>(w) / kCoarseColumns;
    coarseYRatio_ = static_cast<float>(h) / kCoarseRows;
    const Point* depth = depthImage_.GetData();
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        const Point& p = depth[static_cast<std::size_t>(j) * w + i];
        if (p.weight == 0.0f) continue;
        // With 168 columns in 16 cells a cell is 10.5 pixels wide: column 21 opens cell 2 and
        // column 167 falls in cell 15. The clamp keeps float rounding from reaching past the last
        // cell.
        const int cx = std::min(static_cast<int>(i / coarseXRatio_), kCoarseColumns - 1);
        const int cy = std::min(static_cast<int>(j / coarseYRatio_), kCoarseRows - 1);
        std::int32_t& cell = coarse[cy * kCoarseColumns + cx];
        cell = std::max(cell, static_cast<std::int32_t>(p.z));
      }
  }
  DropHolePixels();

  // The phase is shared by every catalog while each has a stride of its own: wrapped
  // by this catalog's stride, so that it always names one of its phases.
  std::int32_t& phase = CullingPhase();
  // If a catalog of stride 3 left phase 2, a catalog of stride 2 gets (2 + 1) % 2 = 1 and culls
  // its odd-numbered views.
  phase = (phase + 1) % std::max(cullingStride, 1);

  const CameraParameters& volume = SystemParameters::Instance().Camera();
  std::vector<std::pair<SingleView*, Matrix4x4>> selected;
  for (auto& [index, view] : views) {
    if (!view || !Selected(index, phase)) continue;
    // Takes the view's own coordinates into the frame's camera, so the translation part is where
    // the view's origin lies for this camera. The volume test below looks at that origin alone.
    Matrix4x4 m = frameInv_;
    m.Multiply(*view->GetPose());
    const float tx = m[3], ty = m[7], tz = m[11];
    if (!(tz >= volume.zMin && tz <= volume.zMax && std::fabs(tx) <= 0.5f * volume.fieldWidth &&
          std::fabs(ty) <= 0.5f * volume.fieldHeight))
      continue;
    if (!view->GetPointCloud()->ProjectsIntoImage(m, 32, w, h, xScale_, yScale_)) continue;
    selected.emplace_back(view.get(), m);
  }
  if (selected.empty()) return;

  CullingParameters parameters;
  parameters.pixelScaleX = xScale_;
  parameters.pixelScaleY = yScale_;
  parameters.weightFactor = 30.0f;
  parameters.sizeThreshold = 8;
  parameters.useVolumeLimit = workingVolume;
  parameters.tileTable = &coarseDepth_;
  parameters.depthImage = &depthImage_;
  parameters.tileWidth = coarseXRatio_;
  parameters.tileHeight = coarseYRatio_;
  // A map entry is selected at most once, so no two iterations work on the same view. Handing out
  // views one at a time evens the load when their point counts differ.
  const int n = static_cast<int>(selected.size());
#pragma omp parallel for schedule(dynamic, 1)
  for (int i = 0; i < n; ++i)
    if (!selected[static_cast<std::size_t>(i)].first->IsPoseLocked())
      selected[static_cast<std::size_t>(i)].first->CullPoints(frameInv_, parameters);
}

}  // namespace quarra
