#pragma once
// The registered views of one catalog: every depth frame of the catalog is registered
// against its views (feature match, then ICP), fused into a view or made a view of its
// own, its camera image kept, its registrations recorded in the match graph; the point
// changes are then popped into the live surface. Refine, bite recognition and texture
// mapping read the views through the accessors.
//
// The catalog mutex serialises Scan and Clear; accessors, PopChange and point edits
// take no lock, and the engine keeps them apart from a running Scan of the catalog.
// View optimisation may run on the process's worker thread while scanning goes on; it
// reads only a snapshot, and Clear and the destructor wait for it before deleting views.
// The cache file (Write, Read) is in GroupedViewsCache.cpp, the regions and point
// edits in GroupedViewsRegions.cpp.
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/core/memory/ImageTypes.h"
#include "engine/core/config/LockedRecord.h"
#include "engine/core/geometry/Matrix4x4.h"
#include "engine/core/config/ParameterRecords.h"
#include "engine/core/geometry/Point.h"
#include "engine/core/memory/TImage.h"
#include "engine/core/cloud/PolygonRegion3D.h"
#include "engine/frame/CatalogCacheFile.h"
#include "engine/refine/input/MeshingPoints.h"
#include "engine/registration/graph/ViewMatchGraph.h"
#include "engine/registration/views/MatchingStatistics.h"
#include "engine/registration/views/PMatchImpl.h"
#include "engine/registration/views/POptimizerImpl.h"
#include "engine/registration/views/RefinementPack.h"
#include "engine/registration/views/ViewCloud.h"
#include "engine/registration/views/ViewImages.h"
#include "engine/registration/views/ViewSetOperations.h"

namespace quarra {

class SystemParameters;

class GroupedViews : public PointArraySource, public ViewPoseOwner {
 public:
  // The parameter blocks are the catalog manager's: every catalog shares them.
  GroupedViews(int catalogId, SystemParameters* system, LockedRecord<PointCloudParameters>* pointCloudParameters,
               LockedRecord<FeatureCloudParameters>* featureParameters,
               LockedRecord<GroupedViewsParameters>* parameters, std::filesystem::path dataDirectory);
  virtual ~GroupedViews();
  GroupedViews(const GroupedViews&) = delete;
  GroupedViews& operator=(const GroupedViews&) = delete;

  // Empties the catalog's views: the live surface then hears of a reset first.
  virtual void Clear();
  // The next four frames are not screened against the last one.
  virtual PMatchImpl* ResetMatchState();
  // The next change for the live surface: a catalog reset (5), a removed view (6), then
  // the views' point changes, one view drained after the other.
  virtual bool PopChange(ViewPointChange& out);
  // With bundle adjustment on, an optimisation of the view poses now.
  virtual void ForceViewOptimize();
  // The catalog lock: new frames add nothing inside the regions, and the views placed
  // inside keep their poses. An empty list locks nothing.
  virtual void SetLockedRegions(const std::vector<PolygonRegion3D>& regions);
  virtual void ClearLockedRegions();
  virtual bool IsPointLocked(const Point& point, const Matrix4x4& pose) const;
  // Points of the frame that fall into locked regions leave it before fusion.
  virtual void DropLockedFramePoints(PtCloud& frameCloud, const Matrix4x4& framePose);

  // Registers one frame; true when it was placed (outPose then holds its pose).
  bool Scan(std::int32_t frameNumber, PtCloud* frameCloud, FeatureCloud* frameFeatures, Matrix4x4* outPose,
            const TImagePool<Point, 2>* rangeImage, const ImageRgb_pool* colourImage,
            const Imagefloat_pool* weightImage);
  // A new, empty view under the next process-wide index; null (index -1) on failure.
  SingleView* CreateSingleView(std::int32_t& index);
  // Views without points go, each reported once as removed.
  void RemoveEmptyViews();

