/*
 * Hands out runs of nodes from large per-thread arrays and frees them by whole blocks. NewElements
 * moves a cursor, the pair index and remaining, through the calling thread's block list; releasing
 * or resetting destroys the blocks and restarts the cursors. A block size must be set before the
 * first request and again after ResetAllocator, which leaves it at 0. It must stay the same while
 * blocks are in use, because positions are computed from it.
 */
#include "engine/reconstruction/poisson/NodeAllocator.h"

#include <new>

#include "engine/reconstruction/poisson/Console.h"

namespace quarra::poisson {

Allocator nodeAllocator;
std::atomic<bool> useNodeAllocator{false};

Allocator::~Allocator() { ResetAllocator(); }

void Allocator::Destroy(Block& block) {
  // Block nodes point into other blocks: clear the links first so that no node
  // destructor frees another block's nodes, whatever the use flag says by now.
  if (!block.nodes) return;
  for (int i = 0; i < block.size; ++i) block.nodes[i].children = nullptr;
  block.nodes.reset();
}

void Allocator::SetBlockSize(int elements) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  blockSize_ = elements;
}

int Allocator::BlockSize() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return blockSize_;
}

OctNode* Allocator::NewElements(int n) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const std::thread::id self = std::this_thread::get_id();
  ThreadState& state = state_[self];
  std::vector<Block>& blocks = blocks_[self];
  if (n <= 0) return nullptr;
  if (n > blockSize_) {
    ConsoleErr("[ERROR] Allocator: elements bigger than block-size: {}>{}\n", n, blockSize_);
    return nullptr;
  }
  // A run never spans two blocks. With a block size of 20, two requests for 8 leave 4 nodes; a
  // third opens the next block and those 4 stay unused.
  if (state.remaining < n) {
    if (state.index + 1 >= static_cast<int>(blocks.size())) {
      Block block;
      // The countdown moves only when a block is really needed: set to 2, it lets the next block
      // through and fails the one after.
      const bool injected = failCountdown_ > 0 && --failCountdown_ == 0;
      if (!injected) block.nodes.reset(new (std::nothrow) OctNode[static_cast<std::size_t>(blockSize_)]);
      block.size = blockSize_;
      if (!block.nodes) {
        ConsoleErr("[ERROR] Failed to allocate memory\n");
        // The cursor has not moved yet, so a later request can try again.
        return nullptr;
      }
      blocks.push_back(std::move(block));
    }
    ++state.index;
    state.remaining = blockSize_;
  }
  OctNode* first = blocks[static_cast<std::size_t>(state.index)].nodes.get() + (blockSize_ - state.remaining);
  state.remaining -= n;
  return first;
}

void Allocator::ResetAllocator() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (auto& [id, list] : blocks_)
    for (Block& b : list) Destroy(b);
  blocks_.clear();
  state_.clear();
  blockSize_ = 0;
}

void Allocator::ReleaseThreadBlocks() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const std::thread::id self = std::this_thread::get_id();
  auto it = blocks_.find(self);
  if (it != blocks_.end()) {
    for (Block& b : it->second) Destroy(b);
    blocks_.erase(it);
  }
  auto st = state_.find(self);
  if (st != state_.end()) {
    // This is the state of a thread that has drawn nothing, so its next request starts a new
    // block.
    st->second.index = -1;
    st->second.remaining = 0;
  }
}

std::size_t Allocator::BlockCount() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::size_t n = 0;
  for (const auto& [id, list] : blocks_) n += list.size();
  return n;
}

void Allocator::FailBlockAllocationForTesting(int k) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  failCountdown_ = k > 0 ? k : 0;
}

}  // namespace quarra::poisson
