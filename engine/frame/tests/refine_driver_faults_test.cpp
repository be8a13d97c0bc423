// The refine driver's fault paths on a bare engine (an Output entry that stays, a
// configuration check that fails, ids without a catalog, results fetched after the
// engine is gone), and the paths of a scanned catalog the first refine test leaves:
// refine regions, the hole patches cut, both jaws refined beside a scanned bite.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "engine/core/mesh/MeshReader.h"
#include "engine/core/tests/support/LogCapture.h"
#include "engine/frame/Odontex.h"
#include "engine/frame/RefineRuns.h"
#include "engine/frame/tests/support/RefineScanFixture.h"
#include "engine/registration/views/StartupTables.h"

namespace fs = std::filesystem;

namespace quarra {
namespace {

class RefineBareEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing::MakeTempFolder("refine_faults");
    testing::WriteCalibration(root_);
    ASSERT_EQ(KXInitialize(root_.c_str(), KX_LIBRARY_VERSION, true), 1);
  }
  void TearDown() override {
    KXRelease();
    ShutdownLoggingForTesting();
    fs::remove_all(root_);
  }
  fs::path root_;
};

TEST_F(RefineBareEngineTest, InitRefineSkipsAnOutputEntryItCannotRemove) {
  const fs::path output = root_ / "Output";
  fs::create_directories(output / "held");
  std::ofstream(output / "held" / "inner.ply") << "x";
  std::ofstream(output / "stale.ply") << "x";
  SetRefineStatus(7, 1);
  testing::LogCapture log;
  EXPECT_EQ(KXInitRefine(), 1);
  EXPECT_FALSE(fs::exists(output / "stale.ply"));
  EXPECT_TRUE(fs::exists(output / "held" / "inner.ply"));
  EXPECT_EQ(log.Count("could not be removed"), 1);
  EXPECT_EQ(RefineStatus(7), kRefinePending);
}

// Ids the status table has no entry for, an id without a catalog, and a configuration
// file whose existence cannot be checked (a link to itself): the check's error ends
// the refine with 0 and its entry with it, so that nothing waits for it.
TEST_F(RefineBareEngineTest, BadIdsAndAFailedConfigurationCheck) {
  struct Case {
    bool loopedConfig;
    int id;
    int result, status;
    const char* line;
  };
  const Case cases[] = {
      {false, -1, -1, -1, "Invalid catalog!"},
      {false, 300, -1, -1, "Invalid catalog!"},
      {false, 2, -1, kRefinePending, "Invalid catalog!"},
      {true, 2, 0, 0, "config.json could not be checked"},
  };
  const fs::path config = root_ / "Config" / "config.json";
  fs::create_directories(config.parent_path());
  for (const Case& c : cases) {
    fs::remove(config);
    if (c.loopedConfig) fs::create_symlink(config, config);
    ASSERT_EQ(KXInitRefine(), 1);
    testing::LogCapture log;
    Mesh mesh;
    mesh.SetVertices(1, nullptr);
    EXPECT_EQ(CurrentEngine()->Refine(c.id, RefineParametersForType(0), mesh), c.result) << c.id << c.loopedConfig;
    EXPECT_EQ(mesh.GetVertexCount(), 0);
    EXPECT_EQ(RefineStatus(c.id), c.status) << c.id << c.loopedConfig;
    EXPECT_EQ(log.Count(c.line), 1) << c.id << c.loopedConfig;
  }
  // The run around a failing refine still ends normally.
  const KXCatalog ids[] = {2};
  const KXRefineType types[] = {0};
  EXPECT_EQ(KXStartRefine(ids, types, 1, nullptr, 0, 100), 1);
  EXPECT_EQ(RefineStatus(2), 0);
  EXPECT_TRUE(RefinedMeshes().Catalogs().empty());
  fs::remove(config);
}

TEST_F(RefineBareEngineTest, RefinedMeshesOutliveTheEngine) {
  Mesh stored;
  const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  stored.SetVertices(3, v);
  ASSERT_TRUE(RefinedMeshes().Insert(1, stored));
  KXRelease();
  KXMesh* mesh = nullptr;
  ASSERT_EQ(KXGetRefinedMesh(1, &mesh), 1);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->surface_id, KX_SURFACE_REFINED_BASE + 1);
  EXPECT_EQ(mesh->vertex_count, 3);
  KXDeleteSurface(mesh);
  RefinedMeshes().Clear();
}

