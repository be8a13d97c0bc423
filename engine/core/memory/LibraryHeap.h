#pragma once
// The library heap: the one allocator behind mesh arrays and pool blocks, so that
// buffers can move between meshes, pools and the host's records without copying.
#include <cstddef>
#include <cstdint>

namespace quarra {

// Null on failure or for 0 bytes; never throws.
void* LibraryAllocate(std::size_t bytes);
// Null is ignored; any thread.
void LibraryRelease(void* block);

// Uninitialised array of count elements; null for 0, on overflow or on failure.
template <typename T>
T* LibraryAllocateArray(std::size_t count) {
  if (count == 0 || count > SIZE_MAX / sizeof(T)) return nullptr;
  return static_cast<T*>(LibraryAllocate(count * sizeof(T)));
}

}  // namespace quarra