  // The meshing input of a refine: every view's points of non-zero weight and finite
  // normal, in catalog coordinates.
  void ExportPointArrays(std::vector<float>& points, std::vector<std::uint8_t>& colors,
                         std::vector<float>& weights) override;
  void ExportViewPoints(PtCloud& target, bool useBiteOrientation, unsigned step, bool randomColour);
  std::int32_t GetNeighborImages(const Matrix4x4& pose, float u, float v, std::int32_t maxCount,
                                 ImageNameSlot* names);
  void GetViewPoses(std::map<std::int32_t, Matrix4x4>& out) const override;
  ViewTable GetViewTable() const override { return MakeViewTable(views_); }
  ViewMatchGraph& OptimizationGraph() override { return *matchGraph_; }
  // Optimised poses into the views (the anchor keeps its pose), then the refine result
  // goes; nothing happens for an empty table.
  void ApplyViewPoses(const ViewPoseMap& poses, std::map<std::int32_t, float>& motions, float threshold) override;
  POptimizerImpl& Optimizer() { return *optimizer_; }
  void InvalidateRefinement();
  void UpdateAllFeatureIndexes();
  // Every image's brightness times the factor, kept within [0.001, 1].
  void ScaleImageBrightness(float factor);
  void SetImageDirectory(const std::filesystem::path& directory) { viewImages_->SetDirectory(directory); }
  // Whether the points changed since a restorative copy last synchronised.
  bool HasChangedSinceSync() const { return syncedPointCount_ != GetPointCount(); }
  void SetSyncedPointCount(std::int32_t count) { syncedPointCount_ = count; }
  void CopyRefinementPack(const GroupedViews& other) { refinementPack_->CopyFrom(other.refinementPack_.get()); }
  // Rebuilds the catalog from the regions: per region one new view at the identity,
  // pose-locked, holding the points of all views the region selects and linked to each
  // of them; every older view is disabled.
  void SetEnabledRegions(const std::vector<PolygonRegion3D>& regions);
  // Drops the enabled regions and disables every view.
  void RemoveEnabledRegions();
  // Point edits of other steps on one view; locked points stay, and what is removed or
  // inserted drops the refine result. RemoveViewPoints nulls the locked entries of the
  // list, copies the others to `removed` (when given) and answers how many went.
  std::int32_t RemoveViewPoints(std::int32_t viewIndex, std::vector<Point*>& points, std::vector<Point>* removed);
  bool RemoveViewPoint(SingleView* view, Point* point);
  bool InsertViewPoint(SingleView* view, const Point& point);
  std::vector<PolygonRegion3D> GetRoiRegions() const { return roiRegions_; }
  void SetRoiRegions(const std::vector<PolygonRegion3D>& regions) { roiRegions_ = regions; }
  using ContactPoint = CatalogContactPoint;
  void GetContactPoints(std::vector<ContactPoint>& out) const { out = contactPoints_; }
  std::int32_t GetContactPointCount() const { return static_cast<std::int32_t>(contactPoints_.size()); }
  void SetContactPoints(const std::vector<ContactPoint>& points) { contactPoints_ = points; }
  // The catalog cache file "Cache/GroupedViews_<id>.bin" with the view files, the match
  // graph and the image entries. Write replaces every file atomically, the catalog file
  // last, then deletes the view files that only the replaced catalog file named. Read
  // merges the file into the catalog; false (logged) at the first unsound part.
  bool Write(const std::filesystem::path& directory, int catalogId);
  bool Read(const std::filesystem::path& directory, int catalogId);
  // The saved data of a catalog that is gone: its catalog, match and image entry files
  // and the view files its catalog file names, but not those a live catalog holds
  // (after a swap another catalog may). A missing file is no error; false (logged)
  // when a file stays.
  static bool EraseCache(const std::filesystem::path& directory, int catalogId);

  // Called on a bite catalog: registers its views onto the arch catalog's views (the
  // oldest first, at most maxViews of them unless it is negative) and answers the best
  // transform from bite to arch coordinates, stored or new; true when there is one.
  // The tries are kept as edges of this catalog's graph, so a pair is tried once. The
  // arch catalog is read without its lock: it must not be scanning meanwhile.
  bool RegisterBiteToArch(GroupedViews& arch, ViewRegistration& result, std::int32_t maxViews);
  // One view of this catalog against the arch catalog's views; answers the ICP runs.
  std::int32_t MatchViewToViews(GroupedViews& arch, SingleView& view, ViewMatches& matches, std::int32_t maxCandidates);
  // ICP runs made by bite registration so far.
  std::int32_t GetBiteRefinementCount() const { return biteRefinements_; }

