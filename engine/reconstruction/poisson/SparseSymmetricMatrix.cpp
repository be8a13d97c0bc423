/*
 * Keeps a depth's matrix as separately allocated rows and solves with it in two ways. A caller
 * sizes it with Resize, gives rows their room with SetRowSize and fills them through Row. The
 * products and SolveCG read each stored entry as a symmetric pair, while GaussSeidel expects
 * complete rows with the diagonal in front, so the filling has to match the solver. The threaded
 * product and SolveCG take their thread count from the number of scratch buffers.
 */
#include "engine/reconstruction/poisson/SparseSymmetricMatrix.h"

#include <algorithm>

#include "engine/reconstruction/poisson/Console.h"
#include "engine/reconstruction/poisson/RowBlocks.h"

namespace quarra::poisson {
void SparseSymmetricMatrix::Resize(int rows) {
  entries_.clear();
  rowSizes_.clear();
  rows_ = rows > 0 ? rows : 0;
  rowSizes_.assign(static_cast<std::size_t>(rows_), 0);
  entries_.resize(static_cast<std::size_t>(rows_));
  contiguous_ = false;
  maxRowSize_ = 0;
}

bool SparseSymmetricMatrix::SetRowSize(int row, int count) {
  if (row < 0 || row >= rows_) return true;
  if (contiguous_) {
    if (count > maxRowSize_) {
      ConsoleErr("[ERROR] Cannot set row size on contiguous matrix: {}<={}\n", count, maxRowSize_);
      return false;
    }
    rowSizes_[static_cast<std::size_t>(row)] = count;
    return true;
  }
  auto& slot = entries_[static_cast<std::size_t>(row)];
  // The old block is released before the new one is allocated, so the two never exist together,
  // and pointers taken from Row(row) go stale even when count is unchanged.
  slot.reset();
  if (count > 0) slot.reset(new MatrixEntry[static_cast<std::size_t>(count)]);
  rowSizes_[static_cast<std::size_t>(row)] = count > 0 ? count : 0;
  return true;
}

std::int64_t SparseSymmetricMatrix::Entries() const {
  std::int64_t n = 0;
  for (std::int32_t s : rowSizes_) n += s;
  return n;
}

// Each entry is applied twice, once per half of the pair. A diagonal of 4 is stored as 2, and both
// lines add 2 * x[i] to out[i], which gives 4 * x[i]. out is cleared first, so it must not overlap
// x.
void SparseSymmetricMatrix::Multiply(const double* x, double* out) const {
  std::fill(out, out + rows_, 0.0);
  for (int i = 0; i < rows_; ++i) {
    const MatrixEntry* row = Row(i);
    for (int k = 0; k < rowSizes_[static_cast<std::size_t>(i)]; ++k) {
      out[i] += row[k].Value * x[row[k].N];
      out[row[k].N] += row[k].Value * x[i];
    }
  }
}

void SparseSymmetricMatrix::Multiply(const double* x, double* out, std::vector<std::vector<double>>& buffers,
                                     bool addMean) const {
  const int threads = std::max<int>(1, static_cast<int>(buffers.size()));
  if (buffers.empty()) buffers.resize(1);
  const std::int64_t n = rows_;
  // Each block scatters its rows' symmetric halves into a buffer of its own.
  const int blocks = RowBlockCount(n, threads, kMatrixRowsPerBlock, threads);
  std::vector<double> totals(static_cast<std::size_t>(blocks), 0.0);
  ForRowBlocks(n, blocks, threads, [&](int t, std::int64_t begin, std::int64_t end) {
    // The block number picks the buffer, so there must be no more blocks than buffers. Rows of
    // different blocks can scatter into the same column; separate buffers keep those writes apart
    // without locks.
    std::vector<double>& buffer = buffers[static_cast<std::size_t>(t)];
    buffer.assign(static_cast<std::size_t>(n), 0.0);
    double total = 0;
    for (int i = static_cast<int>(begin); i < static_cast<int>(end); ++i) {
      const MatrixEntry* row = Row(i);
      for (int k = 0; k < rowSizes_[static_cast<std::size_t>(i)]; ++k) {
        buffer[static_cast<std::size_t>(i)] += row[k].Value * x[row[k].N];
        buffer[static_cast<std::size_t>(row[k].N)] += row[k].Value * x[i];
      }
      if (addMean) total += x[i];
    }
    totals[static_cast<std::size_t>(t)] = total;
  });
  double total = 0;
  for (double v : totals) total += v;
  // Adding the mean of x to each output is the same as adding 1/n to each element of the matrix;
  // with x = (1, 2, 3) every output rises by 2.
  const double mean = addMean && n > 0 ? total / static_cast<double>(n) : 0.0;
  ForRows(n, threads, kVectorRowsPerBlock, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t i = begin; i < end; ++i) {
      double s = 0;
      // Only the buffers of this call's blocks are summed; any further ones may hold an earlier
      // product.
      for (int t = 0; t < blocks; ++t) s += buffers[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)];
      out[i] = s + mean;
    }
  });
}

