#include "engine/frame/QuarraAlgorithm.h"

#include <omp.h>

#include <cstring>
#include <iostream>

#include "engine/core/Log.h"
#include "engine/frame/Logging.h"
#include "engine/frame/StatisticsMonitor.h"
#include "platform/Os.h"

namespace quarra {

QuarraAlgorithm::QuarraAlgorithm() : statistics_(std::make_shared<GenericStatistics>()) {}

QuarraAlgorithm::~QuarraAlgorithm() { Reset(); }

void QuarraAlgorithm::Reset() { StatisticsMonitor::Instance().Clear(); }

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
  os::EnableHighPerformance();

  StatisticsMonitor& monitor = StatisticsMonitor::Instance();
  monitor.SetFolder(root_ / "Statistics");
  statistics_->SetInterval(20);
  monitor.Register(statistics_);
  return 1;
}

}  // namespace quarra
