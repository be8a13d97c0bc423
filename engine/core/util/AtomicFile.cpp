/*
 * Writes through a uniquely named temporary that either replaces the target by rename or is
 * unlinked. A non-null file_ marks a write in progress: Open discards an earlier one first, and
 * Commit and Discard both clear it, so the destructor then has nothing to do.
 */
#include "engine/core/util/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace quarra {

AtomicFile::~AtomicFile() { Discard(); }

std::FILE* AtomicFile::Open(const std::filesystem::path& target) {
  Discard();
  static std::atomic<unsigned> serial{0};
  const std::filesystem::path folder = target.parent_path();
  const std::string stem = target.filename().string();
  if (stem.empty()) return nullptr;
  for (int attempt = 0; attempt < 16; ++attempt) {
    // The shared folder keeps the rename within one directory; the process id and serial keep
    // concurrent writers apart, as in ".a.txt.tmp71-0".
    const std::filesystem::path candidate =
        folder / ("." + stem + ".tmp" + std::to_string(::getpid()) + "-" +
                  std::to_string(serial.fetch_add(1)));
    // Created fresh (never through an existing name) with the usual permissions.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
      ::close(fd);
      ::unlink(candidate.c_str());
      return nullptr;
    }
    target_ = target;
    temporary_ = candidate;
    return file_;
  }
  return nullptr;
}

bool AtomicFile::Commit() {
  if (!file_) return false;
  // fflush must come before fsync, which sees only what has left the stdio buffer.
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_) && ::fsync(::fileno(file_)) == 0;
  // fclose stands first so that it runs even when ok is already false.
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (ok) ok = ::rename(temporary_.c_str(), target_.c_str()) == 0;
  if (!ok) ::unlink(temporary_.c_str());
  temporary_.clear();
  return ok;
}

void AtomicFile::Discard() {
  if (!file_) return;
  std::fclose(file_);
  file_ = nullptr;
  ::unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace quarra
