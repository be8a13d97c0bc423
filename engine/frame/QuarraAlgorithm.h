#pragma once
// The one engine object behind the C interface.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/core/config/LockedRecord.h"
#include "engine/core/config/ParameterRecords.h"
#include "engine/frame/CatalogManagment.h"
#include "engine/frame/LiveMeshPump.h"
#include "engine/frame/RegionCut.h"
#include "engine/frame/Statistics.h"
#include "engine/frame/TaskPtCloud.h"
#include "engine/frame/ThreadTaskManager.h"
#include "engine/imaging/RangeImaging.h"
#include "engine/registration/livemesh/RealTimeMergingCatalogs.h"
#include "engine/texture/store/Texture2DImageProcess.h"

namespace quarra {

struct EngineBite;

class QuarraAlgorithm {
 public:
  QuarraAlgorithm();
  ~QuarraAlgorithm();
  QuarraAlgorithm(const QuarraAlgorithm&) = delete;
  QuarraAlgorithm& operator=(const QuarraAlgorithm&) = delete;

  // 1 success; 0 a folder or the log file could not be made; -1 no (or too long a)
  // root folder; -14 GPU driver not supported; 0, -5 or -6 from ReadCalibrationFile.
  int Initialize(const char* rootFolder);
  // Empties the engine.
  void Reset();

  // Calibration from root/"Calib", read through its copies in root/"Cache".
  // ReadCalibrationFile: when a calibration is loaded, only compares the source files
  // with it (1 same or no source files, -5 changed); otherwise copies and loads them
  // (1 loaded, 0 no cached file readable, -6 neither source could be copied).
  int ReadCalibrationFile();
  // At a scan start: copies and reloads whatever the comparison would say; a file
  // that does not read leaves the live calibration as it was (1, 0 or -6).
  int UpdateCalibrationFile();
  // Forgets the loaded calibration text, then ReadCalibrationFile.
  int ReloadCalibration();

  // The root folder of the last Initialize that got past its argument checks.
  const std::filesystem::path& RootFolder() const { return root_; }
  const std::shared_ptr<GenericStatistics>& Statistics() const { return statistics_; }
  // The texture results of refined catalogs, shared with the refine tasks; made by
  // Initialize (with the root folder), null before.
  const std::shared_ptr<Texture2DImageProcess>& TextureManager() const { return textureManager_; }

  // Parameter records bound to the registry at initialisation; the live mesh table,
  // range imaging and the catalog manager hold their own.
  LockedRecord<RefineParameters>& RefineRecord() { return refineParameters_; }
  LockedRecord<RangeImageParameters>& RangeImageRecord() { return rangeImaging_->ParameterRecord(); }
  // Frame to view; set up by Initialize.
  RangeImaging& RangeImage() { return *rangeImaging_; }
  LockedRecord<RtsMergingCatalogsParameters>& RtsCatalogsRecord() { return rtsCatalogs_->ParameterRecord(); }
  // The live mesh of every catalog; made anew by Initialize.
  RealTimeMergingCatalogs& RtsCatalogs() { return *rtsCatalogs_; }
  // Block surfaces the mesh worker made for the host.
  LiveBlockQueue& LiveBlocks() { return liveBlocks_; }

  // Catalog work runs on the point-cloud worker (through the task manager); read the
  // catalogs directly only while no task runs.
  CatalogManagment& Catalogs() { return catalogs_; }
  const std::shared_ptr<ThreadTaskManager>& TaskManager() const { return taskManager_; }
  // The bite registration and conditioning over these catalogs (EngineBite.h).
  EngineBite& Bite() { return *bite_; }

