// The refine through the C interface on a catalog scanned from the synthetic crown
// row: progress, the stored and written mesh against the true surface, the jaw
// alignment, stop, reuse, bad ids; and the driver's small pieces on fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "engine/core/config/SystemParameters.h"
#include "engine/core/memory/ImageTypes.h"
#include "engine/core/mesh/MeshReader.h"
#include "engine/frame/EngineBite.h"
#include "engine/frame/EngineHandle.h"
#include "engine/frame/HoleVertexColours.h"
#include "engine/frame/Logging.h"
#include "engine/frame/Odontex.h"
#include "engine/frame/RefineRuns.h"
#include "engine/frame/tests/support/RefineScanFixture.h"
#include "engine/registration/views/RefinementPack.h"
#include "engine/texture/store/Texture2DImageProcess.h"
#include "engine/refine/RefineProgress.h"
#include "engine/texture/store/CatalogName.h"
#include "tools/scan_harness/ScanHarness.h"

namespace fs = std::filesystem;

namespace quarra {
namespace {

using RefineDriverTest = testing::RefineScanTest;
using testing::Distances;
using testing::kViewColour;

// Runs first, while the catalog has no refine result: the stop lands in the
// reconstruction.
TEST_F(RefineDriverTest, AStopFromAnotherThreadStoresNothing) {
  ASSERT_EQ(KXInitRefine(), 1);
  std::thread stopper([] {
    while (callbacks_.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(KXStopRefine(), 1);
    EXPECT_EQ(KXStopRefine(), 0);
  });
  EXPECT_EQ(RefineLower(), 1);
  stopper.join();
  EXPECT_EQ(RefineStatus(0), 4);
  KXMesh* mesh = nullptr;
  EXPECT_EQ(KXGetRefinedMesh(0, &mesh), 0);
  EXPECT_EQ(mesh, nullptr);
  EXPECT_FALSE(fs::exists(LowerPly()));
}

TEST_F(RefineDriverTest, RefinesTheScannedRowNearItsSurface) {
  ASSERT_EQ(KXInitRefine(), 1);
  ASSERT_EQ(RefineLower(), 1);
  EXPECT_EQ(RefineStatus(0), 1);
  {
    std::lock_guard<std::mutex> guard(progressMutex_);
    ASSERT_FALSE(progress_.empty());
    EXPECT_TRUE(std::is_sorted(progress_.begin(), progress_.end()));
    EXPECT_LE(*std::max_element(progress_.begin(), progress_.end()), 100);
    EXPECT_EQ(progress_.back(), 100);
  }

  KXMesh* handed = nullptr;
  ASSERT_EQ(KXGetRefinedMesh(0, &handed), 1);
  ASSERT_NE(handed, nullptr);
  EXPECT_EQ(handed->surface_id, KX_SURFACE_REFINED_BASE + 0);

  // The file holds the mesh in catalog coordinates; the host's copy is turned into
  // the jaw frame (the lower jaw alone needs the alignment).
  Mesh written;
  ASSERT_TRUE(MeshReader::Read(LowerPly(), written));
  ASSERT_EQ(handed->vertex_count, written.GetVertexCount());
  ASSERT_EQ(handed->face_count, written.GetFaceCount());
  const std::optional<Matrix4x4> transform = HandOverTransform(0);
  ASSERT_TRUE(transform.has_value());
  GroupedViews* catalog = CurrentEngine()->Catalogs().Find(0);
  Matrix4x4 expected = CurrentEngine()->Catalogs().GetJawFrame();
  expected.Multiply(catalog->GetRegistrationMatrix());
  EXPECT_EQ(*transform, expected);
  EXPECT_NE(expected, Matrix4x4::Identity());
  double worst = 0.0;
  for (std::int32_t v = 0; v < written.GetVertexCount(); ++v) {
    float turned[3];
    const float* p = written.GetVertices() + 3 * v;
    expected.TransformPoint(p[0], p[1], p[2], turned);
    for (int k = 0; k < 3; ++k) worst = std::max(worst, static_cast<double>(std::fabs(turned[k] - handed->vertices[3 * v + k])));
  }
  EXPECT_LT(worst, 1e-3);
  const int handedVertices = handed->vertex_count;
  EXPECT_EQ(KXGetRefinedMesh(5, &handed), 0);  // frees what it held
  EXPECT_EQ(handed, nullptr);

  const Distances d = ToSurface(written);
  std::printf("refined lower: %d vertices, mean %.4f max %.4f from the surface\n", written.GetVertexCount(), d.mean,
              d.max);
  EXPECT_GT(written.GetVertexCount(), 1000);
  EXPECT_LT(d.mean, 0.02);
  EXPECT_LT(d.max, 0.3);

  // Unchanged parameters: the stored result is reused (the pack keeps its mesh) and
  // the file is written again.
  const Mesh* stored = catalog->GetRefinementPack()->GetRefinedMesh();
  ASSERT_NE(stored, nullptr);
  ASSERT_EQ(KXInitRefine(), 1);
  EXPECT_FALSE(fs::exists(LowerPly()));
  ASSERT_EQ(RefineLower(), 1);
  EXPECT_EQ(catalog->GetRefinementPack()->GetRefinedMesh(), stored);
  EXPECT_TRUE(fs::exists(LowerPly()));
  KXMesh* reused = nullptr;
  ASSERT_EQ(KXGetRefinedMesh(0, &reused), 1);
  EXPECT_EQ(reused->vertex_count, handedVertices);
  KXDeleteSurface(reused);

  // A new hole colour from the host recolours the reused mesh's hole vertices (here
  // vertex 0, given the stored colour) and nothing else.
  Mesh marked(*stored);
  for (int k = 0; k < 3; ++k) marked.GetColors()[k] = 190.0f / 255.0f;
  const float other = marked.GetColors()[3];
  catalog->GetRefinementPack()->SetRefinedMesh(marked);
  SetRefineHoleColor({200, 0, 0});
  ASSERT_EQ(RefineLower(), 1);
  SetRefineHoleColor({190, 190, 190});
  ASSERT_EQ(KXGetRefinedMesh(0, &reused), 1);
  ASSERT_NE(reused->colors, nullptr);
  EXPECT_NEAR(reused->colors[0] * 255.0f, 200.0f, 1e-3f);
  EXPECT_NEAR(reused->colors[1], 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(reused->colors[3], other);
  KXDeleteSurface(reused);
}

// Catalog 3 mirrors the lower jaw. Refined with it, it starts from the jaw's result;
// alone (the jaw pending and not in the run) it neither waits nor copies.
TEST_F(RefineDriverTest, RestorativeCatalogCopiesFromItsJawOnlyWithinTheRun) {
  CatalogManagment& catalogs = CurrentEngine()->Catalogs();
  GroupedViews* restorative = catalogs.CreateRestorativeCatalog(3, 0);
  ASSERT_NE(restorative, nullptr);
  ASSERT_EQ(KXInitRefine(), 1);
  const KXCatalog both[] = {0, 3};
  const KXRefineType types[] = {0, 0};
  ASSERT_EQ(KXStartRefine(both, types, 2, &RecordProgress, 0, 100), 1);
  EXPECT_EQ(RefineStatus(3), 1);
  const Mesh* jaw = catalogs.Find(0)->GetRefinedMesh();
  const Mesh* copied = restorative->GetRefinedMesh();
  ASSERT_NE(jaw, nullptr);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->GetVertexCount(), jaw->GetVertexCount());
  EXPECT_TRUE(fs::exists(root_ / "Output" / "lower_implant.ply"));

  restorative->InvalidateRefinement();
  ASSERT_EQ(KXInitRefine(), 1);
  const KXCatalog alone[] = {3};
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(KXStartRefine(alone, types, 1, &RecordProgress, 0, 100), 1);
  EXPECT_EQ(RefineStatus(3), 1);
  EXPECT_EQ(RefineStatus(0), kRefinePending);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(300));
  KXMesh* mesh = nullptr;
  ASSERT_EQ(KXGetRefinedMesh(3, &mesh), 1);
  EXPECT_EQ(mesh->surface_id, KX_SURFACE_REFINED_BASE + 3);
  KXDeleteSurface(mesh);
  ASSERT_TRUE(catalogs.RemoveCatalog(3));
}

// The configuration file, when present, replaces the type's record by the engine's.
TEST_F(RefineDriverTest, ConfigurationFileOverridesTheTypesRecord) {
  CatalogManagment& catalogs = CurrentEngine()->Catalogs();
  GroupedViews* upper = catalogs.CreateCatalog(1);
  ASSERT_NE(upper, nullptr);
  for (int k = 0; k < 12; ++k) {
    scanharness::SyntheticFrame f = scanharness::RenderFrame(scanharness::ScanSurface(), path_[k]);
    Matrix4x4 pose;
    ASSERT_TRUE(upper->Scan(k, f.points.get(), f.features.get(), &pose, nullptr, nullptr, nullptr)) << k;
  }
  const fs::path config = root_ / "Config" / "config.json";
  struct Case {
    const char* file;  // null: no file
    float resolution, roi;
    bool skips;
  };
  const Case cases[] = {
      {nullptr, 0.07f, 0.05f, true},
      {R"({"Version": {"major": 1, "minor": 1}, "RefineParameters": {"enable": false}})", 0.1f, 0.07f, false},
      {R"({"Version": {"major": 1, "minor": 1},
           "RefineParameters": {"enable": true, "resolution": {"value": 0.2}}})", 0.2f, 0.07f, false},
  };
  for (const Case& c : cases) {
    fs::remove(config);
    if (c.file) {
      fs::create_directories(config.parent_path());
      std::ofstream(config) << c.file;
    }
    ASSERT_EQ(KXInitRefine(), 1);
    const KXCatalog ids[] = {1};
    const KXRefineType types[] = {3};
    ASSERT_EQ(KXStartRefine(ids, types, 1, &RecordProgress, 0, 100), 1) << (c.file ? c.file : "no file");
    ASSERT_EQ(RefineStatus(1), 1);
    const RefineParameters* used = upper->GetRefinementPack()->GetRefineParameters();
    ASSERT_NE(used, nullptr);
    EXPECT_FLOAT_EQ(used->resolution, c.resolution) << (c.file ? c.file : "no file");
    EXPECT_FLOAT_EQ(used->roiResolution, c.roi);
    EXPECT_EQ(used->skipHoleFillingInRegion, c.skips);
    EXPECT_EQ(used->skipEraseUnconnectedComponentsInRegion, c.skips);
  }
  fs::remove(config);
  ASSERT_TRUE(catalogs.RemoveCatalog(1));
}

// A repeated catalog is stored and aligned once; the bite catalog (empty here) runs
// its registration job, fails without a surface and writes no file.
TEST_F(RefineDriverTest, RepeatedCatalogAndBiteJob) {
  CatalogManagment& catalogs = CurrentEngine()->Catalogs();
  ASSERT_NE(catalogs.CreateCatalog(101), nullptr);
  ASSERT_EQ(KXInitRefine(), 1);
  const KXCatalog ids[] = {0, 0, 101};
  const KXRefineType types[] = {0, 0, 0};
  ASSERT_EQ(KXStartRefine(ids, types, 3, &RecordProgress, 0, 100), 1);
  EXPECT_EQ(RefineStatus(0), 1);
  EXPECT_EQ(RefineStatus(101), 0);
  EXPECT_FALSE(fs::exists(root_ / "Output" / "bite_1.ply"));
  EXPECT_EQ(RefinedMeshes().Catalogs(), std::vector<int>{0});

  Mesh written;
  ASSERT_TRUE(MeshReader::Read(LowerPly(), written));
  const std::optional<Matrix4x4> transform = HandOverTransform(0);
  ASSERT_TRUE(transform.has_value());
  written.Transform(*transform);
  KXMesh* mesh = nullptr;
  ASSERT_EQ(KXGetRefinedMesh(0, &mesh), 1);
  ASSERT_EQ(mesh->vertex_count, written.GetVertexCount());
  double worst = 0.0;
  for (std::int32_t i = 0; i < 3 * written.GetVertexCount(); ++i)
    worst = std::max(worst, static_cast<double>(std::fabs(written.GetVertices()[i] - mesh->vertices[i])));
  EXPECT_LT(worst, 1e-3);
  KXDeleteSurface(mesh);
  ASSERT_TRUE(catalogs.RemoveCatalog(101));
}

TEST_F(RefineDriverTest, BadIdsAndEmptyRunsStoreNothing) {
  ASSERT_EQ(KXInitRefine(), 1);
  // Ids without a status entry, and one without a catalog.
  const KXCatalog catalogs[] = {-1, 2, 300, 100000};
  const KXRefineType types[] = {0, 0, 0, 0};
  EXPECT_EQ(KXStartRefine(catalogs, types, 4, &RecordProgress, 0, 100), 1);
  KXMesh* mesh = nullptr;
  for (const int id : catalogs) EXPECT_EQ(KXGetRefinedMesh(id, &mesh), 0) << id;
  EXPECT_EQ(RefineStatus(2), kRefinePending);
  EXPECT_EQ(RefineStatus(-1), -1);
  EXPECT_EQ(RefineStatus(300), -1);
  EXPECT_TRUE(RefinedMeshes().Catalogs().empty());

  EXPECT_EQ(KXStartRefine(nullptr, nullptr, 0, &RecordProgress, 0, 100), 1);
  EXPECT_TRUE(RefinedMeshes().Catalogs().empty());
  EXPECT_EQ(KXStartRefine(nullptr, types, 2, &RecordProgress, 0, 100), 0);
  EXPECT_EQ(KXStartRefine(catalogs, types, -1, &RecordProgress, 0, 100), 0);
  EXPECT_EQ(KXGetRefinedMesh(0, nullptr), 0);

  // Clearing the bite registration starts the refine state afresh: the stop goes.
  ASSERT_EQ(KXStopRefine(), 1);
  EXPECT_EQ(KXClearBiteRegistration(), 1);
  EXPECT_EQ(KXStopRefine(), 1);
  EXPECT_EQ(KXInitRefine(), 1);
}

// Share of the JPEG's drawn (not black) pixels within 40 grey levels of the views'
// colour in every channel; -1 without a file.
double ViewColourShare(const fs::path& jpeg) {
  const cv::Mat image = cv::imread(jpeg.string(), cv::IMREAD_COLOR);
  if (image.empty()) return -1.0;
  int near = 0, drawn = 0;
  for (int r = 0; r < image.rows; ++r)
    for (int c = 0; c < image.cols; ++c) {
      const cv::Vec3b p = image.at<cv::Vec3b>(r, c);
      if (p[0] + p[1] + p[2] < 30) continue;
      ++drawn;
      near += std::abs(p[2] - kViewColour.r) < 40 && std::abs(p[1] - kViewColour.g) < 40 &&
              std::abs(p[0] - kViewColour.b) < 40;
    }
  return drawn > 0 ? static_cast<double>(near) / drawn : 0.0;
}

// The PLY header's vertex properties name texture coordinates or colours.
bool HeaderNames(const fs::path& ply, const std::string& property) {
  std::ifstream in(ply, std::ios::binary);
  std::string line;
  while (std::getline(in, line) && line != "end_header")
    if (line.find("property") == 0 && line.find(" " + property) != std::string::npos) return true;
  return false;
}

// With texture mapping asked for, the refine writes the atlas from the view images and
// a textured mesh, keeps both with its result and gives them again on reuse; without
// it, or without view images, the catalog keeps its colour mesh and the refine still
// succeeds. Clearing the catalog takes its texture out of the store. Runs last: it
// deletes the view images and the catalog.
TEST_F(RefineDriverTest, TextureMappingWritesTheAtlasOrKeepsTheColourMesh) {
  GroupedViews* catalog = CurrentEngine()->Catalogs().Find(0);
  ASSERT_NE(catalog, nullptr);
  RefinementPack* pack = catalog->GetRefinementPack();
  Texture2DImageProcess& store = *CurrentEngine()->TextureManager();
  const fs::path config = root_ / "Config" / "config.json";
  const fs::path jpeg = root_ / "Output" / "lower.jpg";
  const auto writeConfig = [&](bool texture) {
    fs::create_directories(config.parent_path());
    std::ofstream(config) << R"({"Version": {"major": 1, "minor": 1}, "RefineParameters": {"enable": true,
        "textureMapping": {"value": )" << (texture ? "true" : "false") << "}}}";
  };
  const auto readBack = [&](bool textured) {
    Mesh written;
    EXPECT_TRUE(MeshReader::Read(LowerPly(), written));
    EXPECT_GT(written.GetVertexCount(), 1000);
    EXPECT_EQ(HeaderNames(LowerPly(), "texture_u"), textured);
    EXPECT_EQ(HeaderNames(LowerPly(), "red"), !textured);
    if (textured)
      for (int i = 0; i < 2 * written.GetVertexCount(); ++i) {
        ASSERT_GE(written.GetTextureCoordinates()[i], 0.0f) << i;
        ASSERT_LE(written.GetTextureCoordinates()[i], 1.0f) << i;
      }
  };

  writeConfig(true);
  // A stop that comes as the texturing starts gives the stop result and no mesh.
  pack->Release();
  ASSERT_EQ(KXInitRefine(), 1);
  std::thread stopper([] {
    for (bool late = false; !late; std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
      std::lock_guard<std::mutex> guard(progressMutex_);
      late = !progress_.empty() && progress_.back() >= 95;
    }
    EXPECT_EQ(KXStopRefine(), 1);
  });
  EXPECT_EQ(RefineLower(), 1);
  stopper.join();
  EXPECT_EQ(RefineStatus(0), 4);
  KXMesh* none = nullptr;
  EXPECT_EQ(KXGetRefinedMesh(0, &none), 0);

  pack->Release();
  ASSERT_EQ(KXInitRefine(), 1);
  ASSERT_EQ(RefineLower(), 1);
  EXPECT_EQ(RefineStatus(0), 1);
  readBack(true);
  const double share = ViewColourShare(jpeg);
  std::printf("atlas: %.3f of the drawn pixels in the views' colour\n", share);
  EXPECT_GT(share, 0.9);
  ASSERT_NE(pack->GetTextureImage(), nullptr);
  EXPECT_NE(pack->GetHoleMesh(), nullptr);
  ImageRgb atlas;
  ASSERT_TRUE(store.GetTextureImage(0, atlas));
  EXPECT_EQ(atlas.GetDim(0), pack->GetTextureImage()->GetDim(0));
  EXPECT_EQ(atlas.GetDim(1), pack->GetTextureImage()->GetDim(1));

  // Unchanged: the stored atlas and the textured mesh again, without a new texturing.
  const Mesh* stored = pack->GetRefinedMesh();
  ASSERT_EQ(KXInitRefine(), 1);
  EXPECT_FALSE(fs::exists(jpeg));
  ASSERT_EQ(RefineLower(), 1);
  EXPECT_EQ(pack->GetRefinedMesh(), stored);
  readBack(true);
  EXPECT_GT(ViewColourShare(jpeg), 0.9);

  // The host's re-render writes the JPEG again.
  fs::remove(jpeg);
  EXPECT_EQ(KXUpdateTextureImages(1, 255, 255, 255, 0), 1);
  EXPECT_TRUE(fs::exists(jpeg));

  // Texture mapping not asked for: the colour mesh, also for the textured result.
  writeConfig(false);
  ASSERT_EQ(KXInitRefine(), 1);
  ASSERT_EQ(RefineLower(), 1);
  readBack(false);
  EXPECT_FALSE(fs::exists(jpeg));

  // No view images left: the texturing fails, the refine does not.
  for (const fs::directory_entry& e : fs::directory_iterator(root_ / "Cache"))
    if (e.path().filename().string().rfind("image_", 0) == 0) fs::remove(e.path());
  writeConfig(true);
  pack->Release();
  ASSERT_EQ(KXInitRefine(), 1);
  ASSERT_EQ(RefineLower(), 1);
  EXPECT_EQ(RefineStatus(0), 1);
  readBack(false);
  EXPECT_FALSE(fs::exists(jpeg));
  EXPECT_EQ(pack->GetTextureImage(), nullptr);
  fs::remove(config);

  ASSERT_TRUE(store.GetTextureImage(0, atlas));
  EXPECT_EQ(KXClearCatalog(0), 1);
  EXPECT_FALSE(store.GetTextureImage(0, atlas));
  EXPECT_EQ(store.GetHoleMesh(0), nullptr);
}

