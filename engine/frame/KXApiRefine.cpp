// Refine jobs and their results.
#include <algorithm>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/mesh/KxMeshHandOver.h"
#include "engine/core/util/Log.h"
#include "engine/frame/ExportGuard.h"
#include "engine/frame/Odontex.h"
#include "engine/frame/QuarraAlgorithm.h"
#include "engine/frame/RefineRuns.h"
#include "engine/refine/RefineProgress.h"
#include "engine/texture/store/CatalogName.h"

using quarra::Guard;
using quarra::NotAvailable;
using quarra::WithEngine;

namespace {

// Ends the progress reporting and forgets the run's catalogs however the run ends.
struct RefineRunScope {
  // A destructor must not throw, least of all while another exception unwinds the run, so a
  // failure to stop the reporting is swallowed and the catalogs are still forgotten.
  ~RefineRunScope() {
    try {
      quarra::StopRefineProgress();
    } catch (...) {
    }
    quarra::SetRefineRunCatalogs({});
  }
};

// Refines the catalogs in parallel, then aligns the stored meshes in parallel. The result is 1
// once the run is through, even if single catalogs failed; such a catalog has no stored mesh, and
// KXGetRefinedMesh returns 0 for it.
int RunRefine(quarra::QuarraAlgorithm& engine, const KXCatalog* catalogs, const KXRefineType* types, int count,
              void (*progress)(int), int progressA, int progressB) {
  using namespace quarra;
  // Happens before the arguments are checked, so a refused call also drops the results of the
  // previous run.
  RefinedMeshes().Clear();
  // Null lists are accepted with a count of 0: the run then does nothing and returns 1.
  if (count < 0 || (count > 0 && (catalogs == nullptr || types == nullptr))) {
    QLOG_ERROR("KXStartRefine: {} catalogs with {} and {}: nothing is refined", count,
               catalogs ? "a catalog list" : "no catalog list", types ? "a type list" : "no type list");
    return 0;
  }
  const std::vector<int> ids(catalogs, catalogs + count);
  std::vector<RefineParameters> parameters;
  std::vector<int> bites;
  for (int i = 0; i < count; ++i) {
    // ids, parameters and meshes share one index, so an entry must be added for every catalog,
    // bites included.
    parameters.push_back(RefineParametersForType(types[i]));
    if (quarra::IsBiteCatalogId(ids[static_cast<std::size_t>(i)])) bites.push_back(ids[static_cast<std::size_t>(i)]);
  }

  SetRefineRunCatalogs(ids);
  SetRefineProgressCallback(progress, progressA, progressB);
  StartRefineProgress(ids.data(), count);
  // Declared before the futures, so it is destroyed after them. Futures from std::async wait in
  // their destructors, which means reporting ends only when no job is running, even if an
  // exception leaves this function.
  RefineRunScope scope;

  std::future<int> biteJob;
  if (!bites.empty()) {
    // Exceptions end inside the job; otherwise get() would rethrow them here and cut the whole run
    // short.
    biteJob = std::async(std::launch::async, [&engine, bites] {
      try {
        return engine.RegisterBites(bites);
      } catch (...) {
        LogExportFailure("RegisterBites");
        return 0;
      }
    });
  }
  // Must be declared before jobs and keep its size: each job writes to its own element by
  // reference, and on an early exit the jobs are waited for before the meshes go.
  std::vector<Mesh> meshes(ids.size());
  std::vector<std::future<int>> jobs;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    jobs.push_back(std::async(std::launch::async, [&engine, &meshes, &parameters, &ids, i] {
      try {
        const std::string name = CatalogName(ids[i]);
        QLOG_INFO("Refining {}", name);
        const int result = engine.Refine(ids[i], parameters[i], meshes[i]);
        QLOG_INFO("Refine {} {}", name, result == 1 ? "SUCCESS" : "FAILURE");
        return result;
      } catch (...) {
        LogExportFailure("Refine");
        return 0;
      }
    }));
  }
  // Waits for the jobs in list order and stores only meshes whose refinement returned 1.
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (jobs[i].get() == 1) RefinedMeshes().Insert(ids[i], meshes[i]);
  }
  // Bite registration has to be over before the alignment starts. Without bites the future is
  // empty, and calling get() on it would be undefined.
  if (biteJob.valid()) biteJob.get();

  std::vector<int> aligned;
  std::vector<std::future<void>> alignJobs;
  for (const int id : ids) {
    // Duplicates are aligned once: for {4, 4, 7} the second 4 is skipped, so no two jobs replace
    // the same mesh.
    if (std::find(aligned.begin(), aligned.end(), id) != aligned.end()) continue;
    std::optional<Mesh> stored = RefinedMeshes().Copy(id);
    if (!stored) continue;
    aligned.push_back(id);
    // The job works on its own copy and puts it back when done. If the alignment throws, the
    // refined but unaligned mesh stays in the store.
    alignJobs.push_back(std::async(std::launch::async, [&engine, id, mesh = std::move(*stored)]() mutable {
      try {
        engine.AlignRefinedMesh(id, mesh);
        RefinedMeshes().Replace(id, mesh);
      } catch (...) {
        LogExportFailure("AlignRefinedMesh");
      }
    }));
  }
  for (auto& job : alignJobs) job.get();
  return 1;
}

}  // namespace

