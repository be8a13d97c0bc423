#pragma once
// Block pools: points and octree nodes are never allocated one by one. A pool adds
// blocks of N elements, links their slots into a free list (through the first
// pointer-sized bytes of each free slot) and reuses freed slots. The status pool also
// keeps one status byte per slot so that a cloud's consumers learn which points were
// added, changed or removed since they last asked. Neither pool locks: the owner
// serialises access.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/util/Log.h"
#include "engine/core/geometry/Point.h"
#include "engine/core/memory/PoolHeap.h"
#include "engine/core/memory/SlotStatuses.h"

namespace quarra {

struct MemoryPoolInfo {
  std::size_t elementSize = 0;
  std::size_t usedCount = 0;
  std::size_t blockSize = 0;  // bytes
  std::size_t blockCount = 0;
  std::string name = "unnamed";
};

// What a consumer receives: kind 3 for an added or changed element, 4 for a removed one.
template <typename T>
struct TPoolChange {
  std::uint8_t kind = 0;
  std::int32_t index = -1;
  T value{};
};
using PointChange = TPoolChange<Point>;

// The block and free-list machinery both pools share. Freed slots are linked
// through their first pointer-sized bytes; a new block's slots are linked in address
// order, the last one ending the list (the list is empty whenever a block is added).
template <typename T, int N>
class TBlockPool {
  static_assert(sizeof(T) >= sizeof(void*), "a free slot holds the free-list link");
  static_assert(std::is_trivially_destructible_v<T> && std::is_trivially_copyable_v<T>,
                "slots are raw block memory");
  static_assert(N > 0);

 public:
  TBlockPool(const TBlockPool&) = delete;
  TBlockPool& operator=(const TBlockPool&) = delete;

  // A default-constructed element in a free slot, or null when no block can be had.
  T* Allocate() {
    if (!free_ && !AddBlock()) return nullptr;
    T* slot = free_;
    free_ = NextFree(slot);
    ++info_.usedCount;
    return new (slot) T();
  }

  void Free(T* slot) {
    if (!slot) return;
    SetNextFree(slot, free_);
    free_ = slot;
    --info_.usedCount;
  }

  // Frees every slot but keeps the blocks: the slots are handed out again in the order
  // a pool of new blocks hands them out, so a refill gets the same slots.
  void Recycle() {
    free_ = nullptr;
    for (std::size_t b = blocks_.size(); b-- > 0;) {
      T* block = blocks_[b];
      for (int i = 0; i < N - 1; ++i) SetNextFree(block + i, block + i + 1);
      SetNextFree(block + N - 1, free_);
      free_ = block;
    }
    info_.usedCount = 0;
  }

  // Returns every block to its heap.
  void Reset() {
    for (T* block : blocks_) ReleasePoolBlock(block);
    blocks_.clear();
    free_ = nullptr;
    info_.usedCount = info_.blockCount = 0;
  }

  const MemoryPoolInfo& Info() const { return info_; }

 protected:
  TBlockPool(const char* name, PoolHeap* heap) : heap_(heap) {
    info_.elementSize = sizeof(T);
    info_.blockSize = sizeof(T) * N;
    if (name && *name) info_.name = name;
  }
  ~TBlockPool() { Reset(); }

  virtual bool AddBlock() {
    blocks_.reserve(blocks_.size() + 1);
    auto* block = static_cast<T*>(AllocatePoolBlock(heap_, sizeof(T) * N, info_.name.c_str()));
    if (!block) return false;
    for (int i = 0; i < N - 1; ++i) SetNextFree(block + i, block + i + 1);
    SetNextFree(block + N - 1, free_);
    free_ = block;
    blocks_.push_back(block);
    ++info_.blockCount;
    return true;
  }

  std::vector<T*> blocks_;

 private:
  static T* NextFree(T* slot) {
    T* next;
    std::memcpy(&next, static_cast<void*>(slot), sizeof next);
    return next;
  }
  static void SetNextFree(T* slot, T* next) {
    std::memcpy(static_cast<void*>(slot), &next, sizeof next);
  }

  T* free_ = nullptr;
  MemoryPoolInfo info_;
  PoolHeap* heap_ = nullptr;
};

// Octree nodes and child arrays: blocks and free list only.
template <typename T, int N = 1024>
class TMemoryPool : public TBlockPool<T, N> {
 public:
  explicit TMemoryPool(const char* name = nullptr, PoolHeap* heap = nullptr)
      : TBlockPool<T, N>(name, heap) {}
};

template <typename T, int N = 1024>
class TMemoryStatusPool : public TBlockPool<T, N> {
  using Base = TBlockPool<T, N>;
  using Base::blocks_;

 public:
  using Change = TPoolChange<T>;

  explicit TMemoryStatusPool(const char* name = nullptr, PoolHeap* heap = nullptr)
      : Base(name, heap) {}
  ~TMemoryStatusPool() { Reset(); }

  // Slot index of a pointer into one of the blocks, newest block first; -1 otherwise.
  std::int32_t Index(const T* p) const {
    const auto addr = reinterpret_cast<std::uintptr_t>(p);
    for (std::size_t b = blocks_.size(); b-- > 0;) {
      const auto begin = reinterpret_cast<std::uintptr_t>(blocks_[b]);
      if (addr >= begin && addr < begin + sizeof(T) * N && (addr - begin) % sizeof(T) == 0)
        return static_cast<std::int32_t>(b * N + (addr - begin) / sizeof(T));
    }
    QLOG_ERROR("Invalid parameter");
    return -1;
  }

  // Null for an index outside the blocks.
  T* At(std::int32_t index) const {
    if (!InRange(index)) return nullptr;
    return blocks_[index / N] + index % N;
  }

  std::uint8_t GetStatus(std::int32_t index) const { return statuses_.Get(index); }

  void SetStatus(std::int32_t index, std::uint8_t status) {
    if (!statuses_.Set(index, status))
      QLOG_ERROR("TMemoryStatusPool::SetStatus: index {} outside the pool", index);
  }

  // The next unreported change from the cursor on, wrapping to the first block.
  bool PopChange(Change& out) {
    if (!statuses_.Pop(out.kind, out.index)) return false;
    out.value = *At(out.index);
    return true;
  }

  std::size_t GetPendingCount() const { return statuses_.Pending(); }

  void Reset() {
    Base::Reset();
    statuses_.Reset();
  }
  void Recycle() {
    Base::Recycle();
    statuses_.Recycle();
  }

 private:
  bool AddBlock() override {
    if (!statuses_.AddBlock()) return false;
    if (Base::AddBlock()) return true;
    statuses_.DropLastBlock();
    return false;
  }
  bool InRange(std::int32_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < blocks_.size() * N;
  }

  TSlotStatuses<N> statuses_;
};

}  // namespace quarra