TEST(RefineParameters, RecordPerType) {
  struct Case {
    int type;
    float resolution, roi;
    bool skips, boundary;
  };
  for (const Case& c : {Case{0, 0.1f, 0.07f, false, false}, Case{1, 0.1f, 0.07f, false, true},
                        Case{2, 0.1f, 0.08f, false, true}, Case{3, 0.07f, 0.05f, true, true},
                        Case{7, 0.1f, 0.07f, false, false}}) {
    const RefineParameters p = RefineParametersForType(c.type);
    EXPECT_FLOAT_EQ(p.resolution, c.resolution) << c.type;
    EXPECT_FLOAT_EQ(p.roiResolution, c.roi) << c.type;
    EXPECT_EQ(p.skipEraseUnconnectedComponentsInRegion, c.skips) << c.type;
    EXPECT_EQ(p.skipHoleCleanerInRegion, c.skips) << c.type;
    EXPECT_EQ(p.skipHoleFillingInRegion, c.skips) << c.type;
    EXPECT_EQ(p.modelBoundaryCleaning, c.boundary) << c.type;
    EXPECT_TRUE(p.keepFilledHoles && p.removeSmallHandles && p.isGPUPoisson && !p.textureMapping) << c.type;
  }
  EXPECT_EQ(CatalogName(2), "UndefinedCatalog");
}

