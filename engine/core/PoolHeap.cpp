/*
 * Routes block requests to a pool's own heap or, when it has none, to the library heap; release
 * must name the heap that allocated the block.
 */
#include "engine/core/PoolHeap.h"

#include "engine/core/Log.h"

namespace quarra {

void* AllocatePoolBlock(PoolHeap* heap, std::size_t bytes, const char* poolName) {
  if (!heap) return LibraryAllocate(bytes);
  if (!heap->OnOwnerThread()) {
    QLOG_ERROR("Pool '{}': block requested off the thread that owns its heap", poolName);
    return nullptr;
  }
  return heap->Allocate(bytes);
}

void ReleasePoolBlock(PoolHeap* heap, void* block) {
  if (heap)
    heap->Release(block);
  else
    LibraryRelease(block);
}

}  // namespace quarra
