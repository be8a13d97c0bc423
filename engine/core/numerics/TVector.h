#pragma once
// Dense vectors of the numeric code (solvers, line-search interpolation, bite and
// shape-fitting equations). Only the double instantiation exists; it is compiled once
// in TVector.cpp. Problems are printed to standard output and give neutral values:
// nothing here throws.
#include <cstdint>

namespace quarra::Algebra {

// How a product reaches its output: added, subtracted or assigned (any other value).
enum ProductMode : int32_t { PRODUCT_ADD = 0, PRODUCT_SUBTRACT = 1, PRODUCT_ASSIGN = 2 };

// Combines v into target as the mode says.
template <class T>
inline void Combine(T& target, T v, ProductMode mode) {
  if (mode == PRODUCT_ADD) {
    target += v;
  } else if (mode == PRODUCT_SUBTRACT) {
    target -= v;
  } else {
    target = v;
  }
}

// Abstract vector: statistics through element access, so any storage can take part.
template <class T>
class TBaseVector {
 public:
  virtual ~TBaseVector() = default;
  virtual void SetZero();
  // 1: sum of magnitudes, 2: Euclidean length.
  virtual T Norm(int type) const;
  virtual void Free();
  virtual T MaxAbs() const;
  virtual T MinAbs() const;
  virtual T Max() const;
  virtual T Min() const;
  virtual T Sum() const;
  virtual T Mean() const;
  virtual T StdDev() const;
  virtual T RelativeStdDev() const;
  virtual T& At(uint32_t i) = 0;
  virtual T Get(uint32_t i) const = 0;

  uint32_t Size() const { return mCount; }

 protected:
  uint32_t mCount = 0;
};

// Vector over one heap block; the statistics run as direct loops.
template <class T>
class TVector : public TBaseVector<T> {
 public:
  TVector() = default;
  explicit TVector(uint32_t n) { ResizeImpl(n); }
  TVector(const TVector& other);
  TVector(TVector&& other) noexcept;
  TVector& operator=(const TVector& other);
  TVector& operator=(TVector&& other) noexcept;
  ~TVector() override;

  void SetZero() override;
  // 0 additionally counts the elements above 1e-6 of the largest magnitude.
  T Norm(int type) const override;
  void Free() override;
  T MaxAbs() const override;
  T MinAbs() const override;
  T Max() const override;
  T Min() const override;
  T Sum() const override;
  T Mean() const override;
  T StdDev() const override;
  T RelativeStdDev() const override;
  T& At(uint32_t i) override { return mData[i]; }
  T Get(uint32_t i) const override { return mData[i]; }

 protected:
  virtual void ResizeImpl(uint32_t n);

 public:
  virtual T* Data() { return mData; }
  virtual const T* Data() const { return mData; }
  // Frees and reallocates n zeroed elements.
  virtual void Resize(uint32_t n) { ResizeImpl(n); }

  // Element-wise this += other / this -= other over the common length.
  void Add(const TVector& other);
  void Subtract(const TVector& other);

 private:
  T* mData = nullptr;
};

// Dot product and in-place scaling of plain arrays, unrolled by four.
template <class T>
T VectorDot(const T* a, const T* b, uint32_t n);
template <class T>
void VectorScale(T* a, T factor, uint32_t n);
// a += factor * b.
template <class T>
void VectorAxpy(T* a, T factor, const T* b, uint32_t n);
// Extremes of an array; index (when given) receives the first extreme element.
template <class T>
T VectorMax(const T* a, uint32_t n, uint32_t* index = nullptr);
template <class T>
T VectorMaxAbs(const T* a, uint32_t n, uint32_t* index = nullptr);
// Smallest value, smallest magnitude, sum and sum of magnitudes (0 for no elements).
template <class T>
T VectorMin(const T* a, uint32_t n);
template <class T>
T VectorMinAbs(const T* a, uint32_t n);
template <class T>
T VectorSum(const T* a, uint32_t n);
template <class T>
T VectorAbsSum(const T* a, uint32_t n);

extern template class TBaseVector<double>;
extern template class TVector<double>;
extern template double VectorDot<double>(const double*, const double*, uint32_t);
extern template void VectorScale<double>(double*, double, uint32_t);
extern template void VectorAxpy<double>(double*, double, const double*, uint32_t);
extern template double VectorMax<double>(const double*, uint32_t, uint32_t*);
extern template double VectorMaxAbs<double>(const double*, uint32_t, uint32_t*);
extern template double VectorMin<double>(const double*, uint32_t);
extern template double VectorMinAbs<double>(const double*, uint32_t);
extern template double VectorSum<double>(const double*, uint32_t);
extern template double VectorAbsSum<double>(const double*, uint32_t);

}  // namespace quarra::Algebra
