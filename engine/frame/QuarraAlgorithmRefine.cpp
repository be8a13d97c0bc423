// The refine of one catalog: reconstruction, optimisation, clean-up, finalize, detail
// and output, with the reuse of an unchanged earlier result, the stop checks between
// the steps and the per-catalog progress checkpoints.
#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include <omp.h>

#include "engine/core/config/ParameterManager.h"
#include "engine/core/config/SystemParameters.h"
#include "engine/core/mesh/MeshIslands.h"
#include "engine/core/mesh/MeshPostProcessingPool.h"
#include "engine/core/mesh/MeshRepairs.h"
#include "engine/core/mesh/MeshWriter.h"
#include "engine/core/util/Log.h"
#include "engine/finishing/detail/MeshDetailEnhancer.h"
#include "engine/finishing/finalize/MeshFinalize.h"
#include "engine/finishing/refine/MeshClean.h"
#include "engine/finishing/refine/MeshSimplication.h"
#include "engine/frame/CatalogDirection.h"
#include "engine/frame/EngineBite.h"
#include "engine/frame/HoleVertexColours.h"
#include "engine/frame/QuarraAlgorithm.h"
#include "engine/frame/RefineRuns.h"
#include "engine/frame/RefineTexture.h"
#include "engine/reconstruction/driver/SurfaceReconstruction.h"
#include "engine/refine/RefineProgress.h"
#include "engine/refine/RefineRunState.h"
#include "engine/refine/input/MeshingPoints.h"
#include "engine/texture/driver/MeshTextureProcess.h"
#include "engine/texture/store/CatalogName.h"

