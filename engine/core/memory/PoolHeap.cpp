/*
 * Takes pool blocks from the library heap or a worker's own heap; either kind goes back through
 * the library release, which needs no heap argument.
 */
#include "engine/core/memory/PoolHeap.h"

#include "engine/core/util/Log.h"

namespace quarra {

void* AllocatePoolBlock(PoolHeap* heap, std::size_t bytes, const char* poolName) {
  if (!heap) return LibraryAllocate(bytes);
  if (!odx::heap::IsOwnerThread(heap)) {
    QLOG_ERROR("Pool '{}': block requested off the thread that owns its heap", poolName);
    return nullptr;
  }
  return odx::heap::AllocOn(heap, bytes);
}

void ReleasePoolBlock(void* block) { LibraryRelease(block); }

}  // namespace quarra
