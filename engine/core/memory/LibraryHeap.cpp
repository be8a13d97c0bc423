/*
 * Forwards library allocations to the platform heap, answering 0 bytes with null.
 */
#include "engine/core/memory/LibraryHeap.h"

#include "platform/Heap.h"

namespace quarra {

void* LibraryAllocate(std::size_t bytes) { return bytes ? odx::heap::Alloc(bytes) : nullptr; }
void LibraryRelease(void* block) { odx::heap::Free(block); }

}  // namespace quarra
