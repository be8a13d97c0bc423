#pragma once
// The one engine object behind the C interface.
#include <filesystem>
#include <memory>

#include "engine/frame/Statistics.h"

namespace quarra {

class QuarraAlgorithm {
 public:
  QuarraAlgorithm();
  ~QuarraAlgorithm();
  QuarraAlgorithm(const QuarraAlgorithm&) = delete;
  QuarraAlgorithm& operator=(const QuarraAlgorithm&) = delete;

  // 1 success; 0 a folder or the log file could not be made; -1 no (or too long a)
  // root folder; -14 GPU driver not supported.
  int Initialize(const char* rootFolder);
  // Empties the engine.
  void Reset();

  // The root folder of the last Initialize that got past its argument checks.
  const std::filesystem::path& RootFolder() const { return root_; }
  const std::shared_ptr<GenericStatistics>& Statistics() const { return statistics_; }

 private:
  std::filesystem::path root_;
  std::shared_ptr<GenericStatistics> statistics_;
};

// Longest root folder accepted, in characters.
inline constexpr std::size_t kMaxRootFolderLength = 2047;

}  // namespace quarra
