#pragma once
// Row loops of the solve on the process task pool instead of OpenMP teams. A team ends
// each loop at a barrier that waits for every member, so on a busy machine one member
// the system keeps off the processor holds up all the others, loop after loop (the
// conjugate gradients run several such loops per iteration). The pool hands out blocks
// to whoever is running; a helper that never starts takes nothing.
//
// Blocks are fixed by the row count and the team size alone (never by which thread runs
// them), so a block-wise reduction gives the same result on every run. One block runs
// inline on the calling thread: the one-thread path is the plain serial loop.
#include <algorithm>
#include <cstdint>

#include "engine/core/util/TaskPool.h"

namespace quarra::poisson {

// Rows per block below which a matrix row loop (a row of up to 125 entries) or a vector
// loop (a few operations per row) is not worth a hand-off.
constexpr std::int64_t kMatrixRowsPerBlock = 2048;
constexpr std::int64_t kVectorRowsPerBlock = 32768;

// Blocks for n rows: 1 with one thread or few rows, else at most maxBlocks.
inline int RowBlockCount(std::int64_t n, int threads, std::int64_t rowsPerBlock, int maxBlocks) {
  if (threads <= 1 || n < 2 * rowsPerBlock) return 1;
  return static_cast<int>(std::max<std::int64_t>(1, std::min<std::int64_t>(n / rowsPerBlock, maxBlocks)));
}

// Calls fn(block, begin, end) for each of `blocks` near-equal parts of [0, n).
template <class Fn>
void ForRowBlocks(std::int64_t n, int blocks, int threads, Fn&& fn) {
  if (n <= 0) return;
  if (blocks <= 1) {
    fn(0, std::int64_t{0}, n);
    return;
  }
  TaskPool::Instance().Run(
      blocks, [&](int b) { fn(b, b * n / blocks, (b + 1) * n / blocks); }, std::min(threads, blocks));
}

// The common case: independent rows, blocks of at least rowsPerBlock, up to 4 per thread
// so that a helper that is descheduled mid-run holds up only a small block.
template <class Fn>
void ForRows(std::int64_t n, int threads, std::int64_t rowsPerBlock, Fn&& fn) {
  ForRowBlocks(n, RowBlockCount(n, threads, rowsPerBlock, 4 * std::max(threads, 1)), threads,
               [&](int, std::int64_t begin, std::int64_t end) { fn(begin, end); });
}

}  // namespace quarra::poisson
