/*
 * Provides vector statistics and arithmetic at two levels. The abstract vector goes through Get
 * and At for each element, so it works for any storage, while the dense vector owns one array and
 * overrides the same operations with loops unrolled by four. Those loops are free functions on raw
 * pointers, which the solver and matrix code also call directly. Empty vectors give 0 for every
 * statistic. Resizing and copying keep the count in line with the buffer, because the loops trust
 * the count.
 */
#include "engine/core/numerics/TVector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace quarra::Algebra {

// ---- abstract vector: everything through Get/At ------------------------------------

template <class T>
void TBaseVector<T>::SetZero() {
  for (uint32_t i = 0; i < mCount; ++i) At(i) = T(0);
}

// Knows only L1 and L2; any other type is reported and yields 0, which a caller can't tell from
// the norm of a zero vector.
template <class T>
T TBaseVector<T>::Norm(int type) const {
  T s = 0;
  if (type == 1) {
    for (uint32_t i = 0; i < mCount; ++i) s += std::abs(Get(i));
    return s;
  }
  if (type == 2) {
    for (uint32_t i = 0; i < mCount; ++i) s += Get(i) * Get(i);
    return std::sqrt(s);
  }
  std::printf("Required norm not implemented. Only L1, L2 available\n");
  return 0;
}

template <class T>
void TBaseVector<T>::Free() {
  mCount = 0;
}

template <class T>
T TBaseVector<T>::MaxAbs() const {
  T m = 0;
  for (uint32_t i = 0; i < mCount; ++i) m = std::max(m, std::abs(Get(i)));
  return m;
}

template <class T>
T TBaseVector<T>::MinAbs() const {
  if (mCount == 0) return 0;
  // Starts from an element, since a start of 0 would always win the minimum.
  T m = std::abs(Get(0));
  for (uint32_t i = 1; i < mCount; ++i) m = std::min(m, std::abs(Get(i)));
  return m;
}

template <class T>
T TBaseVector<T>::Max() const {
  if (mCount == 0) return 0;
  // Starting from 0 would be wrong for all-negative data: (-3, -1) has to give -1.
  T m = Get(0);
  for (uint32_t i = 1; i < mCount; ++i) m = std::max(m, Get(i));
  return m;
}

template <class T>
T TBaseVector<T>::Min() const {
  if (mCount == 0) return 0;
  T m = Get(0);
  for (uint32_t i = 1; i < mCount; ++i) m = std::min(m, Get(i));
  return m;
}

template <class T>
T TBaseVector<T>::Sum() const {
  T s = 0;
  for (uint32_t i = 0; i < mCount; ++i) s += Get(i);
  return s;
}

template <class T>
T TBaseVector<T>::Mean() const {
  return mCount == 0 ? T(0) : Sum() / T(mCount);
}

// Population form, dividing by n and not n - 1: (1, 3) has mean 2 and squared deviations 1 + 1, so
// the result is sqrt(2 / 2) = 1.
template <class T>
T TBaseVector<T>::StdDev() const {
  if (mCount == 0) return 0;
  const T mean = Mean();
  T s = 0;
  for (uint32_t i = 0; i < mCount; ++i) s += (Get(i) - mean) * (Get(i) - mean);
  return std::sqrt(s / T(mCount));
}

// Keeps the sign of the mean: (-1, -3) gives 1 / -2 = -0.5. A zero mean gives 0 instead of a
// division by zero.
template <class T>
T TBaseVector<T>::RelativeStdDev() const {
  const T mean = Mean();
  return mean == T(0) ? T(0) : StdDev() / mean;
}

// ---- array helpers, unrolled by four ------------------------------------------------

namespace {

// Four independent lanes, so the loop does not wait on one running value.
template <class T, class Map, class Join>
T Reduce4(const T* a, uint32_t n, T init, Map map, Join join) {
  // init enters all four lanes, so joining it repeatedly must not change the result: 0 suits a
  // sum, a[0] suits a minimum or maximum, but a nonzero start for a sum would count four times.
  T l0 = init, l1 = init, l2 = init, l3 = init;
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    l0 = join(l0, map(a[i]));
    l1 = join(l1, map(a[i + 1]));
    l2 = join(l2, map(a[i + 2]));
    l3 = join(l3, map(a[i + 3]));
  }
  // The remainder goes to the first lane. A sum of six elements is ((a0 + a4 + a5) + a1) + (a2 +
  // a3), which may round differently from a left-to-right sum.
  for (; i < n; ++i) l0 = join(l0, map(a[i]));
  return join(join(l0, l1), join(l2, l3));
}

