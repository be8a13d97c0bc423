#include "engine/registration/fusion/ScanLine.h"

#include "engine/core/util/Log.h"

namespace quarra {

void ScanLine::Add(std::vector<ScanCell>& runs) {
  // Most columns hold a few runs; one reserve covers the usual splits.
  if (cells_.capacity() < 4) cells_.reserve(16);
  std::uint32_t a = 0;  // start z of line run c
  std::uint32_t b = 0;  // start z of incoming run i
  std::size_t c = 0;
  std::size_t i = 0;
  while (i < runs.size()) {
    ScanCell& run = runs[i];
    const std::uint32_t d = run.length;
    if (run.weight == 0 || d == 0) {
      b += d;
      ++i;
      continue;
    }
    if (c >= cells_.size()) {
      // The line ends before the runs do. What was merged so far stays, and the
      // lengths of the line still add up to its depth.
      QLOG_ERROR("[Bug] run list longer than the column ({} voxels)", a);
      return;
    }
    const std::uint32_t f = cells_[c].length;
    if (a == b) {
      if (d == f) {
        cells_[c] += run;
        a += f;
        b += f;
        ++i;
        ++c;
      } else if (d > f) {
        run.length = f;
        cells_[c] += run;
        run.length = d - f;
        a += f;
        b += f;
        ++c;
      } else {
        ScanCell rest = cells_[c];
        rest.length = f - d;
        cells_[c].length = d;
        cells_.insert(cells_.begin() + static_cast<std::ptrdiff_t>(c) + 1, rest);
        cells_[c] += run;
        a += d;
        b += d;
        ++i;
        ++c;
      }
    } else if (a < b) {
      if (b < a + f) {
        ScanCell rest = cells_[c];
        rest.length = f - (b - a);
        cells_[c].length = b - a;
        cells_.insert(cells_.begin() + static_cast<std::ptrdiff_t>(c) + 1, rest);
        a = b;
      } else {
        a += f;
      }
      ++c;
    } else {
      // Cannot happen while both lists cover the same column; the walk could not
      // advance from here, so the rest of the list is dropped and the line stays whole.
      QLOG_ERROR("[Bug] z2>z1");
      return;
    }
  }
}

}  // namespace quarra
