#pragma once
// The process-wide recycler of image blocks: blocks of identical byte size go back to
// a free list and come out again without heap calls. Nothing is split or merged.
// Every operation holds the manager's mutex for its whole duration; no other lock is
// taken while it is held.
//
// The manager outlives every pooled image: it comes to life with the first translation
// unit that includes this header and goes away with the last one, so pooled images of
// static lifetime in those units are destroyed before it. Should an image still hold a
// block when the manager goes, the block stays valid and later goes to the heap.
#include <cstddef>
#include <map>
#include <mutex>
#include <unordered_map>

namespace quarra {

class MemoryManager {
 public:
  static MemoryManager& Instance();

  // A block of `bytes` (at least one pointer large), null for 0 bytes or heap failure.
  void* Allocate(std::size_t bytes);
  // Back onto the free list of its size. Null is ignored; a block the manager did not
  // hand out, or one already released, is refused with an error line.
  void Release(void* block, std::size_t bytes);
  // Returns every free block to the heap; blocks held by images are not touched.
  void ReleaseFreeMemory();
  // At engine destruction: returns every free block to the heap. Blocks still held
  // (module-wide images) stay valid, with a warning, and come back through Release.
  void FreeAll();

  std::size_t HeldBlockCount() const;
  std::size_t FreeBlockCount() const;

  MemoryManager() = default;
  ~MemoryManager();
  MemoryManager(const MemoryManager&) = delete;
  MemoryManager& operator=(const MemoryManager&) = delete;

 private:
  struct Block {
    std::size_t bytes;
    bool held;
  };
  void ReleaseFreeLocked();

  mutable std::mutex mutex_;
  std::map<std::size_t, void*> freeLists_;     // exact size -> head; entries never empty
  std::unordered_map<void*, Block> blocks_;    // every block obtained from the heap
  std::size_t held_ = 0;
};

namespace memory_manager_detail {
struct Lifetime {
  Lifetime();
  ~Lifetime();
};
static const Lifetime lifetime;
}  // namespace memory_manager_detail

}  // namespace quarra
