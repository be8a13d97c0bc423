#pragma once
// Where the block pools get their blocks. A pool without a heap of its own uses the
// library heap; a worker may give its pools a heap that belongs to that worker's
// thread (an allocator heap serves allocations only on its own thread, while blocks
// may be given back from any thread).
#include <cstddef>
#include <thread>

#include "engine/core/LibraryHeap.h"

namespace quarra {

class PoolHeap {
 public:
  virtual ~PoolHeap() = default;
  PoolHeap(const PoolHeap&) = delete;
  PoolHeap& operator=(const PoolHeap&) = delete;

  // Null on failure. Called only on the owning thread.
  virtual void* Allocate(std::size_t bytes) = 0;
  // Any thread; null is ignored.
  virtual void Release(void* block) = 0;

  bool OnOwnerThread() const { return std::this_thread::get_id() == owner_; }

 protected:
  PoolHeap() : owner_(std::this_thread::get_id()) {}

 private:
  std::thread::id owner_;
};

// Blocks for a pool: from `heap` when given (null, with an error line, when called
// off the heap's thread), else from the library heap.
void* AllocatePoolBlock(PoolHeap* heap, std::size_t bytes, const char* poolName);
void ReleasePoolBlock(PoolHeap* heap, void* block);

}  // namespace quarra
