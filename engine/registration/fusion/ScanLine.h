#pragma once
// One vertical voxel column of the occupancy grid as runs of identical voxels, in
// ascending z from z = 0; the run lengths add up to the column depth. Adjacent runs
// with equal sums are left apart.
#include <cstdint>
#include <vector>

#include "engine/registration/fusion/ScanCell.h"

namespace quarra {

class ScanLine {
 public:
  // The column as one run `cell`.
  void Assign(const ScanCell& cell) {
    cells_.assign(1, cell);
  }

  // Merges a run list covering the same column (first run at z = 0, same total length)
  // into the line. Empty runs leave the line alone there; observed runs are added to
  // the voxels they cover, splitting line runs where the boundaries differ. The lengths
  // of `runs` are changed while the merge works.
  void Add(std::vector<ScanCell>& runs);

  const std::vector<ScanCell>& Cells() const { return cells_; }
  std::size_t CellCount() const { return cells_.size(); }

 private:
  std::vector<ScanCell> cells_;
};

}  // namespace quarra
