#pragma once
// What the refine hands the texture driver: the catalog's views in the form the mapper
// core reads, and the driver's stages backed by the engine's segmentation,
// simplification, clean-up, mapper core and coordinate transfer, stopping with the
// refine.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/cloud/PtCloud.h"
#include "engine/texture/driver/TextureStages.h"
#include "engine/texture/mapper/TextureViews.h"

namespace quarra {

class GroupedViews;

// The view groups of a catalog (views with points) and their colour-image records.
// An image record without a cloud of its own gets its group's points seen from that
// camera, so that the coverage selection has a cloud for every image; those clouds
// are owned here.
class CatalogTextureViews {
 public:
  explicit CatalogTextureViews(GroupedViews& catalog);
  CatalogTextureViews(const CatalogTextureViews&) = delete;
  CatalogTextureViews& operator=(const CatalogTextureViews&) = delete;

  const TextureViews& Views() const { return views_; }
  const GroupedViews* Catalog() const { return catalog_; }

 private:
  const GroupedViews* catalog_;
  TextureViews views_;
  std::vector<std::unique_ptr<PtCloud>> clouds_;
};

class RefineTextureStages : public TextureStages {
 public:
  // `views` must outlive the stages; the driver's opaque views pointer is its catalog.
  RefineTextureStages(const CatalogTextureViews& views, std::filesystem::path root);

  bool IsStopRequested(const char* file, int line) override;
  std::unique_ptr<StructureSegmentation> Segment(Mesh& mesh, bool implant) override;
  void Simplify(Mesh& mesh, float errorBound, const std::vector<std::uint8_t>& locked) override;
  int MeshIslandProcess(Mesh& mesh) override;
  bool SolveDefects(Mesh& mesh, const GroupedViews* views, const std::uint8_t fillColour[3], int rounds) override;
  std::unique_ptr<StructureTexturer> MakeTexturer(const std::shared_ptr<CalibrationParameters>& calibration,
                                                  const std::string& root) override;
  void TransferUV(Mesh& source, Mesh& target) override;

 private:
  const CatalogTextureViews& views_;
  std::filesystem::path root_;
};

}  // namespace quarra
