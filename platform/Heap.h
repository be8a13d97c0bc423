#pragma once
// The library's own heap for memory that is handed to a host and given back through
// the library (meshes and value lists of the C interface).
//
// mimalloc is loaded privately (dlopen with RTLD_LOCAL): the shared object also
// defines malloc/free, and linking it normally would make it the host process's
// allocator. When it cannot be loaded, the C library's allocator serves instead; the
// choice is made once per process, so every block is freed by the allocator that
// made it.
#include <cstddef>

namespace odx::heap {

// Null when the request cannot be met (never throws, never ends the process).
void* Alloc(std::size_t bytes);
// Zero-filled array of count elements of size bytes; null on overflow or failure.
void* Calloc(std::size_t count, std::size_t size);
// Null is ignored.
void Free(void* block);

// Typed array of count elements (uninitialised); null on overflow or failure.
template <typename T>
T* AllocArray(std::size_t count) {
  if (count > static_cast<std::size_t>(-1) / sizeof(T)) return nullptr;
  return static_cast<T*>(Alloc(count * sizeof(T)));
}

// Library load: heap options, then a fresh heap as the default heap of the calling
// thread. Returns false when mimalloc is not available (the C allocator serves).
bool Attach();
// Library unload: deletes the heap made by Attach, only on the thread that made it
// (a mimalloc heap belongs to its thread); its live blocks stay valid.
void Detach();

// Blocks handed out and not yet freed (what a leak check of host-facing memory needs:
// the address sanitizer does not see mimalloc's blocks).
std::size_t LiveBlockCount();

// A heap of the thread that makes it (a worker's own heap). It serves allocations on
// that thread only; its blocks are given back with Free from any thread.
struct WorkerHeap;
// Null when mimalloc is not available or no heap can be made.
WorkerHeap* NewWorkerHeap();
bool IsOwnerThread(const WorkerHeap* heap);
// On the owning thread only: the heap serves that thread's Alloc calls from now on
// (until it is deleted). False elsewhere or for a null heap.
bool MakeDefaultHeap(WorkerHeap* heap);
// Null off the owning thread, for a null heap or on failure.
void* AllocOn(WorkerHeap* heap, std::size_t bytes);
// On the owning thread only (elsewhere nothing happens): deletes the heap; blocks still
// live move to the backing heap and stay valid.
void DeleteWorkerHeap(WorkerHeap* heap);

// "mimalloc" or "libc": which allocator serves this process.
const char* BackendName();

}  // namespace odx::heap
