#pragma once
// A file that replaces its target in one step: the bytes go to a temporary file in
// the target's folder, and only a complete, flushed file is renamed over the target.
// Until Commit succeeds the target keeps its old content; a dropped or failed
// AtomicFile removes its temporary.
#include <cstdio>
#include <filesystem>

namespace quarra {

class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  // Creates the temporary beside `target`; null when it cannot be created.
  std::FILE* Open(const std::filesystem::path& target);
  // Flushes, syncs and closes the temporary, then renames it over the target. False
  // (and the temporary removed) when any of that fails or a write failed before.
  bool Commit();
  // Removes the temporary without touching the target.
  void Discard();

 private:
  std::FILE* file_ = nullptr;
  std::filesystem::path target_;
  std::filesystem::path temporary_;
};

}  // namespace quarra
