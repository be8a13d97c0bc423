/*
 * Stores dense matrices and computes their products, sums and extremes. TBaseMatrix works through
 * virtual element access, while TMatrix runs the vector kernels over its row pointers. ResizeImpl
 * allocates one zeroed block with a pointer to each row, and Free releases it according to
 * mContiguous. Products check dimensions before touching data, but element access and RowDot do
 * not check indices.
 */
#include "engine/core/numerics/TMatrix.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace quarra::Algebra {

namespace {
// A product whose operands do not fit would read or write past the arrays: report it
// and leave the output as it was.
bool DimensionsMatch(bool ok) {
  if (!ok) std::printf("Dimensions don't match\n");
  return ok;
}
}  // namespace

template <class T>
void TBaseMatrix<T>::SetZero() {
  for (uint32_t i = 0; i < mRows; ++i)
    for (uint32_t j = 0; j < mColumns; ++j) At(i, j) = T(0);
}

template <class T>
void TBaseMatrix<T>::Free() {
  mRows = 0;
  mColumns = 0;
}

template <class T>
void TBaseMatrix<T>::MultiplyVector(const TBaseVector<T>& x, TBaseVector<T>& out,
                                    ProductMode mode) const {
  // Longer vectors are accepted: only the first mColumns entries of x are read and the first mRows
  // of out written. The two must not share storage, because out changes while x is still being
  // read.
  if (!DimensionsMatch(x.Size() >= mColumns && out.Size() >= mRows)) return;
  for (uint32_t i = 0; i < mRows; ++i) {
    T s = 0;
    for (uint32_t j = 0; j < mColumns; ++j) s += Get(i, j) * x.Get(j);
    Combine(out.At(i), s, mode);
  }
}

template <class T>
void TBaseMatrix<T>::MultiplyMatrices(const TBaseMatrix& A, const TBaseMatrix& B,
                                      ProductMode mode) {
  // The target must be neither A nor B, since its elements are written while later sums still read
  // the operands.
  if (!DimensionsMatch(A.mColumns == B.mRows && A.mRows == mRows && B.mColumns == mColumns))
    return;
  for (uint32_t i = 0; i < mRows; ++i) {
    for (uint32_t j = 0; j < mColumns; ++j) {
      T s = 0;
      for (uint32_t k = 0; k < A.mColumns; ++k) s += A.Get(i, k) * B.Get(k, j);
      Combine(At(i, j), s, mode);
    }
  }
}

template <class T>
T TBaseMatrix<T>::RowDot(uint32_t a, uint32_t b) const {
  T s = 0;
  for (uint32_t j = 0; j < mColumns; ++j) s += Get(a, j) * Get(b, j);
  return s;
}

template <class T>
TMatrix<T>::~TMatrix() {
  TMatrix<T>::Free();
}

template <class T>
void TMatrix<T>::SetZero() {
  if (!mRowPtr) return;
  for (uint32_t i = 0; i < this->mRows; ++i)
    if (mRowPtr[i]) std::memset(mRowPtr[i], 0, sizeof(T) * this->mColumns);
}

template <class T>
void TMatrix<T>::Free() {
  if (mRowPtr) {
    // A contiguous matrix owns a single block, reached through row 0; deleting the other row
    // pointers would free addresses inside it. Otherwise each row is its own allocation.
    if (mContiguous) {
      delete[] mRowPtr[0];
    } else {
      for (uint32_t i = 0; i < this->mRows; ++i) delete[] mRowPtr[i];
    }
    delete[] mRowPtr;
  }
  // Nulling the pointer makes a second Free, such as the destructor's, harmless. The base Free
  // comes last because the loop above needs mRows.
  mRowPtr = nullptr;
  mContiguous = false;
  TBaseMatrix<T>::Free();
}

template <class T>
T TMatrix<T>::RowDot(uint32_t a, uint32_t b) const {
  return VectorDot(mRowPtr[a], mRowPtr[b], this->mColumns);
}

template <class T>
T TMatrix<T>::MaxAbs() const {
  // Zero is a valid start for absolute values. The minima and the signed maximum start from an
  // element instead: a minimum started at 0 would report 0 for {3, 5}.
  T m = 0;
  for (uint32_t i = 0; i < this->mRows; ++i)
    m = std::max(m, VectorMaxAbs(mRowPtr[i], this->mColumns));
  return m;
}

template <class T>
T TMatrix<T>::MinAbs() const {
  if (this->mRows == 0 || this->mColumns == 0) return 0;
  T m = std::abs(mRowPtr[0][0]);
  for (uint32_t i = 0; i < this->mRows; ++i)
    m = std::min(m, VectorMinAbs(mRowPtr[i], this->mColumns));
  return m;
}

template <class T>
T TMatrix<T>::Max() const {
  if (this->mRows == 0 || this->mColumns == 0) return 0;
  T m = mRowPtr[0][0];
  for (uint32_t i = 0; i < this->mRows; ++i)
    m = std::max(m, VectorMax(mRowPtr[i], this->mColumns));
  return m;
}

template <class T>
T TMatrix<T>::Min() const {
  if (this->mRows == 0 || this->mColumns == 0) return 0;
  T m = mRowPtr[0][0];
  for (uint32_t i = 0; i < this->mRows; ++i)
    m = std::min(m, VectorMin(mRowPtr[i], this->mColumns));
  return m;
}

template <class T>
T TMatrix<T>::Sum() const {
  T s = 0;
  for (uint32_t i = 0; i < this->mRows; ++i) s += VectorSum(mRowPtr[i], this->mColumns);
  return s;
}

template <class T>
void TMatrix<T>::Apply(const TVector<T>& x, TVector<T>& out, ProductMode mode) const {
  // The loop below uses raw pointers, so this is the only size check.
  if (!DimensionsMatch(x.Size() >= this->mColumns && out.Size() >= this->mRows)) return;
  const T* xd = x.Data();
  T* od = out.Data();
  for (uint32_t i = 0; i < this->mRows; ++i)
    Combine(od[i], VectorDot(mRowPtr[i], xd, this->mColumns), mode);
}

template <class T>
T** TMatrix<T>::Rows() {
  return mRowPtr;
}

template <class T>
void TMatrix<T>::ResizeImpl(uint32_t rows, uint32_t columns) {
  // Old contents are dropped, not copied. With zero rows, or after a failed allocation, the matrix
  // stays 0 × 0, so callers that need the storage must check RowCount.
  Free();
  if (rows == 0) return;
  // Widened before multiplying: 70000 × 70000 is 4.9e9, which would wrap in 32 bits.
  const size_t total = size_t(rows) * size_t(columns);
  T** rowPtr = new (std::nothrow) T*[rows];
  T* block = new (std::nothrow) T[total > 0 ? total : 1];
  if (!rowPtr || !block) {
    delete[] rowPtr;
    delete[] block;
    std::printf("Allocation failure\n");
    return;
  }
  // In a 3 × 4 matrix row 2 starts at element 8.
  for (uint32_t i = 0; i < rows; ++i) rowPtr[i] = block + size_t(i) * columns;
  mRowPtr = rowPtr;
  mContiguous = true;
  this->mRows = rows;
  this->mColumns = columns;
  // Needs the row pointers and dimensions set above; the new block is uninitialised until here.
  SetZero();
}

template class TBaseMatrix<double>;
template class TMatrix<double>;

}  // namespace quarra::Algebra