namespace quarra {
namespace fs = std::filesystem;

namespace {

// A macro rather than a function, so that __FILE__ and __LINE__ name the place of the check. Each
// use asks anew, so two checks in a row can differ.
#define REFINE_STOPPED() IsRefineStopRequested(__FILE__, __LINE__)

using ProgressTable = std::array<std::int32_t, 10>;
// Progress values by checkpoint 0 to 9, the argument of report() in RefineSteps. They must not
// fall from one entry to the next. Checkpoints 7 and 8 are both 95, so the texture step moves
// nothing.
constexpr ProgressTable kDefaultProgress{6, 10, 20, 50, 60, 70, 80, 95, 95, 100};
// Used when the catalog has regions of interest. The detail enhancement runs between checkpoints 6
// and 7, so this table leaves 55 to 95 for it where the default one leaves 80 to 95.
constexpr ProgressTable kRegionProgress{6, 10, 15, 40, 45, 50, 55, 95, 95, 100};

// The jaw whose refine result a catalog may start from: implant catalogs take their
// jaw's, every other catalog is its own.
int JawOf(int id) {
  if (id == 3) return 0;
  if (id == 4) return 1;
  return id;
}

}  // namespace

bool QuarraAlgorithm::InitRefine() {
  SetRefineRunState(kRefineRunReady);
  const fs::path output = root_ / "Output";
  std::error_code error;
  // The error_code forms keep this loop from throwing: a missing Output folder gives an error at
  // once and the loop does not run.
  for (fs::directory_iterator it(output, error), end; !error && it != end; it.increment(error)) {
    std::error_code removeError;
    fs::remove(it->path(), removeError);
    // A file another program holds open, or a folder with content, stays: the refine
    // replaces what it writes anyway.
    if (removeError) QLOG_WARN("InitRefine: {} could not be removed: {}", it->path().string(), removeError.message());
  }
  // CopyFromJaw reads "pending" as "no result yet", so results of an earlier run must not stay in
  // the table when a new run begins.
  SetAllRefineStatus(kRefinePending);
  return true;
}

// Only sets the request. A running refine notices it at its next REFINE_STOPPED check and then
// answers 4.
bool QuarraAlgorithm::StopRefine() {
  if (IsRefineStopRequested(__FILE__, __LINE__)) return false;
  SetRefineRunState(kRefineRunStopRequested);
  return true;
}

// The parameters come by value because RefineSteps overwrites them, with the configured ones and
// the current hole colour; the caller's own stay as they were.
int QuarraAlgorithm::Refine(int catalog, RefineParameters parameters, Mesh& mesh) {
  mesh.Clear();
  // The status table has an entry per id below 300; any other id would write past it.
  if (!HasRefineStatusEntry(catalog)) {
    QLOG_ERROR("Invalid catalog!");
    return -1;
  }
  // Held for the whole refine, so a second call for the same catalog waits and then finds the
  // first one's refinement pack.
  std::lock_guard<std::mutex> serial(CatalogRefineLock(catalog));
  try {
    return RefineSteps(catalog, parameters, mesh);
  } catch (const std::exception& e) {
    QLOG_ERROR("Refine {}: {}", CatalogName(catalog), e.what());
  } catch (...) {
    QLOG_ERROR("Refine {}: unknown failure", CatalogName(catalog));
  }
  // A failed refine ends its entry too, so that nothing waits for it.
  mesh.Clear();
  SetRefineStatus(catalog, 0);
  return 0;
}

// The steps share one result code: 1 goes on, 0 failed, 4 stopped. Once a catalog is found there
// is no early return: a step that may not run is skipped, so the later checkpoints and the final
// status are still reached. A stop seen after a failure turns the 0 into 4.
int QuarraAlgorithm::RefineSteps(int c, RefineParameters& p, Mesh& m) {
  const fs::path config = root_ / "Config" / "config.json";
  std::error_code error;
  const bool hasConfig = fs::exists(config, error);
  // A missing config.json is no error, only hasConfig false. A path that cannot be examined
  // throws, and Refine turns that into 0.
  if (error) throw fs::filesystem_error("config.json could not be checked", config, error);
  if (hasConfig) {
    // Loading writes the engine's shared parameter record, so the load and the copy out of it stay
    // under one lock. With a config file present, the parameters passed to Refine are replaced
    // here.
    std::lock_guard<std::mutex> guard(SharedRefineLocks().configuration);
    ParameterManager::Instance().LoadConfigFile(config);
    p = refineParameters_.Copy();
  }

  const ProgressTable* table = &kDefaultProgress;
  SetRefineStatus(c, kRefinePending);
  // Must follow the copy above, which would otherwise overwrite the hole colour.
  p.holeFillingColor = RefineHoleColor();

  GroupedViews* catalog = catalogs_.Find(c);
  if (catalog == nullptr) {
    QLOG_ERROR("Invalid catalog!");
    return -1;
  }
  if (!catalog->GetRoiRegions().empty()) table = &kRegionProgress;
  const auto report = [&](int k) { ReportRefineProgress(c, (*table)[static_cast<std::size_t>(k)]); };

  // Comes before the pack and the points are read, so that both are those of the synced catalog.
  if (catalogs_.IsRestorativeCatalog(c)) catalogs_.Sync(c);
  const bool bite = IsBiteCatalogId(c);
  CopyFromJaw(*catalog, c);

  RefinementPack* pack = catalog->GetRefinementPack();
  bool reuse = false;
  if (REFINE_STOPPED()) {
    pack->Release();
  } else {
    // Reuse needs a stored mesh with vertices and the same parameters and regions as when it was
    // stored. In all other cases the old pack is released before new work begins.
    const Mesh* refined = pack->GetRefinedMesh();
    reuse = refined != nullptr && refined->GetVertexCount() > 0 &&
            !pack->areRefineParamtersChanged(p, catalog->GetRoiRegions());
    if (reuse) {
      // A copy: recolouring and hole cutting below change m and must leave the stored mesh alone.
      m = *refined;
    } else {
      pack->Release();
    }
  }
  report(0);

  int result = 0;
  if (REFINE_STOPPED()) {
    result = 4;
  } else {
    result = reuse ? 1 : RefinePoints2Mesh(*catalog, c, p, m);
    report(3);
  }

  if (REFINE_STOPPED()) {
    result = 4;
  } else if (result == 1 && !reuse) {
    result = MeshOptimization(*catalog, p, m, bite) ? 1 : 0;
  }

  report(4);
  std::vector<PolygonRegion3D> regions;
  if (REFINE_STOPPED()) {
    result = 4;
  } else if (result == 1) {
    regions = catalog->GetRoiRegions();
  }

  // A reused mesh went through the shaping steps before it was stored, and bite catalogs go
  // without them.
  const bool shape = !reuse && !bite;
  if (REFINE_STOPPED()) {
    result = 4;
  } else if (result == 1 && shape && !CleanMesh(m, p, regions)) {
    result = 0;
  }
  report(5);

  if (REFINE_STOPPED()) {
    result = 4;
  } else if (result == 1 && shape && p.modelBoundaryCleaning) {
    // Boundary cleaning works in the catalog's direction frame. The mesh goes there and comes back
    // through the inverse, also when the cleaning failed.
    Matrix4x4 direction = catalog->GetDirectionMatrix();
    m.Transform(direction);
    RefineMent::Processor processor;
    const bool cleaned = RefineMent::BoundaryCleaning(processor, &m);
    direction.Invert();
    m.Transform(direction);
    if (!cleaned) result = 0;
  }

  if (REFINE_STOPPED()) {
    result = 4;
  } else if (result == 1 && shape && !FinalizeMesh(m, p, regions)) {
    result = 0;
  }
  report(6);

  if (REFINE_STOPPED()) {
    result = 4;
  } else if (result == 1 && !reuse) {
    // Mesh, parameters and regions are stored together because the next refine decides on reuse by
    // comparing with them. The filled holes are still in this mesh; CutHolePatches below works on
    // m alone.
    pack->SetRefinedMesh(m);
    pack->SetRefineParameters(p);
    if (!regions.empty()) pack->SetRefineRoi(regions);
  }

  if (REFINE_STOPPED()) {
    result = 4;
  } else if (result == 1 && reuse && !bite && pack->isHoleColorChanged(p) && pack->GetRefineParameters()) {
    // The stored mesh carries the hole colour of its own run. Recolouring has to come before
    // CutHolePatches, which is given the new colour.
    RecolorHoleVertices(m, pack->GetRefineParameters()->holeFillingColor, p.holeFillingColor);
  }

  if (!regions.empty() && shape) {
    std::lock_guard<std::mutex> guard(SharedRefineLocks().enhancement);
    MeshDetailEnhancer enhancer(&m);
    enhancer.Run(regions);
  }
  report(7);

  if (REFINE_STOPPED()) {
    result = 4;
  } else if (result == 1 && !bite) {
    TextureMappingStep(p, *catalog, c, reuse, m);
  }
  report(8);

  if (!REFINE_STOPPED() && result == 1 && !bite && !p.keepFilledHoles) CutHolePatches(m, p.holeFillingColor);

  if (REFINE_STOPPED()) {
    m.Clear();
    result = 4;
  } else if (result != 1) {
    m.Clear();
  }
  // Replaces "pending", which releases an implant catalog waiting in CopyFromJaw. By now m holds a
  // surface only when the result is 1.
  SetRefineStatus(c, result);
  report(9);
  return result;
}

// Each return without a copy leaves the pack as it is, and RefineSteps then decides whether to
// refine from the points. For example, catalog 3 looks to jaw 0, while catalog 0 is its own jaw
// and returns at once, so waits cannot form a circle.
void QuarraAlgorithm::CopyFromJaw(GroupedViews& catalog, int id) {
  if (catalog.GetRefinedMesh() != nullptr) return;
  const int jaw = JawOf(id);
  if (jaw == id) return;
  GroupedViews* base = catalogs_.Find(jaw);
  // An implant catalog changed since its sync no longer matches the jaw's surface, so it is
  // refined by itself.
  if (base == nullptr || catalog.HasChangedSinceSync()) return;
  // The jaw's entry leaves "pending" only when its refine runs in this run or ran
  // before; otherwise there is nothing to wait for and nothing to copy.
  if (RefineStatus(jaw) == kRefinePending) {
    if (!IsInRefineRun(jaw)) return;
    while (RefineStatus(jaw) == kRefinePending) {
      // Checked on every round, so a stop ends the wait after about a second at most.
      if (REFINE_STOPPED()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
  }
  // The jaw may have ended in failure. A pack without a usable mesh does no harm, since
  // RefineSteps tests the mesh before reusing it.
  catalog.CopyRefinementPack(*base);
}

int QuarraAlgorithm::RefinePoints2Mesh(GroupedViews& catalog, int id, const RefineParameters& p, Mesh& m) {
  ComputeCatalogDirection(catalogs_, id);
  const std::vector<PolygonRegion3D> regions = catalog.GetRoiRegions();
  MeshingPoints input;
  input.CollectFromViews(&catalog);
  // Outliers go first, while the points still have their collected density; the downsampling then
  // thins what is left.
  input.RemoveOutliers();
  input.VoxelDownsample(0.05f);

  if (REFINE_STOPPED()) return 4;
  const int threads = std::max(1, omp_get_num_procs());
  const std::int32_t result = ReconstructSurface(&threads, input, p, regions, m);
  // A stop during the reconstruction outranks whatever code it returned.
  if (REFINE_STOPPED()) return 4;
  // A catalog without points reconstructs "successfully" into nothing; that is no
  // refine result to store, write or hand to the host.
  if (result == 1 && m.GetFaceCount() == 0) {
    QLOG_ERROR("Refine {}: the catalog gave no surface", CatalogName(id));
    return 0;
  }
  return result;
}

bool QuarraAlgorithm::MeshOptimization(GroupedViews& catalog, const RefineParameters& p, Mesh& m, bool bite) {
  std::vector<PolygonRegion3D> regions;
  if (!REFINE_STOPPED()) regions = catalog.GetRoiRegions();
  // True although nothing was done: the caller's next stop check turns the result into 4.
  if (REFINE_STOPPED()) return true;
  {
    MeshPostProcessingPool pool(&m);
    if (bite) {
      RemoveSmallIslands(pool, 250, false, nullptr, nullptr, 0);
    } else {
      // A null mask protects nothing. The flags are made only when the parameter asks for them and
      // there are regions.
      const std::uint8_t* protect =
          p.skipEraseUnconnectedComponentsInRegion && !regions.empty() ? pool.FlagVerticesInRegions(regions) : nullptr;
      RemoveMinorIslands(pool, protect);
    }
  }
  bool result = true;
  if (!REFINE_STOPPED()) {
    RefineMent::Processor processor;
    result = RefineMent::MeshSimplication(processor, m, p.simplificationDistance, nullptr,
                                          regions.empty() ? nullptr : &regions, 0.003f);
  }
  if (bite) {
    MeshPostProcessingPool pool(&m);
    // Vertices without valid coordinates go before the repairs that depend on geometry. The island
    // removal is repeated last because the repairs can split off new small pieces.
    RemoveNaNVertices(pool);
    RemoveNonManifoldEdges(pool);
    RemoveNonManifoldVertices(pool);
    RemoveSelfIntersections(pool);
    RemoveSmallIslands(pool, 250, false, nullptr, nullptr, 0);
  }
  return result;
}

// Returns nothing because texturing cannot fail the refine: without a texture the catalog keeps
// its colour mesh.
void QuarraAlgorithm::TextureMappingStep(const RefineParameters& p, GroupedViews& catalog, int id, bool reuse,
                                         Mesh& m) {
  const std::string name = CatalogName(id);
  const fs::path target = root_ / "Output" / (name + ".ply");
  // Captures m by reference, so it writes the mesh as it is at the call, including the one
  // restored after a failed mapping.
  const auto writeColourMesh = [&] {
    if (!MeshWriter::WritePly(target, m, true, kPlyColors))
      QLOG_ERROR("Refine {}: {} could not be written", name, target.string());
  };
  Texture2DImageProcess* store = textureManager_.get();
  if (!p.textureMapping || store == nullptr) {
    writeColourMesh();
    return;
  }
  RefinementPack* pack = catalog.GetRefinementPack();
  const ImageRgb* stored = pack->GetTextureImage();
  if (reuse && stored != nullptr && stored->GetDim(0) > 0 && stored->GetDim(1) > 0) {
    // The unchanged result was textured before: its atlas and hole mesh go back to the
    // store and the file; the mesh kept its texture coordinates in the pack.
    m.SetTextureFile(Texture2DImageProcess::TextureImageFileName(id));
    store->SetRootFolder(root_);
    const Mesh* hole = pack->GetHoleMesh();
    if (!store->StoreViewTexture(stored, hole != nullptr ? *hole : Mesh(), id))
      QLOG_ERROR("Refine {}: the stored texture image could not be written", name);
    if (!MeshWriter::WritePly(target, m, true, kPlyTextureCoordinates))
      QLOG_ERROR("Refine {}: {} could not be written", name, target.string());
    return;
  }

  bool textured = false;
  // The driver changes m in place and may throw half-way, so the untextured mesh is kept to go
  // back to.
  Mesh original = m;
  try {
    const CatalogTextureViews views(catalog);
    RefineTextureStages stages(views, root_);
    MeshTextureProcess driver(store, p.holeFillingColor.data(), root_, stages);
    // The run gets its own copy of the calibration, apart from the live model that a calibration
    // update reassigns.
    const auto camera = std::make_shared<CalibrationParameters>(SystemParameters::Instance().Calibration());
    textured = driver.Run(&catalog, id, camera, &m);
  } catch (const std::exception& e) {
    QLOG_ERROR("Refine {}: texture mapping failed: {}", name, e.what());
  } catch (...) {
    QLOG_ERROR("Refine {}: texture mapping failed", name);
  }
  if (!textured) {
    // The catalog keeps its colour mesh; a stop leaves no file, as at any other step.
    m = std::move(original);
    if (!REFINE_STOPPED()) writeColourMesh();
    return;
  }
  // Hole mesh and atlas go into the pack for the reuse branch above. Without a stored atlas that
  // branch is passed over and the mapping runs again.
  if (std::unique_ptr<Mesh> hole = store->GetHoleMesh(id)) pack->SetHoleMesh(*hole);
  ImageRgb atlas;
  if (store->GetTextureImage(id, atlas) && !pack->SetTextureImage(atlas))
    QLOG_WARN("Refine {}: no memory to keep the texture image with the refine result", name);
  // A later unchanged refine answers with the textured mesh.
  pack->SetRefinedMesh(m);
}

int QuarraAlgorithm::AlignRefinedMesh(int id, Mesh& m) {
  GroupedViews* catalog = catalogs_.Find(id);
  if (catalog == nullptr) return 0;
  // No common frame is needed, so the mesh stays where it is and this counts as success.
  if (!catalogs_.NeedsJawAlignment()) return 1;
  Matrix4x4 transform = catalogs_.GetJawFrame();
  if (!transform.IsRigid()) QLOG_WARN("AlignRefinedMesh: the jaw frame of catalog {} is not rigid", id);
  // Joins the catalog's registration to the jaw frame, so one transform does both. It is applied
  // at each call, so the same mesh must not be passed twice.
  transform.Multiply(catalog->GetRegistrationMatrix());
  m.Transform(transform);
  EngineBite& engineBite = Bite();
  std::lock_guard<std::recursive_mutex> guard(engineBite.lock);
  // The bite conditioning gets the same matrix as the mesh, under the lock that RegisterBites also
  // takes.
  engineBite.conditioning->SetBiteMatrix(transform, id);
  return 1;
}

int QuarraAlgorithm::RegisterBites(const std::vector<int>& biteCatalogs) {
  EngineBite& engineBite = Bite();
  std::int32_t result = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(engineBite.lock);
    const std::vector<std::int32_t> ids(biteCatalogs.begin(), biteCatalogs.end());
    // Both matrices end with this block; the caller gets only the registration's code.
    Matrix4x4 upper, lower;
    result = engineBite.recognize->RunGlobalBite(engineBite.seam, ids, upper, lower, true);
  }
  // The run's progress reaches its end only once the registration's share is done.
  ReportRefineProgress(kBiteRegistrationProgressKey, 100);
  return result;
}

}  // namespace quarra
