#pragma once
// The texture driver's per-structure texturer backed by the mapper core. The driver
// hands on the catalog's views as an opaque pointer; `ViewSource` turns it into the
// view data the core reads (the catalog owns both).
#include <functional>
#include <memory>

#include "engine/texture/driver/TextureStages.h"
#include "engine/texture/mapper/MeshTextureProcessInnerCore.h"

namespace quarra {

class InnerCoreTexturer : public StructureTexturer {
 public:
  using ViewSource = std::function<const TextureViews*(const GroupedViews*)>;

  InnerCoreTexturer(std::unique_ptr<MeshTextureProcessInnerCore> core, ViewSource views)
      : core_(std::move(core)), views_(std::move(views)) {}

  void CollectHoleFaces(const Mesh& mesh, const float holeColour[3]) override {
    core_->CollectHoleFaces(mesh, holeColour);
  }
  bool Run(const GroupedViews* views, Mesh& mesh, cv::Mat image) override {
    return core_->Run(views_ ? views_(views) : nullptr, mesh, image);
  }
  void ExtractUntexturedFaces(const Mesh& mesh, Mesh& holeMesh) override {
    core_->ExtractUntexturedFaces(mesh, core_->UntexturedFaces(), holeMesh);
  }

  MeshTextureProcessInnerCore& Core() { return *core_; }

 private:
  std::unique_ptr<MeshTextureProcessInnerCore> core_;
  ViewSource views_;
};

}  // namespace quarra
