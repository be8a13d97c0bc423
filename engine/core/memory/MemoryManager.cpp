#include "engine/core/memory/MemoryManager.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/core/util/Log.h"

namespace quarra {
namespace {

int lifetimeCount = 0;  // zero before any dynamic initialisation
// Set once the manager is gone (library unload, process exit). An image that still
// holds a block then gives it straight back to the heap, and a late request gets a
// plain heap block: nothing touches the destroyed manager.
std::atomic<bool> managerGone{false};
alignas(MemoryManager) unsigned char storage[sizeof(MemoryManager)];

void* Next(void* block) {
  void* next;
  std::memcpy(&next, block, sizeof next);
  return next;
}
void SetNext(void* block, void* next) { std::memcpy(block, &next, sizeof next); }

}  // namespace

namespace memory_manager_detail {
Lifetime::Lifetime() {
  if (lifetimeCount++ == 0) new (storage) MemoryManager();
}
Lifetime::~Lifetime() {
  if (--lifetimeCount == 0) {
    MemoryManager::Instance().~MemoryManager();
    managerGone.store(true);
  }
}
}  // namespace memory_manager_detail

MemoryManager& MemoryManager::Instance() {
  return *std::launder(reinterpret_cast<MemoryManager*>(storage));
}

MemoryManager::~MemoryManager() {
  // Held blocks stay with the images that hold them (see managerGone).
  ReleaseFreeLocked();
}

void* MemoryManager::Allocate(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  if (managerGone.load()) return std::malloc(std::max(bytes, sizeof(void*)));
  std::lock_guard lock(mutex_);
  if (auto it = freeLists_.find(bytes); it != freeLists_.end()) {
    void* block = it->second;
    if (void* next = Next(block))
      it->second = next;
    else
      freeLists_.erase(it);
    blocks_[block].held = true;
    ++held_;
    return block;
  }
  // A free block carries the list link, so it is never smaller than a pointer.
  void* block = std::malloc(std::max(bytes, sizeof(void*)));
  if (!block) return nullptr;
  try {
    blocks_.emplace(block, Block{bytes, true});
  } catch (const std::bad_alloc&) {
    std::free(block);
    return nullptr;
  }
  ++held_;
  return block;
}

void MemoryManager::Release(void* block, std::size_t bytes) {
  if (!block) return;
  if (managerGone.load()) {
    std::free(block);
    return;
  }
  // Log lines are written after the mutex is let go: it is an innermost lock.
  std::size_t recorded = bytes;
  bool refused = false;
  {
    std::lock_guard lock(mutex_);
    auto it = blocks_.find(block);
    if (it == blocks_.end() || !it->second.held) {
      refused = true;
    } else {
      recorded = it->second.bytes;
      auto [list, created] = freeLists_.try_emplace(recorded, nullptr);
      it->second.held = false;
      --held_;
      SetNext(block, list->second);
      list->second = block;
    }
  }
  if (refused)
    QLOG_ERROR("MemoryManager::Release: block {} is not held from this manager", block);
  else if (recorded != bytes)
    QLOG_ERROR("MemoryManager::Release: block of {} bytes released as {} bytes", recorded, bytes);
}

void MemoryManager::ReleaseFreeLocked() {
  for (auto& [bytes, head] : freeLists_)
    for (void* block = head; block;) {
      void* next = Next(block);
      blocks_.erase(block);
      std::free(block);
      block = next;
    }
  freeLists_.clear();
}

void MemoryManager::ReleaseFreeMemory() {
  std::lock_guard lock(mutex_);
  ReleaseFreeLocked();
}

void MemoryManager::FreeAll() {
  std::size_t held;
  {
    std::lock_guard lock(mutex_);
    ReleaseFreeLocked();
    held = held_;
  }
  if (held > 0)
    QLOG_WARN("MemoryManager::FreeAll: {} blocks are still held by images; they stay valid "
              "until released", held);
}

std::size_t MemoryManager::HeldBlockCount() const {
  std::lock_guard lock(mutex_);
  return held_;
}

std::size_t MemoryManager::FreeBlockCount() const {
  std::lock_guard lock(mutex_);
  return blocks_.size() - held_;
}

}  // namespace quarra
