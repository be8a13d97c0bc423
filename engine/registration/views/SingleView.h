#pragma once
// One registered view of a catalog: the points of one or more frames fused in the
// view's own coordinates, the features of those points and the pose that places the
// view in catalog coordinates. Each view saves its points and features to a cache
// file of its own ("SingleView_<index>.bin"); the pose is saved by the catalog.
//
// No lock: the catalog serialises access to its views. Merge alone runs two OpenMP
// threads, one per cloud.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/core/cloud/PtCloud.h"
#include "engine/core/config/ParameterRecords.h"
#include "engine/core/geometry/Matrix4x4.h"
#include "engine/registration/features/FeatureCloud.h"
#include "engine/registration/views/ViewRegistration.h"

namespace quarra {

// What decides, per octree node, which stored points a new depth image carves away.
using CullingParameters = DepthRemovalInput;

// <directory>/Cache/SingleView_<index>.bin
std::filesystem::path MakeSingleViewCachePath(const std::filesystem::path& directory, std::int32_t index);

class SingleView {
 public:
  // An empty view; its points come from `pool` (null: a pool of its own).
  SingleView(const PtCloudParameters& pointParameters, const FeatureCloudParameters& featureParameters,
             std::shared_ptr<PointPool> pool);
  // An empty view with the prototype's parameters and pool; null when it cannot be made.
  static std::unique_ptr<SingleView> CreateFrom(const SingleView& prototype);
  // Leaves the cache file alone: a saved catalog still names it. Stale files go when
  // a catalog's cache is rewritten or erased.
  virtual ~SingleView();
  SingleView(const SingleView&) = delete;
  SingleView& operator=(const SingleView&) = delete;

  virtual PtCloud* GetPointCloud();
  virtual FeatureCloud* GetFeatureCloud();
  virtual Matrix4x4* GetPose();
  virtual void SetPose(const Matrix4x4& pose);
  // The next changed point of the view; added and changed points in catalog
  // coordinates, removed ones as stored. The view index is left to the caller.
  virtual bool PopChange(ViewPointChange& out);
  virtual std::int32_t GetPendingChangeCount();
  // Every point is to be reported as changed again.
  virtual void RequestFullResend();
  // Coarse registration of the frame's features onto the view's: `transform` maps
  // frame to view coordinates, `score` is the consensus inlier count.
  virtual bool MatchFeatures(const FeatureCloud& frameFeatures, Matrix4x4& transform, float& score, float* boxMin,
                             float* boxMax);
  // ICP of the frame onto the view's points from `registration.pose`. On input the
  // error and count of `registration` are the limits (largest rms, fewest inliers);
  // on output they, and the pose, hold what was reached, also on failure.
  virtual bool RefineByIcp(PtCloud& frameCloud, ViewRegistration& registration, bool fast,
                           float maxCorrespondenceDistance, bool mutual);
  // Fuses the frame's points (and features, or its points as features when none are
  // given) placed by the frame's catalog pose.
  virtual bool AddFrame(PtCloud& framePoints, const Matrix4x4& framePose, FeatureCloud* frameFeatures);
  // Fuses another view placed by `otherPose`.
  virtual bool Merge(SingleView& other, const Matrix4x4& otherPose);
  virtual void CullPoints(const Matrix4x4& toFrame, const CullingParameters& parameters);
  // One point of every step + 1 in octree order, starting with the first, moved by
  // transform x pose into `target`; with randomColour all in one drawn colour.
  virtual void ExportPoints(PtCloud& target, const Matrix4x4& transform, unsigned step, bool randomColour);
  virtual std::int32_t RemovePoints(const std::vector<Point*>& points);
  virtual bool RemovePoint(Point* point);
  virtual void InsertPoint(const Point& point);
  virtual bool Write(const std::filesystem::path& directory, std::int32_t index);
  virtual bool Read(const std::filesystem::path& directory, std::int32_t index);
  virtual void SetPoseLocked(bool locked);
  // Removes from `a` the points whose correspondence in `b` under `initial` is an
  // outlier; the view itself is not touched.
  virtual void CullOutliers(PtCloud& a, PtCloud& b, const Matrix4x4& initial);

  // Feature match, then ICP against the limits of `limits`.
  bool Register(PtCloud& frameCloud, const FeatureCloud& frameFeatures, ViewRegistration& out,
                const GroupedViewsParameters& limits, float maxCorrespondenceDistance, bool mutual);
  void Reset();
  // Describes what is still undescribed and rebuilds the feature index.
  void UpdateFeatureIndex();
  void Touch() { timestamp_ = SecondsSinceStart(); }
  // The cache file no longer holds this view (it was erased): the next Write writes.
  void MarkUnsaved() { inSync_ = false; }

  bool IsPoseLocked() const { return poseLocked_; }
  bool IsEnabled() const { return enabled_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool IsInSync() const { return inSync_; }
  double Timestamp() const { return timestamp_; }
  std::int32_t FrameCount() const { return frameCount_; }
  const std::filesystem::path& CachePath() const { return cachePath_; }
  const std::shared_ptr<PointPool>& Pool() const { return pointPool_; }

  // The file's sections at the stream's position: an int32 (0), the features, the points.
  bool WriteSections(std::FILE* file) const;
  bool ReadSections(std::FILE* file);

  // Process clock in seconds; about 1.0 at the first reading.
  static double SecondsSinceStart();

 protected:
  std::filesystem::path cachePath_;
  std::unique_ptr<PtCloud> points_;
  std::unique_ptr<FeatureCloud> features_;
  Matrix4x4 pose_;
  bool resendAllPending_ = false;
  bool poseLocked_ = false;
  bool enabled_ = true;
  bool inSync_ = false;
  double timestamp_ = 0.0;
  std::int32_t frameCount_ = 0;
  std::shared_ptr<PointPool> pointPool_;
};

}  // namespace quarra