  // Whole catalogs and the saved scan data of root/"Cache" (QuarraAlgorithmCatalogs.cpp).
  // Removes the catalog, its restorative copies and their live meshes; 1.
  int ClearCatalogPermanently(int catalog);
  // Removes the saved data of a catalog that is gone; a catalog in memory keeps its
  // files. 1, or 0 when a file stays.
  int EraseCatalogCache(int catalog);
  // Exchanges the catalogs, their live meshes and the surfaces waiting for the host.
  void SwapCatalogs(int a, int b);
  // Deletes the saved views, images and matches of every catalog; the catalogs in
  // memory stay, each view marked unsaved. 1, or 0 when a file stays.
  int EraseSavedModels();
  // Every catalog of the default list written, a gone one's saved data removed; 0 at
  // the first failed write (the later catalogs keep their files as they were).
  int WriteScanData();
  // Empties the engine (the workers run on, the parameter records stay bound), then
  // reads every saved catalog of the default list: 1 when one was read.
  int ReadScanData();
  // The catalog anew from its saved data, with its live surface; 1, or 0 (and no
  // catalog) when it does not read.
  int ReadCatalog(int catalog);
  // Ids of root/"Cache"/"GroupedViews_<id>.bin", ascending.
  std::vector<int> GetCatalogsInScanData() const;
  // Restorative catalogs (QuarraAlgorithmRestorative.cpp).
  // Copies catalog `base` and its live mesh into the restorative catalog
  // `restorative`, each synced with its base, then writes the copy's cache: -1 no
  // base catalog, 0 a copy or the write failed, 1 done.
  int CopyRestorativeCatalog(int base, int restorative);
  // Sets the circles on a restorative catalog and its hybrid live mesh, then writes
  // the catalog's cache: -1 not a restorative catalog with a hybrid live mesh, 0 the
  // catalog refused the circles (already set) or the write failed, 1 done.
  int SetRestorativeRegions(int catalog, const Circles3D& circles);
  // Writes the catalog's saved data, or removes it for a gone catalog: 1, or 0 failed.
  int RewriteCatalogCache(int catalog);
  // Scan runs and the live surfaces (QuarraAlgorithmScan.cpp).
  void StartScan(int catalog);
  // One frame: 1 with `pose` set (in an arch scan run the previous frame's result and
  // pose, 0 for the first frame), 0 when range imaging fails or no pose came, else the
  // registration's code.
  int Scan(const FrameBuffers& frame, int catalog, Matrix4x4& pose);
  void StopScan(int catalog);
  bool IsScanning() const { return scanning_.load(); }
  // The catalog's pending point changes into its live mesh through the engine's one
  // change buffer: one batch, or with `flush` until none is left.
  void ProcessEvents(int catalog, bool flush);
  // Rebuilds the catalog's complete and hole-filling live surfaces; catalog - 101 for
  // a bite catalog (nothing done).
  int PrepareMesh(int catalog);
  // Removes the points behind the detached fragments of the catalog's live surface.
  int DeleteFloatingSurfaces(int catalog, float distance);
  // 30000 complete surface, 30001 hole-filling surface, a block number, or -1.
  int RefreshSurface(int catalog, std::shared_ptr<Mesh>& mesh);
  // 1 with the live mesh's whole surface, -1 without a live mesh.
  int GetCompleteMesh(int catalog, Mesh& mesh);
  // Stores the colour; outside a scan run every live mesh's surfaces are rebuilt.
  void SetHoleColor(int r, int g, int b);
  std::array<std::uint8_t, 3> HoleColor() const;
  // Cuts and their undo (1 when points went or came back, else 0).
  int CutRegion(int catalog, const PolygonRegion3D& region);
  int UndoCutRegion(int catalog);
  RegionCut& Cuts() { return cuts_; }
  // What the bite registration derived from the catalog is made again.
  void DropBiteState(int catalog);
  // The frame image list the exports fill (under the API mutex).
  FrameBuffers& FrameImages() { return frameImages_; }
  // Available physical memory in MB after a frame; a seam for tests.
  void SetAvailableMemoryProbe(std::function<std::int64_t()> probe);
  std::int64_t AvailableMemoryInMB() const;

  // The two worker loops; each returns when the task manager stops.
  void PreparePointColudThreadFunc(ThreadTaskManager& manager);
  void PrepareMeshThreadFunc(ThreadTaskManager& manager);

