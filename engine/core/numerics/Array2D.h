#pragma once
// Small double arrays with checked indexing and the matrix operations of the weighted
// least-squares polynomial fit. Faults throw: std::out_of_range for an index,
// std::invalid_argument for operands that do not fit.
#include <cstddef>
#include <memory>

namespace quarra {

class Array1D {
 public:
  Array1D() = default;
  explicit Array1D(size_t n) { Resize(n); }
  Array1D(const Array1D& other);
  Array1D& operator=(const Array1D& other);
  Array1D(Array1D&&) noexcept = default;
  Array1D& operator=(Array1D&&) noexcept = default;

  // Replaces the storage with n zeros.
  void Resize(size_t n);
  size_t Size() const { return mSize; }
  bool HasStorage() const { return mData != nullptr; }
  double& operator[](size_t i);
  const double& operator[](size_t i) const;

 private:
  size_t mSize = 0;
  std::unique_ptr<double[]> mData;
};

class Array2D {
 public:
  Array2D() = default;
  Array2D(size_t rows, size_t columns) { Resize(rows, columns); }
  Array2D(const Array2D& other);
  Array2D& operator=(const Array2D& other);
  Array2D(Array2D&&) noexcept = default;
  Array2D& operator=(Array2D&&) noexcept = default;

  // Replaces every row with zeros of the new shape.
  void Resize(size_t rows, size_t columns);
  size_t Rows() const { return mRows; }
  size_t Columns() const { return mColumns; }
  bool HasStorage() const { return mRowPtr != nullptr; }
  // Checks the row only; the column index is the caller's.
  double* operator[](size_t row);
  const double* operator[](size_t row) const;

 private:
  size_t mRows = 0;
  size_t mColumns = 0;
  std::unique_ptr<std::unique_ptr<double[]>[]> mRowPtr;
};

// C = A·B (C resized to A.rows × B.cols). C may be A or B.
void Multiply(const Array2D& A, const Array2D& B, Array2D& C);
// y = A·x (y resized to A.rows). y may be x.
void Multiply(const Array2D& A, const Array1D& x, Array1D& y);
// Determinant of the leading n × n block by cofactor expansion along the first row.
double Determinant(const Array2D& A, size_t n);
// B = adjugate(A) / det(A) for the leading n × n block; a zero determinant gives
// non-finite elements.
void Invert(const Array2D& A, size_t n, Array2D& B);

}  // namespace quarra
