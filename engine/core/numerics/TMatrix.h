#pragma once
// Dense matrices of the numeric code. The abstract matrix defines its products through
// element access; TMatrix keeps an array of row pointers and replaces them with direct
// loops. Only the double instantiation exists (compiled in TMatrix.cpp).
#include <cstdint>

#include "engine/core/numerics/TVector.h"

namespace quarra::Algebra {

template <class T>
class TBaseMatrix {
 public:
  virtual ~TBaseMatrix() = default;
  virtual T& At(uint32_t i, uint32_t j) = 0;
  virtual T Get(uint32_t i, uint32_t j) const = 0;
  virtual void SetZero();
  virtual void Free();
  // out(i) (mode)= sum_j M(i,j) x(j).
  virtual void MultiplyVector(const TBaseVector<T>& x, TBaseVector<T>& out, ProductMode mode) const;
  // this(i,j) (mode)= sum_k A(i,k) B(k,j).
  virtual void MultiplyMatrices(const TBaseMatrix& A, const TBaseMatrix& B, ProductMode mode);
  // sum_j M(a,j) M(b,j).
  virtual T RowDot(uint32_t a, uint32_t b) const;

  uint32_t RowCount() const { return mRows; }
  uint32_t ColumnCount() const { return mColumns; }

 protected:
  uint32_t mRows = 0;
  uint32_t mColumns = 0;
};

template <class T>
class TMatrix : public TBaseMatrix<T> {
 public:
  TMatrix() = default;
  TMatrix(uint32_t rows, uint32_t columns) { ResizeImpl(rows, columns); }
  TMatrix(const TMatrix&) = delete;
  TMatrix& operator=(const TMatrix&) = delete;
  ~TMatrix() override;

  T& At(uint32_t i, uint32_t j) override { return mRowPtr[i][j]; }
  T Get(uint32_t i, uint32_t j) const override { return mRowPtr[i][j]; }
  void SetZero() override;
  void Free() override;
  T RowDot(uint32_t a, uint32_t b) const override;
  virtual void Resize(uint32_t rows, uint32_t columns) { ResizeImpl(rows, columns); }
  virtual T MaxAbs() const;
  virtual T MinAbs() const;
  virtual T Max() const;
  virtual T Min() const;
  virtual T Sum() const;
  // out(i) (mode)= row i . x.
  virtual void Apply(const TVector<T>& x, TVector<T>& out, ProductMode mode) const;
  virtual T** Rows();

 protected:
  virtual void ResizeImpl(uint32_t rows, uint32_t columns);
  // Row pointers without any state check, for the classes' own loops.
  T** RowArray() const { return mRowPtr; }

 private:
  bool mContiguous = false;
  T** mRowPtr = nullptr;
};

extern template class TBaseMatrix<double>;
extern template class TMatrix<double>;

}  // namespace quarra::Algebra