  // Sum of the point counts of all views.
  std::int32_t GetPointCount() const;
  std::int32_t GetPendingChangeCount() const;
  SingleView* FindView(std::int32_t index) const;
  const ViewMap& Views() const { return views_; }
  std::int32_t GetScanCount() const { return scanCount_; }
  std::int32_t GetChangeCursor() const { return changeCursor_; }
  ViewCloud* GetViewCloud() const { return viewCloud_.get(); }
  ViewImages* GetViewImages() const { return viewImages_.get(); }
  ViewMatchGraph* GetMatchGraph() const { return matchGraph_.get(); }
  RefinementPack* GetRefinementPack() const { return refinementPack_.get(); }
  const Mesh* GetRefinedMesh() const { return refinementPack_->GetRefinedMesh(); }
  const Matrix4x4& GetBiteOrientation() const { return biteOrientation_; }
  void SetBiteOrientation(const Matrix4x4& m) { biteOrientation_ = m; }
  const std::shared_ptr<MatchingStatistics>& Statistics() const { return statistics_; }

  // Re-derives the matching thresholds from the shared parameter block.
  void OnParametersChanged();

  void SetRootFolder(const std::filesystem::path& folder);
  const std::filesystem::path& GetRootFolder() const { return dataDirectory_; }

  int GetCatalogId() const { return catalogId_; }
  bool IsHybrid() const { return isHybrid_; }

  // The cached direction adjustment; a score of 0 or below asks for a new one.
  float GetDirectionScore() const { return directionScore_; }
  void SetDirectionScore(float score) { directionScore_ = score; }
  const Matrix4x4& GetDirectionMatrix() const { return directionMatrix_; }
  void SetDirectionMatrix(const Matrix4x4& matrix) { directionMatrix_ = matrix; }
  const Matrix4x4& GetRegistrationMatrix() const { return registrationMatrix_; }
  void SetRegistrationMatrix(const Matrix4x4& matrix) { registrationMatrix_ = matrix; }

  SystemParameters* System() const { return system_; }
  LockedRecord<PointCloudParameters>* PointCloudParametersBlock() const { return pointCloudParameters_; }
  LockedRecord<FeatureCloudParameters>* FeatureParametersBlock() const { return featureParameters_; }
  LockedRecord<GroupedViewsParameters>* ParametersBlock() const { return parameters_; }

 protected:
  // For catalogs whose views are of another kind (restorative catalogs).
  SingleView& PrototypeView() const { return *prototypeView_; }
  // Files the view under the next process-wide index and answers it.
  std::int32_t AdoptView(std::unique_ptr<SingleView> view);
  // Deletes the view with its match-graph edges, images and view points; not reported.
  void DeleteView(std::int32_t index, bool deleteImageFiles);
  void SkipInitialReset() { resetPending_ = false; }

  bool isHybrid_ = false;

 private:
  // Whether a catalog of the process other than `self` holds a view of that index.
  // The process's live catalogs, for the stale-file rule.
  static void TrackLiveCatalog(GroupedViews* catalog, bool live);
  static bool HeldByAnotherCatalog(const GroupedViews* self, std::int32_t index);
  bool ReadLocked(const std::filesystem::path& directory, int catalogId);
  void DeleteStaleViewFiles(const std::filesystem::path& directory, const std::vector<std::int32_t>& named);

  std::unique_ptr<SingleView> prototypeView_;
  ViewMap views_;
  std::unique_ptr<ViewMatchGraph> matchGraph_;
  std::unique_ptr<ViewImages> viewImages_;
  std::shared_ptr<ViewCloud> viewCloud_;
  std::shared_ptr<PMatchImpl> match_;
  std::shared_ptr<POptimizerImpl> optimizer_;
  std::unique_ptr<RefinementPack> refinementPack_;
  std::shared_ptr<MatchingStatistics> statistics_;
  Matrix4x4 biteOrientation_;
  std::int32_t changeCursor_ = -1;
  std::list<std::int32_t> removedViewIds_;
  std::int32_t scanCount_ = 1;
  std::int32_t syncedPointCount_ = 0;
  std::int32_t biteRefinements_ = 0;
  bool resetPending_ = true;
  std::unique_ptr<std::vector<PolygonRegion3D>> lockedRegions_;
  std::vector<PolygonRegion3D> roiRegions_;
  std::vector<ContactPoint> contactPoints_;
  std::mutex mutex_;
  int catalogId_;
  SystemParameters* system_;
  LockedRecord<PointCloudParameters>* pointCloudParameters_;
  LockedRecord<FeatureCloudParameters>* featureParameters_;
  LockedRecord<GroupedViewsParameters>* parameters_;
  std::filesystem::path dataDirectory_;
  float directionScore_ = 0.0f;
  Matrix4x4 directionMatrix_;
  Matrix4x4 registrationMatrix_;
};

}  // namespace quarra
