#pragma once
// The registered views of one catalog. This form holds what the catalog manager and
// the point-cloud worker address (root folder, point count, direction and
// registration matrices); it registers no frames yet.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "engine/core/memory/ImageTypes.h"
#include "engine/core/config/LockedRecord.h"
#include "engine/core/geometry/Matrix4x4.h"
#include "engine/core/config/ParameterRecords.h"
#include "engine/core/geometry/Point.h"
#include "engine/core/memory/TImage.h"
#include "engine/refine/input/MeshingPoints.h"

namespace quarra {

class FeatureCloud;
class PtCloud;
class SystemParameters;

class GroupedViews : public PointArraySource {
 public:
  // The parameter blocks are the catalog manager's: every catalog shares them.
  GroupedViews(int catalogId, SystemParameters* system, LockedRecord<PointCloudParameters>* pointCloudParameters,
               LockedRecord<FeatureCloudParameters>* featureParameters,
               LockedRecord<GroupedViewsParameters>* parameters, std::filesystem::path dataDirectory);
  virtual ~GroupedViews();
  GroupedViews(const GroupedViews&) = delete;
  GroupedViews& operator=(const GroupedViews&) = delete;

  // Empties the catalog's views.
  virtual void Clear();

  // Registers one frame; true when it was placed (outPose then holds its pose).
  bool Scan(std::int32_t frameNumber, PtCloud* frameCloud, FeatureCloud* frameFeatures, Matrix4x4* outPose,
            const TImagePool<Point, 2>* rangeImage, const ImageRgb_pool* colourImage,
            const Imagefloat_pool* weightImage);

  // The meshing input of a refine: every view's points of non-zero weight and finite
  // normal, in catalog coordinates. No views are registered yet, so it exports none.
  void ExportPointArrays(std::vector<float>& points, std::vector<std::uint8_t>& colors,
                         std::vector<float>& weights) override;

  // Sum of the point counts of all views.
  std::int32_t GetPointCount() const { return pointCount_; }
  // Stands in for the views' points until frames are registered.
  void SetPointCount(std::int32_t count) { pointCount_ = count; }

  // Re-derives what the catalog caches from the shared parameter blocks.
  void OnParametersChanged() {}

  void SetRootFolder(const std::filesystem::path& folder) { dataDirectory_ = folder; }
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
  bool isHybrid_ = false;

 private:
  int catalogId_;
  SystemParameters* system_;
  LockedRecord<PointCloudParameters>* pointCloudParameters_;
  LockedRecord<FeatureCloudParameters>* featureParameters_;
  LockedRecord<GroupedViewsParameters>* parameters_;
  std::filesystem::path dataDirectory_;
  std::int32_t pointCount_ = 0;
  float directionScore_ = 0.0f;
  Matrix4x4 directionMatrix_;
  Matrix4x4 registrationMatrix_;
};

}  // namespace quarra
