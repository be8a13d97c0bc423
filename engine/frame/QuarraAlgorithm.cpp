#include "engine/frame/QuarraAlgorithm.h"

#include <omp.h>

#include <cstring>
#include <iostream>

#include "engine/core/util/Log.h"
#include "engine/frame/EngineBite.h"
#include "engine/core/config/ParameterManager.h"
#include "engine/core/config/SystemParameters.h"
#include "engine/core/memory/MemoryManager.h"
#include "engine/frame/EngineHandle.h"
#include "engine/frame/Logging.h"
#include "engine/frame/LiveSurfaceGate.h"
#include "engine/frame/StatisticsMonitor.h"
#include "engine/imaging/tiff/WriteTiff.h"
#include "engine/registration/imu/IMUHelper.h"
#include "engine/registration/views/ViewImages.h"
#include "platform/Heap.h"
#include "platform/Os.h"

namespace quarra {

QuarraAlgorithm::QuarraAlgorithm()
    : catalogs_(&SystemParameters::Instance()),
      rangeImaging_(std::make_unique<RangeImaging>()),
      rtsCatalogs_(std::make_unique<RealTimeMergingCatalogs>(RtsMergingCatalogsParameters{})),
      taskManager_(std::make_shared<ThreadTaskManager>()),
      statistics_(std::make_shared<GenericStatistics>()),
      bite_(std::make_unique<EngineBite>(catalogs_)) {}

QuarraAlgorithm::~QuarraAlgorithm() {
  // The workers run on this engine's catalogs: they end before anything goes.
  taskManager_->Stop();
  catalogs_.ClearAll();
  // The registry must not call into this engine's records once they are gone, even
  // when a newer engine is current and never bound anything (a null root).
  ParameterSubject::Instance().Release(this);
  // The image holders go first; then no pooled image of this engine is alive and the
  // cached blocks go back to the heap.
  rangeImaging_.reset();
  rtsCatalogs_.reset();
  liveBlocks_.Clear();
  textureManager_.reset();
  MemoryManager::Instance().FreeAll();
  // A call that still held this engine may drop it after a newer engine was made
  // current; the rest of the process-wide state then belongs to the newer one.
  if (CurrentEngine() == nullptr) ResetProcessWide();
}

void QuarraAlgorithm::Reset() {
  taskManager_->Stop();
  catalogs_.ClearAll();
  rtsCatalogs_->ClearAll();
  liveBlocks_.Clear();
  cuts_.ClearAll();
  scanning_ = false;
  firstFrame_ = false;
  {
    LiveSurfaceGate::Hold gate(LiveSurfaceGate::Instance());
    liveMeshes_.clear();
    holeMeshes_.clear();
  }
  ResetProcessWide();
}

bool QuarraAlgorithm::StartWorkers() {
  taskManager_ = std::make_shared<ThreadTaskManager>();
  // Each worker keeps the manager alive for as long as it runs.
  auto manager = taskManager_;
  if (!manager->StartThread(ThreadTaskManager::kMeshSlot, [this, manager] { PrepareMeshThreadFunc(*manager); })) {
    return false;
  }
  return manager->StartThread(ThreadTaskManager::kPointCloudSlot,
                              [this, manager] { PreparePointColudThreadFunc(*manager); });
}

void QuarraAlgorithm::PreparePointColudThreadFunc(ThreadTaskManager& manager) {
  os::SetThreadName("algo_PtColud");
  // Catalog work allocates from a heap of its own, apart from the host's threads.
  odx::heap::WorkerHeap* heap = odx::heap::NewWorkerHeap();
  odx::heap::MakeDefaultHeap(heap);
  manager.RunPointCloudTasks([this, &manager](TaskPtCloud& task) { ScanFrame(manager, task); });
  odx::heap::DeleteWorkerHeap(heap);
}

void QuarraAlgorithm::ScanFrame(ThreadTaskManager& manager, TaskPtCloud& task) {
  manager.RequestMesh(task.catalog);
  task.pose = std::make_unique<Matrix4x4>();
  task.result = 0;
  GroupedViews* catalog = catalogs_.CreateCatalog(task.catalog);
  if (catalog == nullptr) return;
  auto registerFrame = [&] {
    Matrix4x4 pose;
    const bool placed = catalog->Scan(task.frameNumber, task.pointCloud.get(), task.featureCloud.get(), &pose,
                                      task.pointImage.get(), task.colourImage.get(), nullptr);
    if (placed) *task.pose = pose;
    return placed;
  };
  bool placed = registerFrame();
  // A small catalog that lost track is cheaper to start again than to keep.
  if (!placed && catalog->GetPointCount() <= 19999) {
    QLOG_WARN("Unstable matching, clear all");
    catalog->Clear();
    placed = registerFrame();
  }
  task.result = placed ? 1 : 0;
  // The frame's point changes go to the live mesh here, on the thread that scans the
  // catalog; the mesh worker then refreshes its surface.
  LiveMeshOf(task.catalog);
  ProcessEvents(task.catalog, false);
  manager.RequestMesh(task.catalog);
}

void QuarraAlgorithm::PrepareMeshThreadFunc(ThreadTaskManager& manager) {
  os::SetThreadName("algo_PrepareMesh");
  // A shared mesh: erasing the catalog meanwhile does not pull it from under the pass.
  manager.RunMeshRequests([this](int catalog) { RefreshLiveMesh(catalog, *LiveMeshOf(catalog), liveBlocks_); });
}

std::shared_ptr<RealTimeMergingMesh> QuarraAlgorithm::LiveMeshOf(int catalog) {
  return catalogs_.IsRestorativeCatalog(catalog) ? rtsCatalogs_->GetOrCreateHybridMesh(catalog)
                                                 : rtsCatalogs_->GetOrCreateMesh(catalog);
}

void QuarraAlgorithm::ResetProcessWide() {
  // The registry's callbacks point into this engine's records: drop them all.
  ParameterSubject::Instance().Clear();
  StatisticsMonitor::Instance().Clear();
}

void QuarraAlgorithm::ConnectParameters() {
  auto& manager = ParameterManager::Instance();
  manager.AddObserver(rtsCatalogs_.get(), this);
  manager.AddObserver(rangeImaging_.get(), this);
  manager.AddObserver(&catalogs_, this);
  manager.Bind(&rangeImaging_->ParameterRecord(), this);
  manager.Bind(&rtsCatalogs_->ParameterRecord(), this);
  manager.Bind(&catalogs_.PointCloudRecord(), this);
  manager.Bind(&catalogs_.FeatureCloudRecord(), this);
  manager.Bind(&catalogs_.GroupedViewsRecord(), this);
  manager.Bind(&SystemParameters::Instance().Algorithm(), this);
  manager.Bind(&refineParameters_, this);

  const std::filesystem::path config = root_ / "Config" / "config.json";
  std::error_code error;
  if (std::filesystem::exists(config, error)) manager.LoadConfigFile(config);
}

int QuarraAlgorithm::Initialize(const char* rootFolder) {
  Reset();
  omp_set_dynamic(omp_get_num_procs());
  if (rootFolder == nullptr) return -1;
  // An empty root would put Log, Cache and Output into the host's working folder.
  if (rootFolder[0] == '\0') {
    QLOG_ERROR("Root folder is empty");
    return -1;
  }

  std::string root(rootFolder);
  if (root.size() > kMaxRootFolderLength) {
    // Nothing may be made for a root that does not fit: report and stop here.
    std::cerr << "Root folder is too long (" << root.size() << " characters)" << std::endl;
    QLOG_ERROR("Root folder is too long ({} characters)", root.size());
    return -1;
  }
  if (root.size() > 1 && (root.back() == '/' || root.back() == '\\')) root.pop_back();
  root_ = root;

  if (!os::CreateDirectories(root_ / "Log")) {
    std::cerr << "Failed to create `Log` directory" << std::endl;
    return 0;
  }
  const std::filesystem::path logFile = root_ / "Log" / "Algo.log";
  if (!SetupLogging(logFile)) {
    std::cerr << "Failed to open log file " << logFile.string() << std::endl;
    return 0;
  }
  if (!os::CreateDirectories(root_ / "Cache")) {
    QLOG_ERROR("Failed to create `Cache` directory");
    return 0;
  }
  if (!os::CreateDirectories(root_ / "Output")) {
    QLOG_ERROR("Failed to create `Output` directory");
    return 0;
  }
  catalogs_.SetRootFolder(root_);
  if (!os::IsGpuDriverSupported()) {
    QLOG_ERROR("GPU driver is not supported");
    return -14;
  }
  os::DetectCpuFeatures();
  // The live mesh table starts from the start-up values; finished live meshes have
  // their holes filled by mesh finishing.
  rtsCatalogs_ = std::make_unique<RealTimeMergingCatalogs>(RtsMergingCatalogsParameters{});
  InstallLiveHoleFiller();
  textureManager_ = std::make_shared<Texture2DImageProcess>(root_);
  os::EnableHighPerformance();
  if (!StartWorkers()) return 0;

  const int calibration = ReadCalibrationFile();
  if (calibration != 1) {
    QLOG_ERROR("Failed to read calibration file");
    return calibration;
  }

  if (!rangeImaging_->Initiate(SystemParameters::Instance(), root_.string().c_str())) {
    QLOG_ERROR("Failed to initialize range image");
    return 0;
  }
  StatisticsMonitor& monitor = StatisticsMonitor::Instance();
  monitor.Register(rangeImaging_->Statistics());

  ConnectParameters();

  monitor.SetFolder(root_ / "Statistics");
  statistics_->SetInterval(20);
  monitor.Register(statistics_);
  (void)IMUHelper::Instance();
  // Camera images of the views go to the cache as TIFF files.
  SetViewImageWriters(&WriteColorTiff, nullptr);
  return 1;
}

}  // namespace quarra