template <class T>
T Same(T v) { return v; }
template <class T>
T Magnitude(T v) { return std::abs(v); }
template <class T>
T Plus(T a, T b) { return a + b; }
template <class T>
T Smaller(T a, T b) { return std::min(a, b); }
template <class T>
T Larger(T a, T b) { return std::max(a, b); }

}  // namespace

// With n = 0 neither pointer is read. The triangular solves rely on this for their first row,
// where no earlier unknowns exist.
template <class T>
T VectorDot(const T* a, const T* b, uint32_t n) {
  T s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    s0 += a[i] * b[i];
    s1 += a[i + 1] * b[i + 1];
    s2 += a[i + 2] * b[i + 2];
    s3 += a[i + 3] * b[i + 3];
  }
  for (; i < n; ++i) s0 += a[i] * b[i];
  return (s0 + s1) + (s2 + s3);
}

template <class T>
void VectorScale(T* a, T factor, uint32_t n) {
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    a[i] *= factor;
    a[i + 1] *= factor;
    a[i + 2] *= factor;
    a[i + 3] *= factor;
  }
  for (; i < n; ++i) a[i] *= factor;
}

// Each element depends only on its own index, so a and b may be the same array, but not arrays
// shifted against each other.
template <class T>
void VectorAxpy(T* a, T factor, const T* b, uint32_t n) {
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    a[i] += factor * b[i];
    a[i + 1] += factor * b[i + 1];
    a[i + 2] += factor * b[i + 2];
    a[i + 3] += factor * b[i + 3];
  }
  for (; i < n; ++i) a[i] += factor * b[i];
}

// Without an index the unrolled reduction is enough; with one a plain loop runs, as the lanes
// don't track positions. For (3, 7, 7) the index is 1. An empty array also reports index 0, so
// check n before using it.
template <class T>
T VectorMax(const T* a, uint32_t n, uint32_t* index) {
  if (n == 0) {
    if (index) *index = 0;
    return 0;
  }
  if (!index) return Reduce4(a, n, a[0], Same<T>, Larger<T>);
  *index = 0;
  T m = a[0];
  for (uint32_t i = 1; i < n; ++i) {
    if (a[i] > m) {  // strict: the first extreme element stays
      m = a[i];
      if (index) *index = i;
    }
  }
  return m;
}

template <class T>
T VectorMaxAbs(const T* a, uint32_t n, uint32_t* index) {
  // Magnitudes are never below 0, so 0 is a valid start and n = 0 needs no case of its own.
  if (!index) return Reduce4(a, n, T(0), Magnitude<T>, Larger<T>);
  *index = 0;
  T m = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const T v = std::abs(a[i]);
    if (v > m) {
      m = v;
      if (index) *index = i;
    }
  }
  return m;
}

template <class T>
T VectorMin(const T* a, uint32_t n) {
  // The empty case must come first because a[0] is read to start the lanes.
  return n == 0 ? T(0) : Reduce4(a, n, a[0], Same<T>, Smaller<T>);
}

template <class T>
T VectorMinAbs(const T* a, uint32_t n) {
  return n == 0 ? T(0) : Reduce4(a, n, std::abs(a[0]), Magnitude<T>, Smaller<T>);
}

template <class T>
T VectorSum(const T* a, uint32_t n) {
  return Reduce4(a, n, T(0), Same<T>, Plus<T>);
}

template <class T>
T VectorAbsSum(const T* a, uint32_t n) {
  return Reduce4(a, n, T(0), Magnitude<T>, Plus<T>);
}

// ---- dense vector -------------------------------------------------------------------

template <class T>
TVector<T>::TVector(const TVector& other) : TBaseVector<T>() {
  *this = other;
}

template <class T>
TVector<T>::TVector(TVector&& other) noexcept : TBaseVector<T>() {
  *this = std::move(other);
}

template <class T>
TVector<T>& TVector<T>::operator=(const TVector& other) {
  if (this == &other) return *this;
  // Equal sizes reuse the buffer. After a failed allocation the count is 0 and mData null, so the
  // copy below is skipped and this vector ends up empty.
  if (this->mCount != other.mCount || (other.mCount > 0 && !mData)) ResizeImpl(other.mCount);
  if (mData && other.mData) std::memcpy(mData, other.mData, sizeof(T) * other.mCount);
  return *this;
}

template <class T>
TVector<T>& TVector<T>::operator=(TVector&& other) noexcept {
  // Without this test a self-move would free the very buffer it is about to take.
  if (this == &other) return *this;
  delete[] mData;
  mData = other.mData;
  this->mCount = other.mCount;
  // The source gives up the buffer, so its destructor does not free it a second time.
  other.mData = nullptr;
  other.mCount = 0;
  return *this;
}