  // The refine of catalogs into final meshes (QuarraAlgorithmRefine.cpp).
  // InitRefine: clears the stop request, empties root/"Output" (an entry that cannot
  // be removed stays, with a warning) and marks every catalog pending; true.
  bool InitRefine();
  // False when a stop was already requested, else requests one.
  bool StopRefine();
  // 1 success (mesh filled, root/"Output"/<name>.ply written for an arch catalog),
  // 0 a step failed, 4 stopped, -1 no such catalog; never throws.
  int Refine(int catalog, RefineParameters parameters, Mesh& mesh);
  // 0 without the catalog, else 1: the mesh moved into the common jaw frame when the
  // jaws need it.
  int AlignRefinedMesh(int catalog, Mesh& mesh);
  // The whole-bite registration of the listed bite catalogs.
  int RegisterBites(const std::vector<int>& biteCatalogs);

 private:
  int RefineSteps(int catalog, RefineParameters& parameters, Mesh& mesh);
  int RefinePoints2Mesh(GroupedViews& catalog, int id, const RefineParameters& parameters, Mesh& mesh);
  bool MeshOptimization(GroupedViews& catalog, const RefineParameters& parameters, Mesh& mesh, bool bite);
  void TextureMappingStep(const RefineParameters& parameters, GroupedViews& catalog, int id, bool reuse, Mesh& mesh);
  // Waits for the jaw of a catalog without a refined mesh and copies its pack.
  void CopyFromJaw(GroupedViews& catalog, int id);

  // Waits for the catalog's cache rewrite, then rebuilds its live surfaces; the
  // rewrite's result.
  int RebuildAfter(ThreadTaskManager& manager, const std::shared_ptr<TaskPtCloud>& rewrite, int catalog);
  // A new task manager with both workers running; false (Initialize then returns 0)
  // when one cannot start.
  bool StartWorkers();
  // The catalog's live mesh (hybrid for restorative catalogs), made on first use.
  std::shared_ptr<RealTimeMergingMesh> LiveMeshOf(int catalog);
  // Registers one frame into its catalog (on the point-cloud worker).
  void ScanFrame(ThreadTaskManager& manager, TaskPtCloud& task);

  // Binds the parameter records and loads "Config/config.json" when present.
  void ConnectParameters();
  // What Reset clears outside the engine object (the parameter registry and the
  // statistics monitor's list).
  void ResetProcessWide();
  // Copies the source calibration files into the cache when either exists: 1, or -6
  // when both copies fail.
  int CopyCalibrationFiles();

  std::filesystem::path root_;
  CatalogManagment catalogs_;
  LockedRecord<RefineParameters> refineParameters_;
  std::unique_ptr<RangeImaging> rangeImaging_;
  std::unique_ptr<RealTimeMergingCatalogs> rtsCatalogs_;
  LiveBlockQueue liveBlocks_;
  std::shared_ptr<ThreadTaskManager> taskManager_;
  std::shared_ptr<Texture2DImageProcess> textureManager_;
  std::shared_ptr<GenericStatistics> statistics_;
  std::unique_ptr<EngineBite> bite_;

  RegionCut cuts_{catalogs_};
  std::atomic<bool> scanning_{false};
  std::atomic<bool> firstFrame_{false};
  FrameBuffers frameImages_;
  // Guarded by the live-surface gate.
  std::map<int, std::shared_ptr<Mesh>> liveMeshes_;
  std::map<int, std::shared_ptr<Mesh>> holeMeshes_;
  std::array<std::atomic<std::uint8_t>, 3> holeColor_{0, 255, 0};
  std::vector<ViewPointChange> eventBuffer_;
  std::mutex eventMutex_;
  std::function<std::int64_t()> availableMemory_;
  mutable std::mutex probeMutex_;
};

// Longest root folder accepted, in characters.
inline constexpr std::size_t kMaxRootFolderLength = 2047;

}  // namespace quarra
