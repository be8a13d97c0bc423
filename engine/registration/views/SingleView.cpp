/*
 * Fuses frames and other views into two clouds in the view's own coordinates, points for ICP and
 * features for coarse matching, and applies the pose when points leave through PopChange or
 * ExportPoints. Register chains the feature match into ICP and reports a pose relative to the
 * view, whereas AddFrame expects the frame's pose in the catalog. AddFrame, Merge and the
 * single-point edits clear inSync_, which Write consults before it skips a file.
 */
#include "engine/registration/views/SingleView.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <random>
#include <string>
#include <system_error>

#include "engine/core/util/AtomicFile.h"
#include "engine/core/util/Log.h"
#include "engine/registration/icp/IcpRegistration.h"
#include "engine/registration/views/PointTransform.h"

namespace quarra {
namespace {

// Gives a^-1 x b. With the view's pose as a and a frame's pose as b, the product leads from the
// frame through the catalog into the view: for pure shifts of 2 and 5 along x, the frame's origin
// lands at 3.
Matrix4x4 InverseTimes(const Matrix4x4& a, const Matrix4x4& b) {
  Matrix4x4 m = a;
  m.Invert();
  m.Multiply(b);
  return m;
}

// One colour channel for exported points: a draw in [0, 32767] scaled to a byte. A
// generator per thread, so parallel exports neither share state nor race.
std::uint8_t DrawColourChannel() {
  thread_local std::mt19937 engine{std::random_device{}()};
  std::uniform_int_distribution<int> draw(0, 32767);
  // Truncates: 16384 gives 127.5 and becomes 127, and only a draw of 32767 reaches 255.
  return static_cast<std::uint8_t>(static_cast<int>(draw(engine) * 255.0 / 32767.0));
}

// Inserts a moved copy of every listed point into a point or feature cloud.
template <typename Cloud>
void InsertMoved(Cloud& cloud, const std::vector<Point*>& points, const Matrix4x4& m) {
  for (const Point* p : points) {
    Point copy = *p;
    TransformPoint(copy, m);
    cloud.Insert(copy);
  }
}

}  // namespace

std::filesystem::path MakeSingleViewCachePath(const std::filesystem::path& directory, std::int32_t index) {
  return directory / "Cache" / ("SingleView_" + std::to_string(index) + ".bin");
}

// The pool is copied into the cloud before it is moved into pointPool_, because members are
// initialised in declaration order; declaring pointPool_ ahead of points_ would hand the cloud an
// empty pointer.
SingleView::SingleView(const PtCloudParameters& pointParameters, const FeatureCloudParameters& featureParameters,
                       std::shared_ptr<PointPool> pool)
    : points_(std::make_unique<PtCloud>(pointParameters, pool)),
      features_(std::make_unique<FeatureCloud>(featureParameters)),
      pointPool_(std::move(pool)) {
  points_->SetChangeTracking(true);
}

std::unique_ptr<SingleView> SingleView::CreateFrom(const SingleView& prototype) {
  try {
    return std::make_unique<SingleView>(prototype.points_->Parameters(), prototype.features_->GetParameters(),
                                        prototype.pointPool_);
  } catch (const std::bad_alloc&) {
    QLOG_ERROR("SingleView: no memory for a new view");
    return nullptr;
  }
}

SingleView::~SingleView() = default;

PtCloud* SingleView::GetPointCloud() { return points_.get(); }
FeatureCloud* SingleView::GetFeatureCloud() { return features_.get(); }
Matrix4x4* SingleView::GetPose() { return &pose_; }
void SingleView::SetPose(const Matrix4x4& pose) { pose_ = pose; }

// The pose is applied when a change is popped, not when it is recorded, so a SetPose in between
// already counts. SetPose itself marks nothing: points popped earlier are reported at the new pose
// only after RequestFullResend.
bool SingleView::PopChange(ViewPointChange& out) {
  if (resendAllPending_) {
    points_->MarkAllChanged();
    resendAllPending_ = false;
  }
  PtCloud::Change change;
  if (!points_->PopChange(change)) return false;
  out.kind = change.kind;
  out.index = change.index;
  out.value = change.value;
  if (out.kind == kStatusAdded || out.kind == kStatusChanged) TransformPoint(out.value, pose_);
  return true;
}

std::int32_t SingleView::GetPendingChangeCount() {
  if (!resendAllPending_) return static_cast<std::int32_t>(points_->GetPendingChangeCount());
  // An estimate before the marking; a second parameter of 0 would divide by zero.
  const std::int32_t divisor = std::max<std::int32_t>(1, points_->Parameters().slot2);
  // 1000 points with slot2 = 5 give 200; with slot2 = 0 the divisor is 1 and the answer 1000.
  return points_->GetPointCount() / divisor;
}

void SingleView::RequestFullResend() { resendAllPending_ = true; }

bool SingleView::MatchFeatures(const FeatureCloud& frameFeatures, Matrix4x4& transform, float& score,
                               float* boxMin, float* boxMax) {
  return frameFeatures.Match(*features_, transform, score, boxMin, boxMax);
}

bool SingleView::RefineByIcp(PtCloud& frameCloud, ViewRegistration& registration, bool fast,
                             float maxCorrespondenceDistance, bool mutual) {
  IcpRegistration icp;
  icp.maxCorrespondenceDistance = maxCorrespondenceDistance;
  IcpResult result;
  result.pose = registration.pose;
  // A view without points fails here: a frame must never be placed on nothing.
  bool ok = icp.Register(frameCloud, *points_, result, fast, mutual);
  const auto inliers = static_cast<std::int32_t>(static_cast<float>(frameCloud.GetPointCount()) * result.inlierRatio);
  const float rms = std::sqrt(result.meanSquaredError);
  // Must come before the assignments below, which replace the limits with the values reached.
  // Meeting a limit exactly passes. A caller that tries again with the same object has to set its
  // limits anew.
  if (rms > registration.rmsError || inliers < registration.inlierCount) ok = false;
  registration.pose = result.pose;
  registration.rmsError = rms;
  registration.inlierCount = inliers;
  return ok;
}

// Both steps are virtual calls, so a thin view runs them against its source. Without a feature
// match `out` stays as it was; after a failed ICP, rmsError still holds the error reached.
bool SingleView::Register(PtCloud& frameCloud, const FeatureCloud& frameFeatures, ViewRegistration& out,
                          const GroupedViewsParameters& limits, float maxCorrespondenceDistance, bool mutual) {
  Matrix4x4 transform;
  float score = 0.0f;
  if (!MatchFeatures(frameFeatures, transform, score, nullptr, nullptr) || !(score > 5.0f)) return false;
  out.pose = transform;
  // These are the limits RefineByIcp tests: 1000 frame points with minInliersRatio 0.25 need 250
  // inliers.
  out.rmsError = limits.maxDistance;
  out.inlierCount = static_cast<std::int32_t>(static_cast<float>(frameCloud.GetPointCount()) * limits.minInliersRatio);
  if (!RefineByIcp(frameCloud, out, false, maxCorrespondenceDistance, mutual)) {
    out.pose = Matrix4x4::Identity();
    out.inlierCount = 0;
    return false;
  }
  return true;
}

bool SingleView::AddFrame(PtCloud& framePoints, const Matrix4x4& framePose, FeatureCloud* frameFeatures) {
  const Matrix4x4 toView = InverseTimes(pose_, framePose);
  const std::vector<Point*>& list = framePoints.GetPoints();
  InsertMoved(*points_, list, toView);
  if (frameFeatures)
    features_->Insert(*frameFeatures, toView);
  else
    InsertMoved(*features_, list, toView);
  // A thin view standing for this one compares this time to decide whether its own file is out of
  // date.
  timestamp_ = SecondsSinceStart();
  inSync_ = false;
  ++frameCount_;
  return true;
}

bool SingleView::Merge(SingleView& other, const Matrix4x4& otherPose) {
  const Matrix4x4 toView = InverseTimes(pose_, otherPose);
  // Taken before the region: the list is rebuilt inside the process-wide critical
  // section, which the two threads would otherwise contend for.
  const std::vector<Point*> list = other.points_->GetPoints();
  const bool otherHasFeatures = other.features_->GetPointCount() > 0;
#pragma omp parallel num_threads(2)
  {
#pragma omp master
    // The master block has no barrier, so the second thread goes straight on to the single block
    // and each cloud has one writer. If only one thread is granted, it runs both blocks in turn.
    // The state after the region is set once both are done.
    InsertMoved(*points_, list, toView);
#pragma omp single
    {
      if (otherHasFeatures)
        features_->Insert(*other.features_, toView);
      else
        InsertMoved(*features_, list, toView);
    }
  }
  timestamp_ = SecondsSinceStart();
  inSync_ = false;
  frameCount_ += other.frameCount_;
  return true;
}

void SingleView::CullPoints(const Matrix4x4& toFrame, const CullingParameters& parameters) {
  // The product takes stored points through the catalog into the frame, so they can be tested
  // there without being moved.
  points_->RemoveByDepthImage(Product(toFrame, pose_), parameters);
}

void SingleView::ExportPoints(PtCloud& target, const Matrix4x4& transform, unsigned step, bool randomColour) {
  std::uint8_t colour[3] = {0, 0, 0};
  if (randomColour)
    for (std::uint8_t& c : colour) c = DrawColourChannel();
  const Matrix4x4 m = Product(transform, pose_);
  unsigned skip = 0;
  for (auto it = points_->Begin(); !(it == points_->End()); it.Next()) {
    // Counts down the points to leave out: step 2 exports points 0, 3, 6 and so on, step 0 exports
    // all.
    if (skip > 0) {
      --skip;
      continue;
    }
    Point copy = *it.Current();
    TransformPoint(copy, m);
    if (randomColour) {
      copy.red = colour[0];
      copy.green = colour[1];
      copy.blue = colour[2];
    }
    target.Insert(copy);
    skip = step;
  }
}

// Null entries and failed removals are not counted. The timestamp stays, so a thin view notices
// the loss by the point count instead.
std::int32_t SingleView::RemovePoints(const std::vector<Point*>& points) {
  std::int32_t removed = 0;
  for (Point* p : points)
    if (p && points_->Remove(p)) ++removed;
  inSync_ = false;
  return removed;
}

bool SingleView::RemovePoint(Point* point) {
  const bool removed = points_->Remove(point);
  inSync_ = false;
  return removed;
}

// Expects view coordinates, since no pose is applied, and leaves the features alone.
void SingleView::InsertPoint(const Point& point) {
  points_->Insert(point);
  inSync_ = false;
}

// ReadSections relies on this order, and the thin view's filtered save repeats it.
bool SingleView::WriteSections(std::FILE* file) const {
  const std::int32_t header = 0;
  return std::fwrite(&header, sizeof header, 1, file) == 1 && features_->Write(file) && points_->Write(file);
}

bool SingleView::ReadSections(std::FILE* file) {
  std::int32_t header = 0;  // any value reads as 0 does
  if (std::fread(&header, sizeof header, 1, file) != 1) {
    QLOG_ERROR("SingleView: the view file ends before its header");
    return false;
  }
  return features_->Read(file) && points_->Read(file);
}

bool SingleView::Write(const std::filesystem::path& directory, std::int32_t index) {
  const std::filesystem::path target = MakeSingleViewCachePath(directory, index);
  // In sync counts only for the file this view last wrote or read, and only while it
  // is still there: another folder, or a file erased behind the view's back, is written.
  std::error_code ec;
  // With an error code, a failed existence check counts as absent instead of throwing, and the
  // file is written.
  if (inSync_ && target == cachePath_ && std::filesystem::exists(target, ec)) return true;
  cachePath_ = target;
  AtomicFile file;
  std::FILE* out = file.Open(target);
  if (!out) return false;
  const bool ok = WriteSections(out) && file.Commit();
  inSync_ = ok;
  return ok;
}

bool SingleView::Read(const std::filesystem::path& directory, std::int32_t index) {
  cachePath_ = MakeSingleViewCachePath(directory, index);
  std::FILE* in = std::fopen(cachePath_.c_str(), "rb");
  if (!in) return false;
  const bool ok = ReadSections(in);
  if (ok) {
    // Describing comes before indexing, as in UpdateFeatureIndex, but here the view ends in sync
    // because its clouds have just come from this file.
    features_->ComputeFeatures();
    features_->BuildIndex();
    inSync_ = true;
  }
  // The lock is dropped even when the sections fail to read; a file that cannot be opened leaves
  // it as it was.
  poseLocked_ = false;
  std::fclose(in);
  return ok;
}

void SingleView::SetPoseLocked(bool locked) { poseLocked_ = locked; }

void SingleView::CullOutliers(PtCloud& a, PtCloud& b, const Matrix4x4& initial) {
  IcpRegistration icp;
  icp.CullOutliers(a, b, initial);
}

// Lock, enabled flag, cache path and a pending resend survive. The timestamp 0.0 lies before any
// reading of SecondsSinceStart.
void SingleView::Reset() {
  points_->Clear();
  features_->Clear();
  pose_ = Matrix4x4::Identity();
  timestamp_ = 0.0;
  inSync_ = false;
  frameCount_ = 0;
}

void SingleView::UpdateFeatureIndex() {
  features_->ComputeFeatures();
  features_->BuildIndex();
  inSync_ = false;
}

double SingleView::SecondsSinceStart() {
  // Fixed by the first call: at a clock of 50.0 the base becomes 49.0 and the result about 1.0; at
  // 53.5 the result is 4.5.
  static const double base = omp_get_wtime() - 1.0;
  return omp_get_wtime() - base;
}

}  // namespace quarra
