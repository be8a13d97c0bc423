#include "engine/frame/QuarraAlgorithm.h"

#include <omp.h>

#include <cstring>
#include <iostream>

#include "engine/core/Log.h"
#include "engine/core/ParameterManager.h"
#include "engine/core/SystemParameters.h"
#include "engine/frame/EngineHandle.h"
#include "engine/frame/Logging.h"
#include "engine/frame/StatisticsMonitor.h"
#include "platform/Os.h"

namespace quarra {

QuarraAlgorithm::QuarraAlgorithm() : statistics_(std::make_shared<GenericStatistics>()) {}

QuarraAlgorithm::~QuarraAlgorithm() {
  // A call that still held this engine may drop it after a newer engine was made
  // current; the process-wide registrations then belong to the newer one.
  if (CurrentEngine() == nullptr) ResetProcessWide();
}

void QuarraAlgorithm::Reset() { ResetProcessWide(); }

void QuarraAlgorithm::ResetProcessWide() {
  // The registry's callbacks point into this engine's records: drop them all.
  ParameterSubject::Instance().Clear();
  StatisticsMonitor::Instance().Clear();
}

void QuarraAlgorithm::ConnectParameters() {
  auto& manager = ParameterManager::Instance();
  manager.Bind(&rangeImageParameters_);
  manager.Bind(&rtsParameters_);
  manager.Bind(&pointCloudParameters_);
  manager.Bind(&featureCloudParameters_);
  manager.Bind(&groupedViewsParameters_);
  manager.Bind(&SystemParameters::Instance().Algorithm());
  manager.Bind(&refineParameters_);

  const std::filesystem::path config = root_ / "Config" / "config.json";
  std::error_code error;
  if (std::filesystem::exists(config, error)) manager.LoadConfigFile(config);
}

int QuarraAlgorithm::Initialize(const char* rootFolder) {
  Reset();
  omp_set_dynamic(omp_get_num_procs());
  if (rootFolder == nullptr) return -1;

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
  if (!os::IsGpuDriverSupported()) {
    QLOG_ERROR("GPU driver is not supported");
    return -14;
  }
  os::DetectCpuFeatures();
  // The real-time merging catalogs start from these values.
  rtsParameters_.Set(RtsMergingCatalogsParameters{});
  os::EnableHighPerformance();

  const int calibration = ReadCalibrationFile();
  if (calibration != 1) {
    QLOG_ERROR("Failed to read calibration file");
    return calibration;
  }

  ConnectParameters();

  StatisticsMonitor& monitor = StatisticsMonitor::Instance();
  monitor.SetFolder(root_ / "Statistics");
  statistics_->SetInterval(20);
  monitor.Register(statistics_);
  return 1;
}

}  // namespace quarra
