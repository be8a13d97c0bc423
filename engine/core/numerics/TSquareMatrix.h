#pragma once
// Square matrix that can be turned into its LU factors in place and then solves linear
// systems with them; also builds Gram matrices M·Mᵀ in parallel.
#include <cstdint>

#include "engine/core/numerics/TMatrix.h"

namespace quarra::Algebra {

// Pivoting of DecomposeLU: none, rows only, or rows and columns.
enum PivotMode : int32_t { PIVOT_NONE = 0, PIVOT_PARTIAL = 1, PIVOT_COMPLETE = 2 };

template <class T>
class TSquareMatrix : public TMatrix<T> {
 public:
  TSquareMatrix() = default;
  explicit TSquareMatrix(uint32_t n, PivotMode pivot = PIVOT_PARTIAL) : mPivotMode(pivot) {
    ResizeImpl(n, n);
  }
  ~TSquareMatrix() override;

  void SetZero() override;
  void Free() override;
  // Outside LU form a plain product; in LU form it solves with the factors.
  void Apply(const TVector<T>& x, TVector<T>& out, ProductMode mode) const override;
  // The rows hold the factors in LU form; asking for them then is reported.
  T** Rows() override;
  // this (mode)= M·Mᵀ; M has as many rows as this matrix has.
  virtual void SetGram(const TMatrix<T>& M, ProductMode mode);

  using TMatrix<T>::Resize;
  void Resize(uint32_t n) { ResizeImpl(n, n); }
  void SetPivotMode(PivotMode mode) { mPivotMode = mode; }
  PivotMode GetPivotMode() const { return mPivotMode; }
  bool IsLU() const { return mLU; }
  uint32_t Size() const { return this->mRows; }

  // In-place factorisation P·A·Q = L·U with the pivot mode.
  void DecomposeLU();
  // out (mode)= A⁻¹ x with the factors; components whose pivot is negligible are 0.
  void ApplyInverse(const TVector<T>& x, TVector<T>& out, ProductMode mode) const;

 protected:
  // A non-square shape is refused: the factorisation reads n columns of every row.
  void ResizeImpl(uint32_t rows, uint32_t columns) override;

 private:
  void FreePermutations();

  bool mLU = false;
  PivotMode mPivotMode = PIVOT_PARTIAL;
  uint32_t* mRowPerm = nullptr;
  uint32_t* mColumnPerm = nullptr;
};

extern template class TSquareMatrix<double>;

}  // namespace quarra::Algebra
