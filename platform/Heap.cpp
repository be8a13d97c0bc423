/*
 * Serves Alloc, Calloc and Free from mimalloc when its library loads with every needed symbol, and
 * from the C library otherwise. LoadOnce settles that choice once per process, so a block is freed
 * by the same allocator that made it. Counted and Free keep a shared count of live blocks. Attach
 * and Detach manage a single process-wide heap record, while each WorkerHeap handle is tied to the
 * thread that made it.
 */
#include "platform/Heap.h"

#include <dlfcn.h>
#include <mimalloc.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

namespace odx::heap {
namespace {

// The mimalloc entry points, resolved from the privately loaded library. Only the
// enum values of its header are used here; no symbol is linked.
struct MiApi {
  void* (*malloc)(std::size_t) = nullptr;
  void* (*calloc)(std::size_t, std::size_t) = nullptr;
  void (*free)(void*) = nullptr;
  int (*version)() = nullptr;
  void (*optionSet)(mi_option_t, long) = nullptr;
  int (*reserveHuge)(std::size_t, std::size_t, std::size_t) = nullptr;
  mi_heap_t* (*heapNew)() = nullptr;
  void (*heapDelete)(mi_heap_t*) = nullptr;
  mi_heap_t* (*heapSetDefault)(mi_heap_t*) = nullptr;
  void* (*heapMalloc)(mi_heap_t*, std::size_t) = nullptr;
  bool ready = false;
};

// A function-local static is built on first use, so allocations made during static initialisation
// find it ready.
MiApi& Api() {
  static MiApi api;
  return api;
}

// F comes from the member passed in. The cast checks nothing, so the member's declared signature
// must match the library's function.
template <typename F>
bool Resolve(void* lib, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(lib, name));
  return out != nullptr;
}

void LoadOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Kept open for the life of the process: blocks may outlive the library.
    void* lib = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return;
    // Filled locally and published only when complete, so `ready` implies that all the pointers
    // are set.
    MiApi api;
    bool ok = Resolve(lib, "mi_malloc", api.malloc) && Resolve(lib, "mi_calloc", api.calloc) &&
              Resolve(lib, "mi_free", api.free) && Resolve(lib, "mi_version", api.version) &&
              Resolve(lib, "mi_option_set", api.optionSet) &&
              Resolve(lib, "mi_reserve_huge_os_pages_interleave", api.reserveHuge) &&
              Resolve(lib, "mi_heap_new", api.heapNew) && Resolve(lib, "mi_heap_delete", api.heapDelete) &&
              Resolve(lib, "mi_heap_set_default", api.heapSetDefault) &&
              Resolve(lib, "mi_heap_malloc", api.heapMalloc);
    if (!ok) {
      dlclose(lib);
      return;
    }
    api.ready = true;
    Api() = api;
  });
}

// A null heap means that nothing is attached; `previous` is the default heap that Detach restores.
struct ThreadHeap {
  mi_heap_t* heap = nullptr;
  mi_heap_t* previous = nullptr;
  std::thread::id owner;
};

std::atomic<std::size_t> g_live{0};

// Failed allocations are not counted, which matches Free ignoring null.
void* Counted(void* block) {
  if (block != nullptr) g_live.fetch_add(1, std::memory_order_relaxed);
  return block;
}

// Shared by all threads rather than one per thread, which is why the owner is recorded.
ThreadHeap& Attached() {
  static ThreadHeap attached;
  return attached;
}

}  // namespace

void* Alloc(std::size_t bytes) {
  LoadOnce();
  if (bytes == 0) bytes = 1;  // a valid, freeable block either way
  return Counted(Api().ready ? Api().malloc(bytes) : std::malloc(bytes));
}

void* Calloc(std::size_t count, std::size_t size) {
  LoadOnce();
  // Refuses a product that would wrap: with 64-bit sizes, 2^61 items of 16 bytes would come out as
  // 0. Testing size first avoids a division by zero.
  if (size != 0 && count > static_cast<std::size_t>(-1) / size) return nullptr;
  if (count == 0 || size == 0) count = size = 1;
  return Counted(Api().ready ? Api().calloc(count, size) : std::calloc(count, size));
}

void Free(void* block) {
  if (block == nullptr) return;
  LoadOnce();
  g_live.fetch_sub(1, std::memory_order_relaxed);
  if (Api().ready) {
    Api().free(block);
  } else {
    std::free(block);
  }
}

// The result says whether mimalloc is in use: it is true even if no new heap could be made.
bool Attach() {
  LoadOnce();
  const MiApi& api = Api();
  if (!api.ready) return false;
  api.optionSet(mi_option_large_os_pages, 1);
  api.optionSet(mi_option_reserve_huge_os_pages, 4);
  // Reserving huge pages usually fails on a machine without them configured; that
  // is harmless, allocation falls back to ordinary pages.
  api.reserveHuge(4, 0, 100);
  (void)api.version();
  ThreadHeap& attached = Attached();
  // A second Attach before Detach keeps the first heap and its owner, so the saved previous
  // default is not overwritten.
  if (attached.heap == nullptr) {
    if (mi_heap_t* heap = api.heapNew()) {
      attached.heap = heap;
      attached.previous = api.heapSetDefault(heap);
      attached.owner = std::this_thread::get_id();
    }
  }
  return true;
}

void Detach() {
  ThreadHeap& attached = Attached();
  // A call from a thread other than the owner does nothing and leaves the heap attached.
  if (attached.heap == nullptr || attached.owner != std::this_thread::get_id()) return;
  const MiApi& api = Api();
  // Restored before the delete, so the heap is no longer this thread's default when it goes.
  if (attached.previous != nullptr) api.heapSetDefault(attached.previous);
  api.heapDelete(attached.heap);  // live blocks move to the backing heap
  attached = ThreadHeap{};
}

struct WorkerHeap {
  mi_heap_t* heap;
  std::thread::id owner;
};

WorkerHeap* NewWorkerHeap() {
  LoadOnce();
  if (!Api().ready) return nullptr;
  mi_heap_t* heap = Api().heapNew();
  if (heap == nullptr) return nullptr;
  auto* handle = new (std::nothrow) WorkerHeap{heap, std::this_thread::get_id()};
  // Without a handle nobody could delete the heap later, so it is given back here.
  if (handle == nullptr) Api().heapDelete(heap);
  return handle;
}

bool IsOwnerThread(const WorkerHeap* heap) {
  return heap != nullptr && heap->owner == std::this_thread::get_id();
}

// No check of `ready` is needed here: NewWorkerHeap makes a handle only when mimalloc is loaded.
bool MakeDefaultHeap(WorkerHeap* heap) {
  if (!IsOwnerThread(heap)) return false;
  Api().heapSetDefault(heap->heap);
  return true;
}

void* AllocOn(WorkerHeap* heap, std::size_t bytes) {
  if (!IsOwnerThread(heap)) return nullptr;
  // Counted like any other block, so it is to be released through Free.
  return Counted(Api().heapMalloc(heap->heap, bytes == 0 ? 1 : bytes));
}

void DeleteWorkerHeap(WorkerHeap* heap) {
  // On a foreign thread neither the heap nor the handle is released, and the handle stays valid
  // for its owner.
  if (!IsOwnerThread(heap)) return;
  Api().heapDelete(heap->heap);
  delete heap;
}

// A relaxed read: while other threads allocate or free, the number is only a snapshot.
std::size_t LiveBlockCount() { return g_live.load(std::memory_order_relaxed); }

const char* BackendName() {
  LoadOnce();
  return Api().ready ? "mimalloc" : "libc";
}

}  // namespace odx::heap
