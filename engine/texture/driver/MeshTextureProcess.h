#pragma once
// The texture driver of one catalog: splits the refined mesh into structures, textures
// each into a square image of its own (one structure of all catalogs at a time), stacks
// the images into one atlas, rewrites the catalog mesh's texture coordinates into atlas
// space, fills the untextured holes of the atlas, writes root/"Output"/<catalog>.jpg and
// <catalog>.ply and leaves atlas and hole mesh in the engine's texture store. Made for
// one Run; it keeps nothing between calls.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "engine/core/memory/ImageTypes.h"
#include "engine/core/mesh/Mesh.h"
#include "engine/texture/driver/TextureStages.h"

namespace quarra {

class Texture2DImageProcess;

class MeshTextureProcess {
 public:
  // Atlas heights above this many rows are refused.
  static constexpr int kMaxAtlasHeight = 8192;

  // `store` and `stages` are not owned and must outlive the call of Run.
  MeshTextureProcess(Texture2DImageProcess* store, const std::uint8_t holeFillingColor[3],
                     std::filesystem::path root, TextureStages& stages);

  // TextureMappingProcess; true when it gives 1. Otherwise (or when a stage throws) it
  // logs why and the caller keeps the colour mesh.
  bool Run(const GroupedViews* views, int catalog,
           const std::shared_ptr<CalibrationParameters>& params, Mesh* mesh);
  // 1 textured and written, 0 nothing done (empty input or stopped), -1 failure.
  int TextureMappingProcess(Mesh* mesh, const GroupedViews* views, int catalog,
                            const std::shared_ptr<CalibrationParameters>& params);
  // Textures one segment into `image` (side x side, at least minSide), leaves its
  // untextured faces in `holeMesh` and its texture coordinates on `segment`. Same codes.
  int SingleStructureTextureMapping(const Mesh& catalogMesh, Mesh* segment, Mesh& holeMesh,
                                    const GroupedViews* views, const std::string& name,
                                    const std::shared_ptr<CalibrationParameters>& params,
                                    cv::Mat& image, int minSide);
  // Stacks the segment images (B-G-R) top to bottom at column 0 of the atlas (R-G-B) and
  // maps the segment and hole texture coordinates into atlas space. 1, or -1 when a
  // segment image is empty.
  int AssembleAtlasImages(Mesh& catalogMesh, int catalog, ImageRgb& atlas,
                          std::vector<Mesh>& segmentMeshes, std::vector<Mesh>& holeMeshes,
                          const std::vector<std::vector<std::int32_t>>& vertexMaps,
                          const std::vector<cv::Mat>& segmentImages);
  // Joins the hole meshes into `merged` and stores a copy as the catalog's hole mesh.
  void MergeHoleMeshes(std::vector<Mesh>& holeMeshes, int catalog, Mesh& merged);

  // Held through the whole of each structure's texturing, across all catalogs.
  static std::mutex& TextureMappingMutex();

 private:
  int Process(Mesh* mesh, const GroupedViews* views, int catalog,
              const std::shared_ptr<CalibrationParameters>& params);

  Texture2DImageProcess* store_;
  float holeColour_[3];
  std::filesystem::path root_;
  TextureStages& stages_;
};

// 2 raised to the ceiling of log2(n): the smallest power of two not below n; 0 for n <= 0.
int PowerOfTwoAtLeast(std::int64_t n);

}  // namespace quarra
