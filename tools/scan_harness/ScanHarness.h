#pragma once
// A synthetic intra-oral scan with ground truth, for the registration tests and
// benchmarks: a row of four crown-like bumps on a curved base, a camera path along
// the row and back, and per pose the frame the engine's frame step would hand to
// registration (points in camera coordinates, range image, feature cloud).
//
// The camera looks along its -z axis from `standOff` above the surface; a frame is the
// surface seen through a per-pixel depth buffer (nearest surface sample per pixel).
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "engine/core/cloud/PtCloud.h"
#include "engine/core/geometry/Matrix4x4.h"
#include "engine/core/memory/TImage.h"
#include "engine/registration/features/FeatureCloud.h"

namespace quarra::scanharness {

// About 40 x 12 x 8 mm: x along the row, y across, z up. Four crowns with unequal
// cusps and fissures on a base that curves down towards both ends and one side.
class ScanSurface {
 public:
  static constexpr float kHalfLength = 20.0f;
  static constexpr float kHalfWidth = 6.0f;

  // A raised spot on top of the surface, for a scan of a changed surface: a Gaussian
  // of `height` with spread `sigma` around (x, y).
  struct Spot {
    float x = 0.0f, y = 0.0f;
    float height = 0.0f;
    float sigma = 1.0f;
  };
  ScanSurface() = default;
  explicit ScanSurface(const Spot& spot) : spot_(spot) {}

  float Height(float x, float y) const;
  // Unit normal, pointing up (+z side).
  void Normal(float x, float y, float n[3]) const;
  // Distance of a point from the surface along the local normal (first order).
  float Distance(const float p[3]) const;

 private:
  Spot spot_;
};

struct PathOptions {
  int frames = 200;
  float standOff = 12.0f;   // camera height above the base
  float travel = 32.0f;     // x range of the camera centre, centred on the row
  float maxTiltDegrees = 6.0f;
};

// Camera-to-catalog poses along the row and back: steps of 0.3 to 1.5, at most 3
// degrees of turn between frames.
std::vector<Matrix4x4> ScanPath(const PathOptions& options = {});

struct FrameOptions {
  int columns = 128;          // depth-buffer pixels
  int rows = 100;
  float pixel = 0.125f;       // mm per pixel at the surface
  float noise = 0.0f;         // standard deviation along the viewing axis
  std::uint32_t seed = 1;
  PtCloudParameters cloud{0.05f, 5};
  FeatureCloudParameters features{};
};

struct SyntheticFrame {
  std::unique_ptr<PtCloud> points;       // camera coordinates, normals facing the camera
  std::unique_ptr<FeatureCloud> features;  // inserted, described, indexed
  std::unique_ptr<TImage<Point, 2>> rangeImage;  // camera pixel order, weight 0 where empty
  Matrix4x4 truth;                       // camera to catalog
};

// The frame seen from `cameraPose`.
SyntheticFrame RenderFrame(const ScanSurface& surface, const Matrix4x4& cameraPose, const FrameOptions& options = {});
// The frame's range image in pooled memory, as the scan step takes it.
std::unique_ptr<TImagePool<Point, 2>> PooledRangeImage(const SyntheticFrame& frame);

struct PoseError {
  float translation = 0.0f;  // mm
  float degrees = 0.0f;
};
// The error of an estimated pose against the truth, both relative to the first
// frame (whose pose defines the catalog's coordinates): estimated vs first^-1 x truth.
PoseError ComparePose(const Matrix4x4& estimated, const Matrix4x4& firstTruth, const Matrix4x4& truth);

struct Report {
  int frames = 0;
  int registered = 0;
  float maxTranslationError = 0.0f;
  float maxRotationErrorDegrees = 0.0f;
  float maxFramesPerView = 0.0f;
  float withinTolerance = 0.0f;  // share of the exported points within the tolerance
  float RegisteredFraction() const { return frames ? static_cast<float>(registered) / frames : 0.0f; }
};

// Share of `points` (catalog coordinates, placed by the first frame's truth) within
// `tolerance` of the surface.
float ShareNearSurface(const ScanSurface& surface, const Matrix4x4& firstTruth, PtCloud& points, float tolerance);

}  // namespace quarra::scanharness
