#include "engine/frame/RefineTexture.h"

#include <array>

#include "engine/finishing/finalize/MeshFinalize.h"
#include "engine/finishing/handles/MeshIslandProcess.h"
#include "engine/frame/GroupedViews.h"
#include "engine/refine/RefineRunState.h"
#include "engine/texture/mapper/InnerCoreTexturer.h"
#include "engine/texture/structures/MeshSegmentation.h"
#include "engine/texture/structures/MeshSimplificationQEM.h"
#include "engine/texture/transfer/TransferUV.h"

namespace quarra {

CatalogTextureViews::CatalogTextureViews(GroupedViews& catalog) : catalog_(&catalog) {
  for (const auto& [index, view] : catalog.Views()) {
    if (!view) continue;
    PtCloud* cloud = view->GetPointCloud();
    TextureViewGroup& group = views_.groups[index];
    group.pointCount = cloud ? cloud->GetPointCount() : 0;
    group.cloud = cloud;
    if (const Matrix4x4* pose = view->GetPose()) group.pose = *pose;
  }
  const ViewImages* images = catalog.GetViewImages();
  if (!images) return;
  for (const auto& [index, entries] : images->Entries()) {
    const auto group = views_.groups.find(index);
    for (const ViewImageEntry& entry : entries) {
      TextureViewRecord record{entry.imageId, entry.pose, entry.brightness, entry.width, entry.height,
                               entry.cloud.get()};
      if (!record.cloud && group != views_.groups.end() && group->second.cloud) {
        // The group's points in the camera's frame: the record pose maps camera to group.
        PtCloud& source = *group->second.cloud;
        Matrix4x4 toCamera = entry.pose;
        toCamera.Invert();
        auto own = std::make_unique<PtCloud>(source.Parameters());
        for (const Point* p : source.GetPoints()) {
          if (!p) continue;
          float q[3];
          toCamera.TransformPoint(p->x, p->y, p->z, q);
          own->Insert(Point(q[0], q[1], q[2]));
        }
        record.cloud = own.get();
        clouds_.push_back(std::move(own));
      }
      views_.images[index].push_back(record);
    }
  }
}

RefineTextureStages::RefineTextureStages(const CatalogTextureViews& views, std::filesystem::path root)
    : views_(views), root_(std::move(root)) {}

bool RefineTextureStages::IsStopRequested(const char* file, int line) { return IsRefineStopRequested(file, line); }

std::unique_ptr<StructureSegmentation> RefineTextureStages::Segment(Mesh& mesh, bool implant) {
  auto segmentation = std::make_unique<MeshSegmentation>(&mesh, 1.5f, 20.0f);
  segmentation->Segment(implant);
  return segmentation;
}

void RefineTextureStages::Simplify(Mesh& mesh, float errorBound, const std::vector<std::uint8_t>& locked) {
  MeshSimplificationQEM qem;
  qem.Simplify(mesh, errorBound, locked);
}

int RefineTextureStages::MeshIslandProcess(Mesh& mesh) { return RefineMent::RemoveMeshIslands(&mesh); }

bool RefineTextureStages::SolveDefects(Mesh& mesh, const GroupedViews* views, const std::uint8_t fillColour[3],
                                       int rounds) {
  const std::array<std::uint8_t, 3> colour{fillColour[0], fillColour[1], fillColour[2]};
  const std::vector<PolygonRegion3D> regions = views ? views->GetRoiRegions() : std::vector<PolygonRegion3D>{};
  return RefineMent::SolveDefects(mesh, colour, false, true, &regions, rounds);
}

std::unique_ptr<StructureTexturer> RefineTextureStages::MakeTexturer(
    const std::shared_ptr<CalibrationParameters>& calibration, const std::string& root) {
  auto core = std::make_unique<MeshTextureProcessInnerCore>(calibration, root);
  core->SetStopCheck([] { return IsRefineStopRequested(__FILE__, __LINE__); });
  const TextureViews* views = &views_.Views();
  return std::make_unique<InnerCoreTexturer>(std::move(core), [views](const GroupedViews*) { return views; });
}

void RefineTextureStages::TransferUV(Mesh& source, Mesh& target) { quarra::TransferUV(source, target); }

}  // namespace quarra
