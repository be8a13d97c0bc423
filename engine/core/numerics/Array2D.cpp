/*
 * Implements double arrays that own their storage and copy deeply, and the products, determinant
 * and inverse built on them. The products and the inverse check shapes and storage first, then
 * fill a local result and move it into the output, so an output may also be an input. The inverse
 * takes its determinant and its minors from the same cofactor expansion, whose cost grows
 * factorially with the order.
 */
#include "engine/core/numerics/Array2D.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "engine/core/numerics/CofactorExpansion.h"

namespace quarra {

namespace {
[[noreturn]] void ThrowDimensions() { throw std::invalid_argument("Array2D::Mut: invalid dimensions"); }

// The minors' column indices of an expansion of order n.
size_t ScratchFor(size_t n) { return n * (n - 1) / 2 + 1; }

void CheckBlock(const Array2D& A, size_t n) {
  // The cofactor loops read n columns of every row: a block larger than the array would
  // read past its rows.
  if (n > A.Rows() || n > A.Columns() || (n > 0 && !A.HasStorage()))
    throw std::out_of_range("Array2D::operator[]: index out of range");
}
}  // namespace

Array1D::Array1D(const Array1D& other) { *this = other; }

// Resize discards the old contents, so without the self-assignment test an array would zero itself
// before copying.
Array1D& Array1D::operator=(const Array1D& other) {
  if (this == &other) return *this;
  Resize(other.mSize);
  if (other.mData) std::copy(other.mData.get(), other.mData.get() + mSize, mData.get());
  return *this;
}

void Array1D::Resize(size_t n) {
  mData = std::make_unique<double[]>(n);  // value-initialised: zeros
  mSize = n;
}

double& Array1D::operator[](size_t i) {
  // The null test is needed besides the range test: the defaulted move empties mData but leaves
  // mSize, so a moved-from array still reports its old size.
  if (!mData || i >= mSize) throw std::out_of_range("Array1D::operator[]: index out of range");
  return mData[i];
}

const double& Array1D::operator[](size_t i) const {
  if (!mData || i >= mSize) throw std::out_of_range("Array1D::operator[]: index out of range");
  return mData[i];
}

Array2D::Array2D(const Array2D& other) { *this = other; }

Array2D& Array2D::operator=(const Array2D& other) {
  if (this == &other) return *this;
  Resize(other.mRows, other.mColumns);
  if (other.mRowPtr)
    for (size_t i = 0; i < mRows; ++i)
      std::copy(other.mRowPtr[i].get(), other.mRowPtr[i].get() + mColumns, mRowPtr[i].get());
  return *this;
}

// Rows are separate allocations. The new table is complete before any member changes, so a failed
// allocation leaves the old array intact.
void Array2D::Resize(size_t rows, size_t columns) {
  auto rowPtr = std::make_unique<std::unique_ptr<double[]>[]>(rows);
  for (size_t i = 0; i < rows; ++i) rowPtr[i] = std::make_unique<double[]>(columns);
  mRowPtr = std::move(rowPtr);
  mRows = rows;
  mColumns = columns;
}

double* Array2D::operator[](size_t row) {
  if (!mRowPtr || row >= mRows) throw std::out_of_range("Array2D::operator[]: index out of range");
  return mRowPtr[row].get();
}

const double* Array2D::operator[](size_t row) const {
  if (!mRowPtr || row >= mRows) throw std::out_of_range("Array2D::operator[]: index out of range");
  return mRowPtr[row].get();
}

void Multiply(const Array2D& A, const Array2D& B, Array2D& C) {
  if (A.Columns() != B.Rows() || !A.HasStorage() || !B.HasStorage()) ThrowDimensions();
  Array2D out(A.Rows(), B.Columns());
  for (size_t i = 0; i < A.Rows(); ++i) {
    const double* a = A[i];
    double* o = out[i];
    for (size_t k = 0; k < A.Columns(); ++k) {
      const double* b = B[k];
      for (size_t j = 0; j < B.Columns(); ++j) o[j] += a[k] * b[j];
    }
  }
  C = std::move(out);
}

void Multiply(const Array2D& A, const Array1D& x, Array1D& y) {
  // An x without storage passes only at size 0; A then has no columns, the inner loop never
  // indexes x, and y becomes zeros.
  if (A.Columns() != x.Size() || !A.HasStorage() || (x.Size() > 0 && !x.HasStorage()))
    ThrowDimensions();
  Array1D out(A.Rows());
  for (size_t i = 0; i < A.Rows(); ++i) {
    const double* a = A[i];
    double s = 0;
    for (size_t j = 0; j < A.Columns(); ++j) s += a[j] * x[j];
    out[i] = s;
  }
  y = std::move(out);
}

double Determinant(const Array2D& A, size_t n) {
  CheckBlock(A, n);
  if (n == 0) return 1;  // empty product
  // Each level of the expansion keeps its minor's columns in its own part of scratch: n = 4 takes
  // 3 + 2 + 1 = 6 indices, plus one spare that keeps the buffer non-empty at n = 1.
  std::vector<size_t> rows(n), cols(n), scratch(ScratchFor(n));
  for (size_t i = 0; i < n; ++i) rows[i] = cols[i] = i;
  return CofactorExpansion(A, rows.data(), cols.data(), n, scratch.data());
}

void Invert(const Array2D& A, size_t n, Array2D& B) {
  CheckBlock(A, n);
  const double det = Determinant(A, n);
  Array2D out(n, n);
  // Order 1 needs its own branch: its minor would have order 0, and the expansion would read
  // rows[0] of an empty list.
  if (n == 1) {
    out[0][0] = 1.0 / det;
  } else {
    std::vector<size_t> rows(n - 1), cols(n - 1), scratch(ScratchFor(n - 1));
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = 0; j < n; ++j) {
        // Lists every row but i and, below, every column but j. For n = 2, i = 0, j = 1 that
        // leaves A[1][0], which goes with sign -1 to out[1][0].
        for (size_t r = 0, k = 0; r < n; ++r)
          if (r != i) rows[k++] = r;
        for (size_t c = 0, k = 0; c < n; ++c)
          if (c != j) cols[k++] = c;
        const double sign = ((i + j) % 2 == 0) ? 1.0 : -1.0;
        // Cofactor C[i][j] lands transposed: B = Cᵀ / det.
        out[j][i] = sign * CofactorExpansion(A, rows.data(), cols.data(), n - 1, scratch.data()) / det;
      }
    }
  }
  B = std::move(out);
}

}  // namespace quarra
