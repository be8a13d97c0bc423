/*
 * Factors a square matrix in place and solves with the factors, and fills a matrix with the
 * products of another one's rows. DecomposeLU leaves the rows where they are and records the pivot
 * order in two index arrays, through which ApplyInverse reads the factors. The mLU flag says
 * whether the storage holds plain values or factors, and Apply chooses product or solve by it.
 * Clearing, freeing or resizing ends the LU form.
 */
#include "engine/core/numerics/TSquareMatrix.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <utility>
#include <vector>

namespace quarra::Algebra {

template <class T>
TSquareMatrix<T>::~TSquareMatrix() {
  FreePermutations();
}

template <class T>
void TSquareMatrix<T>::FreePermutations() {
  delete[] mRowPerm;
  delete[] mColumnPerm;
  mRowPerm = nullptr;
  mColumnPerm = nullptr;
}

template <class T>
void TSquareMatrix<T>::SetZero() {
  TMatrix<T>::SetZero();
  // The permutation arrays can stay: their length still fits, and DecomposeLU refills them from
  // the identity.
  mLU = false;
}

template <class T>
void TSquareMatrix<T>::Free() {
  TMatrix<T>::Free();
  FreePermutations();
  mLU = false;
}

// A refused shape leaves the matrix as it was. An accepted one drops the permutations, whose
// length is tied to the old size.
template <class T>
void TSquareMatrix<T>::ResizeImpl(uint32_t rows, uint32_t columns) {
  if (rows != columns) {
    std::printf("Dimensions don't match\n");
    return;
  }
  mLU = false;
  FreePermutations();
  TMatrix<T>::ResizeImpl(rows, columns);
}

template <class T>
T** TSquareMatrix<T>::Rows() {
  // Only a message: the rows are returned all the same, and in LU form they hold factors.
  if (mLU) std::printf("Must not be in LU form. You have to call ApplyInverse() first.\n");
  return this->RowArray();
}

template <class T>
void TSquareMatrix<T>::Apply(const TVector<T>& x, TVector<T>& out, ProductMode mode) const {
  if (mLU) {
    ApplyInverse(x, out, mode);
  } else {
    TMatrix<T>::Apply(x, out, mode);
  }
}

template <class T>
void TSquareMatrix<T>::DecomposeLU() {
  if (mLU) {
    std::printf("Already in LU form.\n");
    return;
  }
  const uint32_t n = this->mRows;
  if (n == 0) return;
  if (!mRowPerm) mRowPerm = new (std::nothrow) uint32_t[n];
  if (!mColumnPerm) mColumnPerm = new (std::nothrow) uint32_t[n];
  if (!mRowPerm || !mColumnPerm) {
    std::printf("Allocation failure\n");
    FreePermutations();
    return;
  }
  uint32_t* P = mRowPerm;
  uint32_t* Q = mColumnPerm;
  for (uint32_t i = 0; i < n; ++i) P[i] = Q[i] = i;
  T** A = this->RowArray();

  for (uint32_t k = 0; k + 1 < n; ++k) {
    if (mPivotMode == PIVOT_PARTIAL) {
      uint32_t best = k;
      T bestAbs = std::abs(A[P[k]][Q[k]]);
      for (uint32_t r = k + 1; r < n; ++r) {
        const T v = std::abs(A[P[r]][Q[k]]);
        if (v > bestAbs) {
          bestAbs = v;
          best = r;
        }
      }
      std::swap(P[k], P[best]);
    } else if (mPivotMode == PIVOT_COMPLETE) {
      uint32_t bestR = k, bestC = k;
      // Below any magnitude, so the first candidate is taken even when it is zero.
      T bestAbs = -1;
      for (uint32_t r = k; r < n; ++r) {
        const T* row = A[P[r]];
        for (uint32_t c = k; c < n; ++c) {
          const T v = std::abs(row[Q[c]]);
          if (v > bestAbs) {
            bestAbs = v;
            bestR = r;
            bestC = c;
          }
        }
      }
      std::swap(P[k], P[bestR]);
      std::swap(Q[k], Q[bestC]);
    }

    T* pivotRow = A[P[k]];
    const T u = pivotRow[Q[k]];
    // With row or full pivoting a zero pivot means the rest of this column is zero already, so
    // nothing is left to eliminate.
    if (u == T(0)) continue;
    // Without column pivoting the columns stay in order and the update is a plain
    // contiguous a -= m·b over the tail of the row.
    const bool columnsInOrder = mPivotMode != PIVOT_COMPLETE;
    for (uint32_t l = k + 1; l < n; ++l) {
      T* row = A[P[l]];
      const T m = row[Q[k]] / u;
      // The multiplier takes the place of the eliminated entry, and the unit diagonal of L is
      // implied. For rows (2, 1) and (4, 6) partial pivoting picks the second; m = 2 / 4 = 0.5 and
      // the first becomes (0.5, 1 - 0.5·6) = (0.5, -2).
      row[Q[k]] = m;
      if (m == T(0)) continue;
      if (columnsInOrder) {
        VectorAxpy(row + k + 1, -m, pivotRow + k + 1, n - k - 1);
      } else {
        uint32_t c = k + 1;
        for (; c + 4 <= n; c += 4) {
          row[Q[c]] -= m * pivotRow[Q[c]];
          row[Q[c + 1]] -= m * pivotRow[Q[c + 1]];
          row[Q[c + 2]] -= m * pivotRow[Q[c + 2]];
          row[Q[c + 3]] -= m * pivotRow[Q[c + 3]];
        }
        for (; c < n; ++c) row[Q[c]] -= m * pivotRow[Q[c]];
      }
    }
  }
  mLU = true;
}

template <class T>
void TSquareMatrix<T>::ApplyInverse(const TVector<T>& x, TVector<T>& out, ProductMode mode) const {
  if (!mLU) {
    std::printf("Must be in LU form. You have to call DecomposeLU() first.\n");
    return;
  }
  const uint32_t n = this->mRows;
  if (x.Size() < n || out.Size() < n) {
    std::printf("Dimensions don't match\n");
    return;
  }
  const uint32_t* P = mRowPerm;
  const uint32_t* Q = mColumnPerm;
  T** A = this->RowArray();
  const T* xd = x.Data();

  T maxPivot = 0;
  for (uint32_t i = 0; i < n; ++i) maxPivot = std::max(maxPivot, std::abs(A[P[i]][Q[i]]));
  // Pivots are judged against the largest one, so scaling the whole matrix does not change which
  // count as negligible.
  const T threshold = T(n) * std::numeric_limits<T>::epsilon() * maxPivot;

  std::vector<T> y(n), s(n);
  // The factors are read by the current pivot mode, so it must not move away from PIVOT_COMPLETE
  // between DecomposeLU and this call.
  const bool columnsInOrder = mPivotMode != PIVOT_COMPLETE;
  for (uint32_t i = 0; i < n; ++i) {
    const T* row = A[P[i]];
    // Forward substitution takes x in pivot order. With the factors of (2, 1), (4, 6) and x = (4,
    // 16): y = (16, 4 - 0.5·16) = (16, -4), then s = ((16 - 6·2) / 4, -4 / -2) = (1, 2).
    T v = xd[P[i]];
    if (columnsInOrder) {
      v -= VectorDot(row, y.data(), i);
    } else {
      for (uint32_t j = 0; j < i; ++j) v -= row[Q[j]] * y[j];
    }
    y[i] = v;
  }
  for (uint32_t i = n; i-- > 0;) {
    const T* row = A[P[i]];
    T z = y[i];
    if (columnsInOrder) {
      z -= VectorDot(row + i + 1, s.data() + i + 1, n - i - 1);
    } else {
      for (uint32_t k = i + 1; k < n; ++k) z -= row[Q[k]] * s[Q[k]];
    }
    const T pivot = row[Q[i]];
    // The strict comparison also covers a matrix whose pivots are all zero: the threshold is 0
    // then and no division takes place.
    s[Q[i]] = std::abs(pivot) > threshold ? z / pivot : T(0);
  }
  // Written only once the solution is complete, so x and out may be the same vector.
  T* od = out.Data();
  for (uint32_t i = 0; i < n; ++i) Combine(od[i], s[i], mode);
}

template <class T>
void TSquareMatrix<T>::SetGram(const TMatrix<T>& M, ProductMode mode) {
  // Assignment overwrites the factors, so they may go; other modes would combine products with
  // factors and are refused.
  if (mode == PRODUCT_ASSIGN) mLU = false;
  if (mLU) {
    std::printf("Matrix can't be in LU form.\n");
    return;
  }
  const uint32_t n = this->mRows;
  if (M.RowCount() != n) {
    std::printf("Dimensions don't match\n");
    return;
  }
  T** G = this->RowArray();
  const int threads = std::max(1, omp_get_max_threads());
  // Chunk i holds rows [n − ⌊n√((i+1)/T)⌋, n − ⌊n√(i/T)⌋): row k carries n − k products,
  // so these bounds give every chunk about the same share of the upper triangle.
  auto bound = [&](int i) {
    if (i >= threads) return uint32_t(0);
    return n - uint32_t(std::floor(double(n) * std::sqrt(double(i) / double(threads))));
  };
#pragma omp parallel for schedule(static, 1) num_threads(threads)
  // For n = 100 and 4 threads the bounds are 100, 50, 30, 14, 0, and the chunks carry 1275, 1210,
  // 1256 and 1309 products.
  for (int i = 0; i < threads; ++i) {
    const uint32_t end = bound(i);
    const uint32_t begin = bound(i + 1);
    for (uint32_t k = begin; k < end; ++k) {
      Combine(G[k][k], M.RowDot(k, k), mode);
      for (uint32_t l = k + 1; l < n; ++l) {
        const T d = M.RowDot(k, l);
        Combine(G[k][l], d, mode);
        // The mirrored entry belongs to the same pair (k, l), which only the chunk owning row k
        // visits, so no two threads write one element.
        Combine(G[l][k], d, mode);
      }
    }
  }
}

template class TSquareMatrix<double>;

}  // namespace quarra::Algebra
