#pragma once
// Dense N-dimensional arrays (images for N = 2, voxel grids for N = 3) and their
// pooled form, whose storage is a block of the process-wide MemoryManager. One thread
// owns an image at a time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "engine/core/memory/MemoryManager.h"

namespace quarra {

template <typename T, int N>
class TImage {
 public:
  using Dims = std::array<std::int32_t, N>;
  using Spacing = std::array<float, N>;

  TImage() = default;
  virtual ~TImage() { TImage::Free(); }
  TImage(const TImage&) = delete;
  TImage& operator=(const TImage&) = delete;

  // Gives the image `dims` (a negative extent makes all extents 0) and stores `spacing`
  // unchanged. With a buffer the image uses it without owning it; otherwise it owns
  // zero-initialised storage, kept as it is when the extents do not change.
  virtual bool Allocate(const Dims& dims, const Spacing& spacing, T* buffer = nullptr) {
    if (!external_ && !buffer && dims == dims_) return true;
    Free();
    bool negative = false;
    for (std::int32_t d : dims) negative |= d < 0;
    if (!negative) dims_ = dims;  // Free left all extents 0
    spacing_ = spacing;
    if (buffer) {
      external_ = true;
      data_ = buffer;
      return true;
    }
    external_ = false;
    std::size_t count = 0;
    if (!ElementCount(dims_, count)) {
      dims_ = {};
      return false;
    }
    if (count == 0) return true;
    data_ = new (std::nothrow) T[count]();
    if (!data_) dims_ = {};
    return data_ != nullptr;
  }

  virtual void Free() {
    if (!external_) delete[] data_;
    data_ = nullptr;
    dims_ = {};
  }

  const Dims& GetDims() const { return dims_; }
  std::int32_t GetDim(int axis) const { return dims_[axis]; }
  const Spacing& GetSpacing() const { return spacing_; }
  T* GetData() { return data_; }
  const T* GetData() const { return data_; }
  bool IsExternal() const { return external_; }
  std::size_t GetElementCount() const {
    std::size_t count = 0;
    ElementCount(dims_, count);
    return count;
  }

 protected:
  // Product of the extents; false for a negative extent or when it overflows.
  static bool ElementCount(const Dims& dims, std::size_t& count) {
    count = 1;
    for (std::int32_t d : dims)
      if (d < 0 || __builtin_mul_overflow(count, static_cast<std::size_t>(d), &count)) return false;
    return true;
  }

  Dims dims_{};
  Spacing spacing_{};
  T* data_ = nullptr;
  bool external_ = true;
};

template <typename T, int N>
class TImagePool : public TImage<T, N> {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "pooled images live in raw recycled blocks");
  using Base = TImage<T, N>;

 public:
  using typename Base::Dims;
  using typename Base::Spacing;

  TImagePool() = default;
  ~TImagePool() override { TImagePool::Free(); }

  // A block of the manager for the new byte size; a block of the same byte size is
  // kept with its contents while the extents change. Caller buffers are refused.
  bool Allocate(const Dims& dims, const Spacing& spacing, T* buffer = nullptr) override {
    if (buffer) return false;
    std::size_t count = 0;
    if (!Base::ElementCount(dims, count) || count > SIZE_MAX / sizeof(T)) return false;
    const std::size_t bytes = count * sizeof(T);
    if (this->data_ && bytes == CurrentBytes()) {
      this->dims_ = dims;
      this->spacing_ = spacing;
      return true;
    }
    void* block = MemoryManager::Instance().Allocate(bytes);
    if (!block && bytes > 0) return false;
    return Base::Allocate(dims, spacing, static_cast<T*>(block));
  }

  // The block goes back to the manager's free list, never to the heap.
  void Free() override {
    MemoryManager::Instance().Release(this->data_, CurrentBytes());
    this->data_ = nullptr;
    this->dims_ = {};
  }

 private:
  std::size_t CurrentBytes() const { return this->GetElementCount() * sizeof(T); }
};

}  // namespace quarra
