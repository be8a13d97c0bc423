#pragma once
// The process-wide list of statistics objects that the scan path drives.
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/frame/Statistics.h"

namespace quarra {

class StatisticsMonitor {
 public:
  static StatisticsMonitor& Instance();

  void SetFolder(const std::filesystem::path& folder) { folder_ = folder; }
  const std::filesystem::path& Folder() const { return folder_; }
  void Register(std::shared_ptr<IStatistics> statistics);
  void Clear() { registered_.clear(); }
  std::size_t Count() const { return registered_.size(); }

  void StartAll();
  void RecordAll();
  void ResetAll(int catalog);
  void FinishAll(int catalog);

 private:
  StatisticsMonitor() = default;
  std::filesystem::path folder_;
  std::vector<std::shared_ptr<IStatistics>> registered_;
};

}  // namespace quarra
