/*
 * Turns the decoder images into one table of stripe peaks and the two lists split from it. Rows
 * are cut into blocks that pool tasks search with FindRowPeaks, and the calling thread then joins
 * the results. The task list is built first and stays fixed while the tasks run; each task writes
 * just the block with its own index, so no locking is needed. Peaks judged unreliable stay in the
 * full table but are kept out of the lists.
 */
#include "engine/imaging/peaks/DetectPeaksCPU.h"

#include <algorithm>
#include <cmath>

#include "engine/core/util/Log.h"
#include "engine/core/util/TaskPool.h"
#include "engine/imaging/peaks/FindRowPeaks.h"

namespace quarra {

int DetectPeaksCPU::Detect(const std::vector<TImage<float, 2>*>& images, std::span<StripePeak> allPeaks,
                           std::span<StripePeak> listA, std::span<StripePeak> listB, std::span<int> counts) {
  std::vector<Task>& tasks = tasks_;
  tasks.clear();
  for (std::size_t i = 0; i < images.size(); ++i) {
    const TImage<float, 2>* image = images[i];
    if (!image || !image->GetData()) continue;
    const int width = image->GetDim(0);
    const int height = image->GetDim(1);
    if (width > kMaxColumns || height > kMaxRows) {
      QLOG_ERROR("DetectPeaks::Detect: image {} is {}x{}, larger than {}x{}; it is skipped", i, width, height,
                 kMaxColumns, kMaxRows);
      continue;
    }
    for (int row = 0; row < height; row += kBlockRows) tasks.push_back({static_cast<int>(i), row});
  }
  const int taskCount = static_cast<int>(tasks.size());
  // The blocks grow but never shrink. This must happen before the tasks start, because a resize
  // would move blocks that running tasks refer to.
  if (blocks_.size() < static_cast<std::size_t>(taskCount)) blocks_.resize(taskCount);

  auto detectBlock = [&](int t) {
    const Task task = tasks[t];
    Block& block = blocks_[t];
    if (block.rowPeaks.empty()) {
      block.scratch.resize(2 * kMaxColumns);
      block.rowPeaks.resize(kMaxColumns);
    }
    block.found.clear();
    const TImage<float, 2>* image = images[task.image];
    const int width = image->GetDim(0);
    const int lastRow = std::min(task.firstRow + kBlockRows, image->GetDim(1));
    const bool fine = task.image >= 6;
    const int type = fine ? 1 : 2;
    std::vector<StripePeak>& rowPeaks = block.rowPeaks;
    for (int j = task.firstRow; j < lastRow; ++j) {
      const std::span<const float> row(image->GetData() + static_cast<std::size_t>(j) * width, width);
      const int n = FindRowPeaks(row, type, rowPeaks, block.scratch);
      for (int p = 0; p < n; ++p) {
        StripePeak& peak = rowPeaks[p];
        peak.row = j;
        peak.label = static_cast<std::int8_t>(std::min(task.image, 127));
        peak.valid = 1;
        peak.strength *= 10.0f;
        peak.width *= 10.0f;
      }
      if (fine && n > 0) {
        // Fine stripes at the ends of a row, or beside a wide gap, lack the
        // neighbours their codes are predicted from.
        rowPeaks[0].valid = 0;
        // A lone peak is both first and last, so it is marked invalid too.
        rowPeaks[n - 1].valid = 0;
        for (int p = 0; p + 1 < n; ++p) {
          // Columns 150 and 215 are 65 apart, so both peaks lose their valid mark; between 150 and
          // 214 the gap is exactly 64 and costs them nothing.
          if (std::fabs(rowPeaks[p + 1].col - rowPeaks[p].col) > kMaxFineGap) {
            rowPeaks[p].valid = 0;
            rowPeaks[p + 1].valid = 0;
          }
        }
      }
      block.found.insert(block.found.end(), rowPeaks.begin(), rowPeaks.begin() + n);
    }
  };
  // One captured reference keeps the task inside std::function's own storage: a
  // frame allocates nothing here.
  if (taskCount > 0) TaskPool::Instance().Run(taskCount, [&detectBlock](int t) { detectBlock(t); });

  std::size_t written = 0;
  bool dropped = false;
  // Joining in task order gives the same table whichever task finished first. With 5000 records of
  // room and 4990 written, a block of 16 adds its first 10 and sets dropped.
  for (int t = 0; t < taskCount; ++t) {
    const std::vector<StripePeak>& found = blocks_[t].found;
    const std::size_t room = allPeaks.size() - written;
    const std::size_t take = std::min(found.size(), room);
    std::copy_n(found.begin(), take, allPeaks.begin() + written);
    written += take;
    dropped |= take < found.size();
  }
  if (!SplitPeaks(allPeaks.first(written), listA, listB, counts)) dropped = true;
  if (dropped) QLOG_WARN("DetectPeaks::Detect: a peak table is full; further peaks of this frame are dropped");
  return static_cast<int>(written);
}

}  // namespace quarra
