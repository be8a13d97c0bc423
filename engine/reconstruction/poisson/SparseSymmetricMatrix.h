#pragma once
// The per-depth system matrix of the reconstruction. Rows are the nodes of one depth
// (or of a range of it) in list order; columns are depth-relative node numbers. Two
// fillings: symmetric (a row holds the entries whose column is not below the row, each
// standing for both (row, column) and (column, row); diagonals are stored halved) for
// the products and conjugate gradients, and full (all entries, the diagonal first) for
// Gauss-Seidel.
#include <cstdint>
#include <memory>
#include <vector>

namespace quarra::poisson {

struct MatrixEntry {
  std::int32_t N = 0;  // column
  double Value = 0;
};

class SparseSymmetricMatrix {
 public:
  // Releases every row; rows empty rows afterwards (none for rows <= 0).
  void Resize(int rows);
  // Room for count entries in the row (old entries released, new ones not cleared).
  // A row outside the matrix is ignored. On a contiguous matrix the size may only be
  // recorded up to the maximum: a larger one writes the error line and fails.
  bool SetRowSize(int row, int count);

  int Rows() const { return rows_; }
  int RowSize(int row) const { return rowSizes_[static_cast<std::size_t>(row)]; }
  MatrixEntry* Row(int row) { return entries_[static_cast<std::size_t>(row)].get(); }
  const MatrixEntry* Row(int row) const { return entries_[static_cast<std::size_t>(row)].get(); }
  std::int64_t Entries() const;

  // out = M x (symmetric filling), serial.
  void Multiply(const double* x, double* out) const;
  // The same with one row band per buffer (one thread each); with addMean the mean of x
  // is added to every output entry. buffers.size() threads.
  void Multiply(const double* x, double* out, std::vector<std::vector<double>>& buffers, bool addMean) const;
  // Conjugate gradients on M (or on M M with right-hand side M b), the residual
  // recomputed from the matrix every 50 iterations. Returns the iterations done.
  int SolveCG(const double* b, int iterations, double* x, std::vector<std::vector<double>>& buffers, double accuracy,
              bool resetX, bool addMean, bool solveSquared) const;
  // One sweep over row blocks whose rows do not couple (full filling), blocks in order
  // or reversed; row i updates x[i + offset] from b[i + offset]; rows with a zero
  // diagonal keep their value. Returns the rows visited.
  std::int64_t GaussSeidel(const std::vector<std::vector<int>>& blocks, const double* b, double* x, bool forward,
                           int threads, int offset) const;

 private:
  bool contiguous_ = false;
  int maxRowSize_ = 0;
  int rows_ = 0;
  std::vector<std::int32_t> rowSizes_;
  std::vector<std::unique_ptr<MatrixEntry[]>> entries_;
};

}  // namespace quarra::poisson