extern "C" {

ODONTEX_API int KXInitRefine(void) {
  return Guard("KXInitRefine", 0, [&] {
    QLOG_INFO("Init refine");
    std::lock_guard<std::recursive_mutex> lock(quarra::ApiMutex());
    return WithEngine("KXInitRefine", 0, [](quarra::QuarraAlgorithm& engine) { return engine.InitRefine() ? 1 : 0; });
  });
}

ODONTEX_API int KXStartRefine(const KXCatalog* catalogs, const KXRefineType* types, int count, void (*progress)(int),
                              int progressA, int progressB) {
  return Guard("KXStartRefine", 0, [&] {
    QLOG_INFO("Start refine");
    // Held for the whole run, so exports that lock the same mutex from another thread,
    // KXGetRefinedMesh among them, wait until it ends.
    std::lock_guard<std::recursive_mutex> lock(quarra::ApiMutex());
    return WithEngine("KXStartRefine", 0, [&](quarra::QuarraAlgorithm& engine) {
      const int result = RunRefine(engine, catalogs, types, count, progress, progressA, progressB);
      QLOG_INFO("Refine finished");
      return result;
    });
  });
}

// Takes no lock: the host calls it while KXStartRefine runs.
ODONTEX_API int KXStopRefine(void) {
  return Guard("KXStopRefine", 0, [&] {
    QLOG_INFO("Stop refine");
    return WithEngine("KXStopRefine", 0, [](quarra::QuarraAlgorithm& engine) { return engine.StopRefine() ? 1 : 0; });
  });
}

// The store outlives the engine: no engine is needed to fetch a result.
ODONTEX_API int KXGetRefinedMesh(int catalog, KXMesh** mesh) {
  return Guard("KXGetRefinedMesh", 0, [&] {
    if (mesh == nullptr) return 0;
    std::lock_guard<std::recursive_mutex> lock(quarra::ApiMutex());
    // Deleted before the lookup, so a catalog without a result leaves the slot null, not an
    // outdated mesh.
    quarra::DeleteKxMesh(*mesh);
    *mesh = nullptr;
    std::optional<quarra::Mesh> stored = quarra::RefinedMeshes().Copy(catalog);
    if (!stored) return 0;
    quarra::CreateKxMesh(*stored, mesh, KX_SURFACE_REFINED_BASE + catalog);
    return *mesh != nullptr ? 1 : 0;
  });
}

// The first argument keeps the holes as they are; the others are used as single bytes.
// Every stored catalog is re-rendered.
ODONTEX_API int KXUpdateTextureImages(int keepHoles, int r, int g, int b, int greyscale) {
  return Guard("KXUpdateTextureImages", 0, [&] {
    return WithEngine("KXUpdateTextureImages", 0, [&](quarra::QuarraAlgorithm& engine) {
      const auto& store = engine.TextureManager();
      if (!store) return NotAvailable("KXUpdateTextureImages", 0);
      // Just the low byte counts: 300 becomes 44 and -1 becomes 255.
      const quarra::Rgb colour{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                               static_cast<std::uint8_t>(b)};
      // The greyscale flag is cut to a byte before the test, so 256 means off; keepHoles is tested
      // as a whole int.
      return store->UpdateTextureImages(keepHoles != 0, colour, static_cast<std::uint8_t>(greyscale) != 0) ? 1 : 0;
    });
  });
}

}  // extern "C"
