#pragma once
// Where the block pools get their blocks. A pool without a heap of its own uses the
// library heap; a worker may give its pools the heap of its own thread (such a heap
// serves allocations only on that thread, while blocks may be given back from any).
#include <cstddef>

#include "engine/core/memory/LibraryHeap.h"
#include "platform/Heap.h"

namespace quarra {

using PoolHeap = odx::heap::WorkerHeap;

// A block from `heap` when given (null, with an error line, off the heap's thread),
// else from the library heap.
void* AllocatePoolBlock(PoolHeap* heap, std::size_t bytes, const char* poolName);
// Any thread.
void ReleasePoolBlock(void* block);

}  // namespace quarra
