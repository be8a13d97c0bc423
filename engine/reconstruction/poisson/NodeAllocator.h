#pragma once
// Process-wide store of octree node blocks. Each calling thread draws from its own
// blocks, so building a tree of millions of nodes makes few heap calls and the nodes
// one thread creates lie together. Every operation holds one recursive mutex; the
// reconstruction entry takes it itself around a reset and the block-size change.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/reconstruction/poisson/OctNode.h"

namespace quarra::poisson {

class Allocator {
 public:
  Allocator() = default;
  Allocator(const Allocator&) = delete;
  Allocator& operator=(const Allocator&) = delete;
  ~Allocator();

  void SetBlockSize(int elements);
  int BlockSize() const;
  // n contiguous nodes of the calling thread's current block (a fresh block when fewer
  // than n are left there). Null for n = 0; null with an error line for n above the
  // block size or when a new block cannot be had.
  OctNode* NewElements(int n);
  // Destroys every block of every thread, clears the bookkeeping, block size 0.
  void ResetAllocator();
  // Destroys the calling thread's blocks; its bookkeeping starts over.
  void ReleaseThreadBlocks();
  std::recursive_mutex& Mutex() const { return mutex_; }

  // Blocks held by all threads (tests and the benchmark).
  std::size_t BlockCount() const;
  // Test seam: the k-th block allocation from now on fails (k >= 1); 0 turns it off.
  void FailBlockAllocationForTesting(int k);

 private:
  struct Block {
    std::unique_ptr<OctNode[]> nodes;
    int size = 0;
  };
  struct ThreadState {
    int index = -1;    // current block, -1 before the first
    int remaining = 0; // elements still free in it
  };
  static void Destroy(Block& block);

  int blockSize_ = 0;
  // The two bookkeeping maps: each thread's blocks and its position in them.
  std::unordered_map<std::thread::id, std::vector<Block>> blocks_;
  std::unordered_map<std::thread::id, ThreadState> state_;
  int failCountdown_ = 0;
  mutable std::recursive_mutex mutex_;
};

// The reconstruction's one allocator and the flag that makes OctNode::initChildren
// take children from it.
extern Allocator nodeAllocator;
extern std::atomic<bool> useNodeAllocator;

}  // namespace quarra::poisson