TEST(RefinedMeshStore, FirstResultOfAnIdStays) {
  RefinedMeshStore store;
  Mesh one, two;
  one.SetVertices(1, nullptr);
  two.SetVertices(2, nullptr);
  EXPECT_TRUE(store.Insert(4, one));
  EXPECT_FALSE(store.Insert(4, two));
  EXPECT_EQ(store.Copy(4)->GetVertexCount(), 1);
  EXPECT_FALSE(store.Copy(5).has_value());
  EXPECT_FALSE(store.Replace(5, two));
}

// Two triangles sharing an edge; vertex 3 carries the hole colour.
Mesh TwoTriangles(const std::array<std::uint8_t, 3>& fourth) {
  Mesh m;
  const float v[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  m.SetVertices(4, v);
  const std::int32_t f[6] = {0, 1, 2, 1, 3, 2};
  m.SetFaces(2, f);
  float* c = m.EnsureColors();
  for (int k = 0; k < 9; ++k) c[k] = 0.5f;
  for (int k = 0; k < 3; ++k) c[9 + k] = fourth[static_cast<std::size_t>(k)] / 255.0f;
  return m;
}

TEST(HoleVertexColours, RecolourAndCutByTheHoleColour) {
  const std::array<std::uint8_t, 3> hole{190, 190, 190};
  Mesh m = TwoTriangles(hole);
  RecolorHoleVertices(m, hole, {200, 0, 0});
  EXPECT_NEAR(m.GetColors()[9] * 255.0f, 200.0f, 1e-3f);
  EXPECT_NEAR(m.GetColors()[10], 0.0f, 1e-6f);
  EXPECT_NEAR(m.GetColors()[0], 0.5f, 1e-6f);  // far from the old colour

  struct Case {
    std::array<std::uint8_t, 3> fourth;
    std::int32_t faces;
  };
  // A vertex one step away in one channel is no hole vertex.
  for (const Case& c : {Case{hole, 1}, Case{{191, 190, 190}, 2}, Case{{190, 190, 189}, 2}}) {
    Mesh cut = TwoTriangles(c.fourth);
    CutHolePatches(cut, hole);
    EXPECT_EQ(cut.GetFaceCount(), c.faces) << int(c.fourth[0]) << " " << int(c.fourth[2]);
  }
}

}  // namespace
}  // namespace quarra
