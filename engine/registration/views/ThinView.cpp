/*
 * Forwards matching, ICP and export to the source view and answers edits with a no-op, false or 0.
 * The inherited clouds stay empty, so the points have to be reached through the virtual getters.
 * Write compares its recorded timestamp and point count with the source's, then either passes the
 * source's sections through or builds a filtered copy.
 */
#include "engine/registration/views/ThinView.h"

#include <system_error>

#include "engine/core/util/AtomicFile.h"
#include "engine/core/util/Log.h"

namespace quarra {

// Both pointers must be non-null: the source is read here, the circles when a file is written.
// Time and count already match the source, so it is the false inSync_ that makes the first Write
// produce a file.
ThinView::ThinView(SingleView& prototype, SingleView* source, const Circles3D* regions)
    : SingleView(prototype.GetPointCloud()->Parameters(), prototype.GetFeatureCloud()->GetParameters(),
                 prototype.Pool()),
      source_(source),
      regions_(regions) {
  poseLocked_ = true;
  timestamp_ = source_->Timestamp();
  inSync_ = false;
  resendAllPending_ = false;
  frameCount_ = 1;
  writtenPointCount_ = source_->GetPointCloud()->GetPointCount();
}

ThinView::~ThinView() { source_ = nullptr; }

// The getters hand out the source's own objects, so a change made through these pointers lands in
// the base view.
PtCloud* ThinView::GetPointCloud() { return source_->GetPointCloud(); }
FeatureCloud* ThinView::GetFeatureCloud() { return source_->GetFeatureCloud(); }
Matrix4x4* ThinView::GetPose() { return source_->GetPose(); }
void ThinView::SetPose(const Matrix4x4&) {}
bool ThinView::PopChange(ViewPointChange&) { return false; }
std::int32_t ThinView::GetPendingChangeCount() { return 0; }
void ThinView::RequestFullResend() {}

bool ThinView::MatchFeatures(const FeatureCloud& frameFeatures, Matrix4x4& transform, float& score, float* boxMin,
                             float* boxMax) {
  return frameFeatures.Match(*source_->GetFeatureCloud(), transform, score, boxMin, boxMax);
}

bool ThinView::RefineByIcp(PtCloud& frameCloud, ViewRegistration& registration, bool fast,
                           float maxCorrespondenceDistance, bool mutual) {
  return source_->RefineByIcp(frameCloud, registration, fast, maxCorrespondenceDistance, mutual);
}

bool ThinView::AddFrame(PtCloud&, const Matrix4x4&, FeatureCloud*) { return false; }
bool ThinView::Merge(SingleView&, const Matrix4x4&) { return false; }
void ThinView::CullPoints(const Matrix4x4&, const CullingParameters&) {}

void ThinView::ExportPoints(PtCloud& target, const Matrix4x4& transform, unsigned step, bool randomColour) {
  source_->ExportPoints(target, transform, step, randomColour);
}

std::int32_t ThinView::RemovePoints(const std::vector<Point*>&) { return 0; }
bool ThinView::RemovePoint(Point*) { return false; }
void ThinView::InsertPoint(const Point&) {}
bool ThinView::Read(const std::filesystem::path&, std::int32_t) { return false; }
void ThinView::SetPoseLocked(bool) { poseLocked_ = true; }
void ThinView::CullOutliers(PtCloud&, PtCloud&, const Matrix4x4&) {}

bool ThinView::WriteFiltered(std::FILE* file) const {
  PtCloud& sourcePoints = *source_->GetPointCloud();
  const Matrix4x4& pose = *source_->GetPose();
  PtCloud points(sourcePoints.Parameters());
  FeatureCloud features(source_->GetFeatureCloud()->GetParameters());
  for (const Point* p : sourcePoints.GetPoints()) {
    // The circles are tested against catalog positions, hence the pose; the point itself is stored
    // unmoved, in view coordinates as in any single-view file.
    float placed[3];
    pose.TransformPoint(p->x, p->y, p->z, placed);
    if (InCircleRegions(*regions_, placed)) continue;
    points.Insert(*p);
    features.Insert(*p);
  }
  // Runs after the loop so that the descriptions rest on the surviving points alone.
  features.ComputeFeatures();
  const std::int32_t header = 0;
  return std::fwrite(&header, sizeof header, 1, file) == 1 && features.Write(file) && points.Write(file);
}

bool ThinView::Write(const std::filesystem::path& directory, std::int32_t index) {
  PtCloud& sourcePoints = *source_->GetPointCloud();
  const std::filesystem::path target = MakeSingleViewCachePath(directory, index);
  // As for any view, only the file this view last wrote, still present, counts as in sync.
  std::error_code ec;
  // Removing points from the source leaves its timestamp alone, so the count is compared too: a
  // source cut from 1000 points to 990 is written again.
  if (inSync_ && sourcePoints.GetPointCount() == writtenPointCount_ && timestamp_ == source_->Timestamp() &&
      target == cachePath_ && std::filesystem::exists(target, ec))
    return true;
  cachePath_ = target;
  AtomicFile file;
  std::FILE* out = file.Open(target);
  if (!out) return false;
  // Filtering copies and describes the whole view, so it is done only if some octree cell meets a
  // circle. Otherwise the source's sections go out unchanged, with the features it already has.
  const bool filtered = !regions_->empty() && PtCloud::AnyCellInRegions(sourcePoints.Root(),
                                                                         sourcePoints.Context().CellSize(),
                                                                         *source_->GetPose(), *regions_);
  const bool ok = (filtered ? WriteFiltered(out) : source_->WriteSections(out)) && file.Commit();
  if (!ok) QLOG_ERROR("ThinView: the view file {} was not written", target.string());
  // Recorded after a failure as well; the false inSync_ then makes the next Write try again.
  timestamp_ = source_->Timestamp();
  writtenPointCount_ = sourcePoints.GetPointCount();
  inSync_ = ok;
  return ok;
}

}  // namespace quarra