int SparseSymmetricMatrix::SolveCG(const double* b, int iterations, double* x, std::vector<std::vector<double>>& buffers,
                                   double accuracy, bool resetX, bool addMean, bool solveSquared) const {
  const std::int64_t n = rows_;
  const int threads = std::max<int>(1, static_cast<int>(buffers.size()));
  std::vector<double> r(static_cast<std::size_t>(n), 0.0), d(static_cast<std::size_t>(n), 0.0),
      q(static_cast<std::size_t>(n), 0.0), temp, rhs;
  if (solveSquared) temp.assign(static_cast<std::size_t>(n), 0.0);
  // The operator A is M, plus the mean term when asked for. With solveSquared it is applied twice
  // here and once to the right-hand side, which solves A A x = A b.
  auto apply = [&](const double* v, double* out) {
    if (solveSquared) {
      Multiply(v, temp.data(), buffers, addMean);
      Multiply(temp.data(), out, buffers, addMean);
    } else {
      Multiply(v, out, buffers, addMean);
    }
  };
  const double* target = b;
  if (solveSquared) {
    rhs.assign(static_cast<std::size_t>(n), 0.0);
    Multiply(b, rhs.data(), buffers, addMean);
    target = rhs.data();
  }
  if (resetX) std::fill(x, x + n, 0.0);
  auto rows = [&](auto&& fn) { ForRows(n, threads, kVectorRowsPerBlock, fn); };
  auto residual = [&] {
    apply(x, r.data());
    rows([&](std::int64_t begin, std::int64_t end) {
      for (std::int64_t i = begin; i < end; ++i) r[static_cast<std::size_t>(i)] = target[i] - r[static_cast<std::size_t>(i)];
    });
  };
  // Partial sums per block, added in block order: the same value on every run.
  const int dotBlocks = RowBlockCount(n, threads, kVectorRowsPerBlock, 4 * threads);
  std::vector<double> partial(static_cast<std::size_t>(dotBlocks), 0.0);
  auto dot = [&](const std::vector<double>& a, const std::vector<double>& c) {
    ForRowBlocks(n, dotBlocks, threads, [&](int t, std::int64_t begin, std::int64_t end) {
      double s = 0;
      for (std::int64_t i = begin; i < end; ++i) s += a[static_cast<std::size_t>(i)] * c[static_cast<std::size_t>(i)];
      partial[static_cast<std::size_t>(t)] = s;
    });
    double s = 0;
    for (double v : partial) s += v;
    return s;
  };
  residual();
  d = r;
  double delta = dot(r, r);
  const double eps2 = accuracy * accuracy;
  // This test is absolute, while the loop compares with the starting residual: at accuracy 1e-3 it
  // returns if the squared residual is below 1e-6, and the loop ends once that has fallen to 1e-6
  // of its start. With resetX, x has already been cleared by now.
  if (delta < eps2 || iterations < 1) return 0;
  const double delta0 = delta;
  int i = 0;
  while (delta > eps2 * delta0 && i < iterations) {
    apply(d.data(), q.data());
    const double alpha = delta / dot(d, q);
    const double deltaOld = delta;
    // Iterations 50, 100 and so on rebuild r from x to shed the rounding error the running update
    // gathers. x must be complete before residual() multiplies by it, hence the separate pass.
    if (i % 50 == 49) {
      rows([&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t k = begin; k < end; ++k) x[k] += alpha * d[static_cast<std::size_t>(k)];
      });
      residual();
    } else {
      rows([&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t k = begin; k < end; ++k) {
          x[k] += alpha * d[static_cast<std::size_t>(k)];
          r[static_cast<std::size_t>(k)] -= alpha * q[static_cast<std::size_t>(k)];
        }
      });
    }
    delta = dot(r, r);
    const double beta = delta / deltaOld;
    rows([&](std::int64_t begin, std::int64_t end) {
      for (std::int64_t k = begin; k < end; ++k)
        d[static_cast<std::size_t>(k)] = r[static_cast<std::size_t>(k)] + beta * d[static_cast<std::size_t>(k)];
    });
    ++i;
  }
  return i;
}

std::int64_t SparseSymmetricMatrix::GaussSeidel(const std::vector<std::vector<int>>& blocks, const double* b, double* x,
                                                bool forward, int threads, int offset) const {
  std::int64_t visited = 0;
  const int count = static_cast<int>(blocks.size());
  for (int step = 0; step < count; ++step) {
    const std::vector<int>& block = blocks[static_cast<std::size_t>(forward ? step : count - 1 - step)];
    const int size = static_cast<int>(block.size());
    // The rows of one colour share no unknown, so any cut of the group gives the same
    // values; a small group is swept on the calling thread.
    ForRows(size, threads, kMatrixRowsPerBlock, [&](std::int64_t from, std::int64_t to) {
      for (std::int64_t k = from; k < to; ++k) {
        const int i = block[static_cast<std::size_t>(k)];
        const MatrixEntry* row = Row(i);
        const int entries = rowSizes_[static_cast<std::size_t>(i)];
        if (entries == 0 || row[0].Value == 0) continue;
        // Rows count from the start of the swept range but columns from the start of the depth, so
        // only i takes the offset. With offset 64, row 3 writes x[67] from b[67], and an entry
        // with N = 10 reads x[10].
        double sum = b[i + offset];
        for (int e = 1; e < entries; ++e) sum -= row[e].Value * x[row[e].N];
        x[i + offset] = sum / row[0].Value;
      }
    });
    // Rows skipped for an empty row or a zero diagonal are counted too.
    visited += size;
  }
  return visited;
}

}  // namespace quarra::poisson
