#pragma once
// The last refine result of a catalog: the refined mesh, the hole mesh and texture
// image that go with it, and the parameters and regions of interest that produced
// it, so that an unchanged request can be answered without reconstructing. Saved as
// a section of the catalog's cache file.
//
// No lock: the catalog releases it under the refinement lock, and the refine task
// fills it while the catalog is not scanned.
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/core/cloud/PolygonRegion3D.h"
#include "engine/core/config/ParameterRecords.h"
#include "engine/core/memory/ImageTypes.h"
#include "engine/core/mesh/Mesh.h"

namespace quarra {

class RefinementPack {
 public:
  RefinementPack();
  ~RefinementPack();
  RefinementPack(const RefinementPack&) = delete;
  RefinementPack& operator=(const RefinementPack&) = delete;

  // Frees the meshes, the texture and the regions; the parameters stay.
  void Release();
  // Copies what `other` holds of parameters, meshes and texture (not the regions).
  void CopyFrom(const RefinementPack* other);

  // Deep copies, replacing what was held.
  void SetRefinedMesh(const Mesh& mesh);
  void SetHoleMesh(const Mesh& mesh);
  void SetRefineParameters(const RefineParameters& parameters);
  void SetRefineRoi(const std::vector<PolygonRegion3D>& regions);
  // False (texture unchanged) when there is no memory for the copy.
  bool SetTextureImage(const TImage<Rgb, 2>& image);

  // Whether a request differs from the stored one in what shapes the surface.
  bool areRefineParamtersChanged(const RefineParameters& request, const std::vector<PolygonRegion3D>& roi) const;
  bool isHoleColorChanged(const RefineParameters& request) const;

  const Mesh* GetRefinedMesh() const { return refinedMesh_.get(); }
  const Mesh* GetHoleMesh() const { return holeMesh_.get(); }
  const ImageRgb* GetTextureImage() const { return textureImage_.get(); }
  const RefineParameters* GetRefineParameters() const { return refineParameters_.get(); }
  const std::vector<PolygonRegion3D>* GetRefineRoi() const { return refineRoi_.get(); }

  // The cache-file section at the stream's position; Read needs a seekable stream.
  bool Write(std::FILE* file);
  bool WriteRefineParameters(std::FILE* file) const;
  bool Read(std::FILE* file);
  bool ReadRefineParameters(std::FILE* file);

 private:
  std::unique_ptr<RefineParameters> refineParameters_;
  std::unique_ptr<Mesh> refinedMesh_;
  std::unique_ptr<Mesh> holeMesh_;
  std::unique_ptr<ImageRgb> textureImage_;
  std::unique_ptr<std::vector<PolygonRegion3D>> refineRoi_;
};

}  // namespace quarra