class RefineRunTest : public testing::RefineScanTest {};

// The outline [x0, x1] x [y0, y1] of the catalog's x-y plane.
PolygonRegion3D Box(float x0, float x1, float y0, float y1) {
  PolygonRegion3D r;
  r.polygon = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  return r;
}

// A refine region sends the reconstruction to the CPU (the GPU one is on in every
// type's record) and is kept with the result; unchanged, the next run reuses it.
TEST_F(RefineRunTest, RegionsTakeTheCpuPathAndStayWithTheResult) {
  GroupedViews* catalog = CurrentEngine()->Catalogs().Find(0);
  catalog->SetRoiRegions({Box(-1000, 1000, -1000, 1000)});
  testing::LogCapture log;
  ASSERT_EQ(KXInitRefine(), 1);
  ASSERT_EQ(RefineLower(), 1);
  EXPECT_EQ(RefineStatus(0), 1);
  EXPECT_EQ(log.Count("reconstructing on the CPU: 1 regions"), 1);
  EXPECT_TRUE(fs::exists(LowerPly()));
  const std::vector<PolygonRegion3D>* kept = catalog->GetRefinementPack()->GetRefineRoi();
  ASSERT_NE(kept, nullptr);
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_EQ((*kept)[0].polygon[1].x, 1000.0f);
  const Mesh* result = catalog->GetRefinementPack()->GetRefinedMesh();
  ASSERT_NE(result, nullptr);
  const testing::Distances d = ToSurface(*result);
  std::printf("with a region: %d vertices, mean %.4f max %.4f from the surface\n", result->GetVertexCount(), d.mean,
              d.max);
  // Measured: mean 0.0018, max 0.071.
  EXPECT_LT(d.mean, 0.006);
  EXPECT_LT(d.max, 0.25);

  ASSERT_EQ(RefineLower(), 1);
  EXPECT_EQ(catalog->GetRefinementPack()->GetRefinedMesh(), result);
  EXPECT_EQ(log.Count("reconstructing on the CPU"), 1);
  catalog->SetRoiRegions({});
}

bool IsHoleVertex(const Mesh& m, std::int32_t v, const std::array<std::uint8_t, 3>& hole) {
  for (int k = 0; k < 3; ++k)
    if (std::fabs(m.GetColors()[3 * v + k] * 255.0f - hole[static_cast<std::size_t>(k)]) >= 1.0f) return false;
  return true;
}
std::int32_t FacesTouchingHoles(const Mesh& m, const std::array<std::uint8_t, 3>& hole) {
  std::int32_t n = 0;
  for (std::int32_t f = 0; f < m.GetFaceCount(); ++f) {
    const std::int32_t* t = m.GetFaces() + 3 * f;
    n += IsHoleVertex(m, t[0], hole) || IsHoleVertex(m, t[1], hole) || IsHoleVertex(m, t[2], hole) ? 1 : 0;
  }
  return n;
}

// With the filled holes dropped, the host's mesh loses every triangle at a hole vertex;
// the written file and the stored result keep them (the next run may want them back).
// The scanned row reconstructs without holes: every tenth vertex of the stored result
// gets the hole colour, and the reuse of that result takes it to the cut.
TEST_F(RefineRunTest, ClearedKeepFilledHolesCutsTheHolePatches) {
  const std::array<std::uint8_t, 3> hole = RefineHoleColor();
  RefinementPack* pack = CurrentEngine()->Catalogs().Find(0)->GetRefinementPack();
  ASSERT_EQ(KXInitRefine(), 1);
  RefineParameters p = RefineParametersForType(0);
  Mesh m;
  ASSERT_EQ(CurrentEngine()->Refine(0, p, m), 1);
  ASSERT_NE(pack->GetRefinedMesh(), nullptr);
  Mesh marked(*pack->GetRefinedMesh());
  for (std::int32_t v = 0; v < marked.GetVertexCount(); v += 10)
    for (int k = 0; k < 3; ++k) marked.GetColors()[3 * v + k] = hole[static_cast<std::size_t>(k)] / 255.0f;
  pack->SetRefinedMesh(marked);

  for (const bool keep : {false, true}) {
    p.keepFilledHoles = keep;
    ASSERT_EQ(CurrentEngine()->Refine(0, p, m), 1) << keep;
    Mesh written;
    ASSERT_TRUE(MeshReader::Read(LowerPly(), written));
    const std::int32_t touching = FacesTouchingHoles(written, hole);
    EXPECT_GT(touching, written.GetFaceCount() / 10) << keep;
    EXPECT_EQ(FacesTouchingHoles(m, hole), keep ? touching : 0) << keep;
    if (keep) {
      EXPECT_EQ(m.GetFaceCount(), written.GetFaceCount());
    } else {
      EXPECT_GT(m.GetFaceCount(), 0);
      EXPECT_LE(m.GetFaceCount(), written.GetFaceCount() - touching);
    }
    EXPECT_EQ(pack->GetRefinedMesh()->GetFaceCount(), written.GetFaceCount()) << keep;
  }
}

