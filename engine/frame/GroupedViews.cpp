/*
 * Places depth frames among a catalog's views and queues what changed for a reader. Scan matches a
 * frame against the views, derives its pose, strips locked points, fuses the rest into an old or
 * new view, then culls and optimises. That leaves state for PopChange to drain: a reset flag, a
 * list of removed view ids and a cursor into the views. Scan, Clear and ForceViewOptimize share
 * one non-recursive mutex, so none of them may be called while the same thread holds it.
 */
#include "engine/frame/GroupedViews.h"

#include <algorithm>
#include <future>
#include <new>
#include <utility>

#include "engine/core/config/ParameterManager.h"
#include "engine/core/config/SystemParameters.h"
#include "engine/core/util/Log.h"
#include "engine/registration/views/ViewIndex.h"

namespace quarra {
namespace {

bool IsBiteCatalog(int id) { return id >= 101 && id <= 103; }

}  // namespace

GroupedViews::GroupedViews(int catalogId, SystemParameters* system,
                           LockedRecord<PointCloudParameters>* pointCloudParameters,
                           LockedRecord<FeatureCloudParameters>* featureParameters,
                           LockedRecord<GroupedViewsParameters>* parameters, std::filesystem::path dataDirectory)
    : catalogId_(catalogId),
      system_(system),
      pointCloudParameters_(pointCloudParameters),
      featureParameters_(featureParameters),
      parameters_(parameters),
      dataDirectory_(std::move(dataDirectory)) {
  // The catalog's views and its view points share one point pool.
  const std::shared_ptr<PointPool> pool = CreatePointPool();
  // These are copies made once: OnParametersChanged passes later changes of the shared blocks to
  // the matcher and the optimiser, not to this prototype.
  prototypeView_ = std::make_unique<SingleView>(pointCloudParameters_->Copy(), featureParameters_->Copy(), pool);
  matchGraph_ = std::make_unique<ViewMatchGraph>();
  viewImages_ = std::make_unique<ViewImages>(dataDirectory_);
  viewCloud_ = std::make_shared<ViewCloud>(0.05f, pool);
  match_ = std::make_shared<PMatchImpl>(IsBiteCatalog(catalogId), parameters_->Copy());
  optimizer_ = std::make_shared<POptimizerImpl>(*this, parameters_->Copy());
  refinementPack_ = std::make_unique<RefinementPack>();
  statistics_ = std::make_shared<MatchingStatistics>();
  TrackLiveCatalog(this, true);
}

GroupedViews::~GroupedViews() {
  TrackLiveCatalog(this, false);
  // The derived part is already gone here, so the qualified call names the version that runs. It
  // also waits for the optimiser's task before views are deleted.
  GroupedViews::Clear();
  // Before the views and the graph go: the task's optimiser refers to this catalog.
  optimizer_.reset();
}

void GroupedViews::SetRootFolder(const std::filesystem::path& folder) {
  // The image store has its own directory, so both must change together; SetImageDirectory moves
  // the images alone.
  dataDirectory_ = folder;
  viewImages_->SetDirectory(folder);
}

void GroupedViews::OnParametersChanged() {
  match_->ApplyParameters(parameters_->Copy());
  optimizer_->SetParameters(parameters_->Copy());
}

void GroupedViews::Clear() {
  std::lock_guard guard(mutex_);
  // A queued optimisation is taken back, a running one finishes first.
  optimizer_->WaitForTask();
  statistics_->Reset();
  views_.clear();
  matchGraph_->Clear();
  viewImages_->Clear();
  viewCloud_->Clear();
  biteOrientation_ = Matrix4x4();
  changeCursor_ = -1;
  scanCount_ = 1;
  // PopChange answers false while there are no views, so this flag survives until the catalog has
  // a view again and is then the first change reported.
  resetPending_ = true;
  InvalidateRefinement();
  ClearLockedRegions();
  match_->Reset();
}

PMatchImpl* GroupedViews::ResetMatchState() {
  match_->ResetMatchState();
  return match_.get();
}

void GroupedViews::ForceViewOptimize() {
  if (!system_) return;
  // One copy serves both the test and the optimiser call, so a parameter change in between cannot
  // split them.
  const AlgorithmParameters algorithm = system_->Algorithm().Copy();
  if (!algorithm.bundleAdjustmentEnable) return;
  std::lock_guard guard(mutex_);
  optimizer_->DoViewOptimize(scanCount_, true, algorithm);
}

void GroupedViews::ApplyViewPoses(const ViewPoseMap& poses, std::map<std::int32_t, float>& motions,
                                  float threshold) {
  // The qualifier is needed because the member of the same name hides the free function. The
  // refine result goes only when that function answers true.
  if (quarra::ApplyViewPoses(views_, *viewCloud_, poses, motions, threshold)) InvalidateRefinement();
}

void GroupedViews::UpdateAllFeatureIndexes() {
  for (auto& [index, view] : views_)
    if (view) view->UpdateFeatureIndex();
}

void GroupedViews::ScaleImageBrightness(float factor) {
  // The lower bound keeps a factor of 0 from making an image black for good: 0.001 can still be
  // scaled up. Clamping loses information, so 0.8 times 1.5 gives 1, and dividing by 1.5
  // afterwards gives about 0.67.
  for (auto& [view, entries] : viewImages_->Entries())
    for (ViewImageEntry& e : entries) e.brightness = std::clamp(e.brightness * factor, 0.001f, 1.0f);
}

SingleView* GroupedViews::CreateSingleView(std::int32_t& index) {
  std::unique_ptr<SingleView> view = SingleView::CreateFrom(*prototypeView_);
  if (!view) {
    QLOG_ERROR("GroupedViews: Failed to create single view");
    index = -1;
    return nullptr;
  }
  // Taken before the move empties the pointer. The map owns the view, so the caller's pointer ends
  // with DeleteView or Clear.
  SingleView* raw = view.get();
  index = InsertNewView(views_, std::move(view));
  return raw;
}

std::int32_t GroupedViews::AdoptView(std::unique_ptr<SingleView> view) { return InsertNewView(views_, std::move(view)); }

void GroupedViews::DeleteView(std::int32_t index, bool deleteImageFiles) {
  // Whatever is filed under the index goes before the view itself. Callers that want the removal
  // reported must queue the id themselves, as RemoveEmptyViews does.
  matchGraph_->RemoveEdges(index, false);
  viewImages_->Erase(index, deleteImageFiles);
  viewCloud_->EraseView(index);
  views_.erase(index);
}

SingleView* GroupedViews::FindView(std::int32_t index) const {
  const auto it = views_.find(index);
  return it == views_.end() ? nullptr : it->second.get();
}

std::int32_t GroupedViews::GetPointCount() const {
  std::int32_t count = 0;
  for (const auto& [index, view] : views_)
    if (view) count += view->GetPointCloud()->GetPointCount();
  return count;
}

std::int32_t GroupedViews::GetPendingChangeCount() const {
  if (views_.empty()) return 0;
  // A pending reset hides the rest: with 2 removed views and 30 point changes waiting the answer
  // is 1, and once the reset is popped it is 32.
  if (resetPending_) return 1;
  std::int32_t count = static_cast<std::int32_t>(removedViewIds_.size());
  for (const auto& [index, view] : views_)
    if (view) count += view->GetPendingChangeCount();
  return count;
}

bool GroupedViews::PopChange(ViewPointChange& out) {
  // Comes before the flag and the list are read, so neither is used up while the catalog has no
  // views.
  if (views_.empty()) return false;
  if (resetPending_) {
    resetPending_ = false;
    out.kind = kChangeCatalogReset;
    out.viewId = 0;
    return true;
  }
  if (!removedViewIds_.empty()) {
    out.kind = kChangeViewRemoved;
    out.viewId = removedViewIds_.front();
    removedViewIds_.pop_front();
    return true;
  }
  return PopViewChange(views_, changeCursor_, out);
}

void GroupedViews::RemoveEmptyViews() {
  for (auto it = views_.begin(); it != views_.end();) {
    if (it->second && it->second->GetPointCloud()->GetPointCount() > 0) {
      ++it;
      continue;
    }
    const std::int32_t index = it->first;
    // Step on first, since DeleteView erases this entry and would leave the iterator invalid. A
    // null entry is removed like an empty view.
    ++it;
    DeleteView(index, false);
    removedViewIds_.push_back(index);
  }
}

bool GroupedViews::Scan(std::int32_t frameNumber, PtCloud* frameCloud, FeatureCloud* frameFeatures,
                        Matrix4x4* outPose, const TImagePool<Point, 2>* rangeImage,
                        const ImageRgb_pool* colourImage, const Imagefloat_pool* weightImage) {
  statistics_->BeginStep();
  if (!frameFeatures || !frameCloud || frameCloud->GetPointCount() == 0) {
    statistics_->EndStep();
    return false;
  }
  std::unique_lock guard(mutex_);
  // Counted before locked points are dropped; the culling test and the inlier ratio both refer to
  // the whole frame.
  const std::int32_t framePoints = frameCloud->GetPointCount();
  ViewMatches matches;
  if (match_->matchAllRecent) {
    match_->MatchRecentViews(views_, *frameCloud, *frameFeatures, matches);
  } else {
    match_->SelectCandidateViews(views_, *viewCloud_);
    match_->MatchToInternal(views_, *frameCloud, *frameFeatures, matches);
  }
  std::int32_t target = -1;
  const bool createNew = match_->SelectTargetView(frameNumber, views_, matches, target);

  bool result = true;
  bool registered = true;
  Matrix4x4 framePose;
  float inlierRatio = 0.0f;
  // No target is a failure only when the catalog already holds points. In an empty one the frame
  // goes on with the initial pose, which is how the first view can arise.
  if (target == -1 && GetPointCount() != 0) {
    result = registered = false;
    changeCursor_ = -1;
  } else {
    const ViewRegistration entry = matches[target];
    // The match pose leads from the frame to the target view, and the view's pose from there to
    // catalog coordinates.
    if (SingleView* targetView = FindView(target)) framePose = Product(*targetView->GetPose(), entry.pose);
    DropLockedFramePoints(*frameCloud, framePose);
    // The view that took the frame; none when no point of the frame is left.
    SingleView* took = nullptr;
    if (frameCloud->GetPointCount() > 0) {
      std::int32_t id = target;
      Matrix4x4 toView;
      if (createNew) {
        took = CreateSingleView(id);
        if (!took) {
          QLOG_ERROR("Failed to create merged single view");
          result = registered = false;
        } else {
          took->SetPose(framePose);
        }
      } else {
        took = FindView(target);
        toView = Inverse(entry.pose);
      }
      if (took) {
        matchGraph_->RecordMatches(id, matches, toView);
        // For a new view, whose pose is the frame's, this comes out as the identity; for an
        // existing one it equals the match pose, up to rounding.
        const Matrix4x4 cameraInView = Product(Inverse(*took->GetPose()), framePose);
        // The camera image goes to disk while the frame is fused.
        auto image = std::async(std::launch::async, [&] {
          if (colourImage) viewImages_->AddImage(id, colourImage, weightImage, cameraInView);
          return true;
        });
        if (took->AddFrame(*frameCloud, framePose, frameFeatures))
          took->UpdateFeatureIndex();
        else
          result = false;
        // The task refers to locals of this block, so it must end before they do and before id is
        // used further. Should fusion throw, the future's destructor waits instead.
        image.wait();
        if (result && system_) {
          const AlgorithmParameters algorithm = system_->Algorithm().Copy();
          // Points that the frame shows to lie in free space go from the older views.
          if (algorithm.pointCullingEnable && rangeImage &&
              static_cast<std::int32_t>(static_cast<float>(framePoints) * 0.7f) < entry.inlierCount)
            optimizer_->Culler().Cull(views_, GetPointCount(), *rangeImage, framePose,
                                      ParameterManager::Instance().Environment().envType);
          if (algorithm.bundleAdjustmentEnable) optimizer_->DoViewOptimize(scanCount_, false, algorithm);
        }
        changeCursor_ = id;
        // A new view got its index only now, and UpdateLastPose below needs that index rather than
        // the matched one.
        target = id;
      }
    }
    if (registered) {
      // With no view to take the frame (every point dropped) nothing is touched: the
      // frame still counts as placed where its match put it.
      if (took) {
        match_->UpdateLastPose(*viewCloud_, target, framePose);
        took->Touch();
      }
      if (outPose) {
        *outPose = framePose;
        // A caller that passes no outPose leaves the scan count, the direction score and the
        // refine result as they were.
        ++scanCount_;
        directionScore_ = 0.0f;
        InvalidateRefinement();
        inlierRatio = static_cast<float>(entry.inlierCount) / static_cast<float>(framePoints);
      }
    }
  }
  // The statistics calls that follow need nothing the catalog mutex guards.
  guard.unlock();
  statistics_->EndStep();
  if (outPose && registered && result) statistics_->AddSample(framePose, inlierRatio);
  return result;
}

void GroupedViews::ExportPointArrays(std::vector<float>& points, std::vector<std::uint8_t>& colors,
                                     std::vector<float>& weights) {
  quarra::ExportPointArrays(views_, GetPointCount(), points, colors, weights);
}

void GroupedViews::ExportViewPoints(PtCloud& target, bool useBiteOrientation, unsigned step, bool randomColour) {
  const Matrix4x4 transform = useBiteOrientation ? biteOrientation_ : Matrix4x4();
  for (const auto& [index, view] : views_)
    if (view) view->ExportPoints(target, transform, step, randomColour);
}

std::int32_t GroupedViews::GetNeighborImages(const Matrix4x4& pose, float u, float v, std::int32_t maxCount,
                                             ImageNameSlot* names) {
  return quarra::GetNeighborImages(views_, *viewImages_, pose, u, v, maxCount, names);
}

void GroupedViews::GetViewPoses(std::map<std::int32_t, Matrix4x4>& out) const {
  out.clear();
  for (const auto& [index, view] : views_)
    if (view) out[index] = *view->GetPose();
}

void GroupedViews::InvalidateRefinement() {
  // Tested again inside the critical section, because another thread may release the mesh in
  // between. The section's name is process-wide, so catalogs exclude one another here too.
  if (!refinementPack_->GetRefinedMesh()) return;
#pragma omp critical(odx_refinement)
  {
    if (refinementPack_->GetRefinedMesh()) refinementPack_->Release();
  }
}

}  // namespace quarra
