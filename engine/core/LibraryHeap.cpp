/*
 * Wraps malloc and free, answering a zero-byte request with a null pointer.
 */
#include "engine/core/LibraryHeap.h"

#include <cstdlib>

namespace quarra {

void* LibraryAllocate(std::size_t bytes) { return bytes ? std::malloc(bytes) : nullptr; }
void LibraryRelease(void* block) { std::free(block); }

}  // namespace quarra
