#pragma once
// The exclusive gate around the engine's live surfaces (complete and hole-filling
// meshes per catalog, the blocks waiting for the host). Unlike a mutex its holder may
// sleep, and it may be released by another thread than the one that took it.
#include <condition_variable>
#include <mutex>

namespace quarra {

class LiveSurfaceGate {
 public:
  static LiveSurfaceGate& Instance();

  void Acquire();
  void Release();

  // Holds the gate for a scope.
  class Hold {
   public:
    explicit Hold(LiveSurfaceGate& gate) : gate_(gate) { gate_.Acquire(); }
    ~Hold() { gate_.Release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    LiveSurfaceGate& gate_;
  };

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  int state_ = 0;  // 0 free, -1 held
};

}  // namespace quarra
