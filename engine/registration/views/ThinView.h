#pragma once
// A view of a restorative catalog that stands for one view of its base catalog. It
// holds no points: reads go to the base view (its source), edits are refused, and a
// save writes the source's points and features without those inside the catalog's
// restorative circles. The file has the single-view layout, so a catalog read back
// holds ordinary single views in its place.
//
// Source and circles are borrowed from the owning catalog, which destroys the thin
// view before either goes.
#include <cstdint>
#include <filesystem>

#include "engine/core/cloud/CircleRegion3D.h"
#include "engine/registration/views/SingleView.h"

namespace quarra {

class ThinView : public SingleView {
 public:
  // Parameters and pool from the prototype; locked, with the source's timestamp.
  ThinView(SingleView& prototype, SingleView* source, const Circles3D* regions);
  ~ThinView() override;

  PtCloud* GetPointCloud() override;
  FeatureCloud* GetFeatureCloud() override;
  Matrix4x4* GetPose() override;
  void SetPose(const Matrix4x4& pose) override;
  bool PopChange(ViewPointChange& out) override;
  std::int32_t GetPendingChangeCount() override;
  void RequestFullResend() override;
  bool MatchFeatures(const FeatureCloud& frameFeatures, Matrix4x4& transform, float& score, float* boxMin,
                     float* boxMax) override;
  bool RefineByIcp(PtCloud& frameCloud, ViewRegistration& registration, bool fast, float maxCorrespondenceDistance,
                   bool mutual) override;
  bool AddFrame(PtCloud& framePoints, const Matrix4x4& framePose, FeatureCloud* frameFeatures) override;
  bool Merge(SingleView& other, const Matrix4x4& otherPose) override;
  void CullPoints(const Matrix4x4& toFrame, const CullingParameters& parameters) override;
  void ExportPoints(PtCloud& target, const Matrix4x4& transform, unsigned step, bool randomColour) override;
  std::int32_t RemovePoints(const std::vector<Point*>& points) override;
  bool RemovePoint(Point* point) override;
  void InsertPoint(const Point& point) override;
  // Written again only when the source gained or lost points or its timestamp moved.
  bool Write(const std::filesystem::path& directory, std::int32_t index) override;
  bool Read(const std::filesystem::path& directory, std::int32_t index) override;
  // Always locked.
  void SetPoseLocked(bool locked) override;
  void CullOutliers(PtCloud& a, PtCloud& b, const Matrix4x4& initial) override;

  SingleView* Source() const { return source_; }
  std::int32_t WrittenPointCount() const { return writtenPointCount_; }

 private:
  // The source's sections without the points inside the circles (features described).
  bool WriteFiltered(std::FILE* file) const;

  SingleView* source_;
  const Circles3D* regions_;
  std::int32_t writtenPointCount_ = 0;
};

}  // namespace quarra