// The lower jaw, an upper jaw scanned from a later stretch and a bite over both, in
// one run: the bite registration relates the jaws as the scan did, all three results
// are stored and each is handed over in the jaw frame; a bite writes no file.
TEST_F(RefineRunTest, JawsAndAScannedBiteInOneRun) {
  CatalogManagment& catalogs = CurrentEngine()->Catalogs();
  ASSERT_NE(ScanCatalog(1, 16, 28), nullptr);
  ASSERT_NE(ScanCatalog(101, 6, 20), nullptr);
  internal::ReseedViewMatchingRandomEngine(3);
  ASSERT_EQ(KXInitRefine(), 1);
  const KXCatalog ids[] = {0, 1, 101};
  const KXRefineType types[] = {0, 0, 0};
  ASSERT_EQ(KXStartRefine(ids, types, 3, &RecordProgress, 0, 100), 1);
  for (const int id : ids) EXPECT_EQ(RefineStatus(id), 1) << id;
  EXPECT_EQ(RefinedMeshes().Catalogs(), (std::vector<int>{0, 1, 101}));
  EXPECT_TRUE(fs::exists(root_ / "Output" / "upper.ply"));
  EXPECT_FALSE(fs::exists(root_ / "Output" / "bite_1.ply"));

  // Lower coordinates (frame 0's camera) into upper ones (frame 16's).
  const Matrix4x4 truth = Product(Inverse(path_[16]), path_[0]);
  const scanharness::PoseError e = scanharness::ComparePose(catalogs.Find(0)->GetRegistrationMatrix(), Matrix4x4(), truth);
  std::printf("lower to upper: %.2e mm, %.2e degrees\n", e.translation, e.degrees);
  // Measured: 1.4e-3 mm and 0.041 degrees.
  EXPECT_LT(e.translation, 5e-3f);
  EXPECT_LT(e.degrees, 0.15f);

  for (const int id : {0, 1}) {
    const std::optional<Matrix4x4> transform = HandOverTransform(id);
    ASSERT_TRUE(transform.has_value()) << id;
    EXPECT_EQ(*transform, Product(catalogs.GetJawFrame(), catalogs.Find(id)->GetRegistrationMatrix())) << id;
    Mesh written;
    ASSERT_TRUE(MeshReader::Read(root_ / "Output" / (id == 0 ? "lower.ply" : "upper.ply"), written)) << id;
    written.Transform(*transform);
    KXMesh* mesh = nullptr;
    ASSERT_EQ(KXGetRefinedMesh(id, &mesh), 1) << id;
    ASSERT_EQ(mesh->vertex_count, written.GetVertexCount()) << id;
    double worst = 0.0;
    for (std::int32_t i = 0; i < 3 * written.GetVertexCount(); ++i)
      worst = std::max(worst, static_cast<double>(std::fabs(written.GetVertices()[i] - mesh->vertices[i])));
    EXPECT_LT(worst, 1e-3) << id;
    KXDeleteSurface(mesh);
  }
  for (const int id : {1, 101}) {
    catalogs.Find(id)->GetViewImages()->Clear();
    ASSERT_TRUE(catalogs.RemoveCatalog(id));
  }
}

}  // namespace
}  // namespace quarra
