#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/registration/livemesh/RealTimeMergingCatalogs.h"

namespace quarra {
namespace {

bool IsHybrid(const std::shared_ptr<RealTimeMergingMesh>& mesh) {
  return dynamic_cast<RealTimeHybirdMesh*>(mesh.get()) != nullptr;
}

TEST(RealTimeMergingCatalogs, CreatesFindsAndListsMeshes) {
  RtsMergingCatalogsParameters p;
  p.blockSize = 20.0f;
  RealTimeMergingCatalogs table(p);
  for (const std::int32_t id : {7, 0, 101}) table.GetOrCreateMesh(id);
  std::vector<std::int32_t> ids = {42};
  table.GetCatalogIds(ids);
  EXPECT_EQ(ids, (std::vector<std::int32_t>{0, 7, 101}));
  EXPECT_EQ(table.Find(3), nullptr);
  EXPECT_EQ(table.GetOrCreateMesh(7), table.Find(7));
  EXPECT_FALSE(IsHybrid(table.Find(7)));
  EXPECT_EQ(table.Find(7)->BlocksPerAxis(), 15) << "built from the table's parameters";
  // An existing plain mesh is returned by the hybrid call as it is.
  EXPECT_FALSE(IsHybrid(table.GetOrCreateHybridMesh(0)));
  EXPECT_TRUE(IsHybrid(table.GetOrCreateHybridMesh(3)));

  // Meshes made after a parameter change take it; existing ones keep theirs.
  p.blockSize = 10.0f;
  table.ParameterRecord().Set(p);
  EXPECT_EQ(table.GetOrCreateMesh(1)->BlocksPerAxis(), 30);
  EXPECT_EQ(table.Find(7)->BlocksPerAxis(), 15);
}

TEST(RealTimeMergingCatalogs, HybridCopiesSwapAndErase) {
  RealTimeMergingCatalogs table(RtsMergingCatalogsParameters{});
  EXPECT_EQ(table.CreateHybridFrom(3, 0), nullptr) << "no source mesh";
  auto base = table.GetOrCreateMesh(0);
  EXPECT_EQ(table.CreateHybridFrom(0, 0), nullptr);
  EXPECT_EQ(table.Find(0), base);
  auto plain = table.GetOrCreateMesh(4);
  EXPECT_EQ(table.CreateHybridFrom(4, 0), plain);

  auto copy = table.CreateHybridFrom(3, 0);
  ASSERT_TRUE(IsHybrid(copy));
  auto* hybrid = dynamic_cast<RealTimeHybirdMesh*>(copy.get());
  EXPECT_EQ(hybrid->SourceMesh(), base);
  EXPECT_TRUE(hybrid->HasSource());

  // Swap with one side missing moves the mesh.
  table.Swap(3, 6);
  EXPECT_EQ(table.Find(3), nullptr);
  EXPECT_EQ(table.Find(6), copy);
  table.Swap(6, 4);
  EXPECT_EQ(table.Find(6), plain);
  EXPECT_EQ(table.Find(4), copy);
  table.Swap(8, 9);
  std::vector<std::int32_t> ids;
  table.GetCatalogIds(ids);
  EXPECT_EQ(ids, (std::vector<std::int32_t>{0, 4, 6}));

  EXPECT_FALSE(table.Erase(5));
  // Erasing the source leaves the copy safe: its reference lapses.
  base.reset();
  EXPECT_TRUE(table.Erase(0));
  EXPECT_EQ(hybrid->SourceMesh(), nullptr);
  hybrid->Sync();
  table.ClearAll();
  table.GetCatalogIds(ids);
  EXPECT_TRUE(ids.empty());
  // The engine's own share keeps a mesh alive past ClearAll (with its base slot).
  EXPECT_EQ(copy->ActiveBlockCount(), 1);
}

}  // namespace
}  // namespace quarra