template <class T>
TVector<T>::~TVector() {
  delete[] mData;
}

template <class T>
void TVector<T>::SetZero() {
  if (mData) std::memset(mData, 0, sizeof(T) * this->mCount);
}

template <class T>
T TVector<T>::Norm(int type) const {
  const uint32_t n = this->mCount;
  switch (type) {
    case 0: {
      // L0 counts elements that matter relative to the largest: (1000, 0.5, 0.0005) has the limit
      // 0.001 and gives 2. For a zero vector the limit is 0 and the strict test counts nothing.
      const T limit = T(1e-6) * MaxAbs();
      uint32_t count = 0;
      for (uint32_t i = 0; i < n; ++i) count += std::abs(mData[i]) > limit ? 1 : 0;
      return T(count);
    }
    case 1:
      return VectorAbsSum(mData, n);
    case 2:
      return std::sqrt(VectorDot(mData, mData, n));
    default:
      std::printf("Required norm not implemented. Only L0, L1, L2 available\n");
      return 0;
  }
}

template <class T>
void TVector<T>::Free() {
  delete[] mData;
  mData = nullptr;
  this->mCount = 0;
}

template <class T>
T TVector<T>::MaxAbs() const {
  return VectorMaxAbs(mData, this->mCount);
}

template <class T>
T TVector<T>::MinAbs() const {
  return VectorMinAbs(mData, this->mCount);
}

template <class T>
T TVector<T>::Max() const {
  return VectorMax(mData, this->mCount);
}

template <class T>
T TVector<T>::Min() const {
  return VectorMin(mData, this->mCount);
}

template <class T>
T TVector<T>::Sum() const {
  return VectorSum(mData, this->mCount);
}

template <class T>
T TVector<T>::Mean() const {
  return this->mCount == 0 ? T(0) : Sum() / T(this->mCount);
}

template <class T>
T TVector<T>::StdDev() const {
  const uint32_t n = this->mCount;
  if (n == 0) return 0;
  const T mean = Mean();
  // The mean has to be known first, so the data is read twice; the four lanes then sum the squared
  // deviations.
  T s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const T d0 = mData[i] - mean, d1 = mData[i + 1] - mean;
    const T d2 = mData[i + 2] - mean, d3 = mData[i + 3] - mean;
    s0 += d0 * d0;
    s1 += d1 * d1;
    s2 += d2 * d2;
    s3 += d3 * d3;
  }
  for (; i < n; ++i) s0 += (mData[i] - mean) * (mData[i] - mean);
  return std::sqrt(((s0 + s1) + (s2 + s3)) / T(n));
}

template <class T>
T TVector<T>::RelativeStdDev() const {
  const T mean = Mean();
  return mean == T(0) ? T(0) : StdDev() / mean;
}

// Old contents are lost even when n is unchanged; new elements are zero.
template <class T>
void TVector<T>::ResizeImpl(uint32_t n) {
  Free();
  if (n == 0) return;
  mData = new (std::nothrow) T[n];
  if (!mData) {
    std::printf("Allocation failure\n");
    return;
  }
  // Set only once the buffer exists, so a failed allocation leaves an empty vector and not a count
  // without storage.
  this->mCount = n;
  SetZero();
}

template <class T>
void TVector<T>::Add(const TVector& other) {
  // Over the common length: a shorter operand is never read past its end.
  VectorAxpy(mData, T(1), other.mData, std::min(this->mCount, other.mCount));
}

template <class T>
void TVector<T>::Subtract(const TVector& other) {
  // Elements beyond a shorter operand keep their value: (5, 5, 5) minus (1, 2) gives (4, 3, 5).
  VectorAxpy(mData, T(-1), other.mData, std::min(this->mCount, other.mCount));
}

// The template bodies live in this source file, so another element type needs its own
// instantiations here to link.
template class TBaseVector<double>;
template class TVector<double>;
template double VectorDot<double>(const double*, const double*, uint32_t);
template void VectorScale<double>(double*, double, uint32_t);
template void VectorAxpy<double>(double*, double, const double*, uint32_t);
template double VectorMax<double>(const double*, uint32_t, uint32_t*);
template double VectorMaxAbs<double>(const double*, uint32_t, uint32_t*);
template double VectorMin<double>(const double*, uint32_t);
template double VectorMinAbs<double>(const double*, uint32_t);
template double VectorSum<double>(const double*, uint32_t);
template double VectorAbsSum<double>(const double*, uint32_t);

}  // namespace quarra::Algebra
