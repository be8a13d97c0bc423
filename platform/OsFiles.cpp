#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <system_error>

#include "platform/Os.h"

namespace fs = std::filesystem;

namespace os {

namespace {

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Copies the open source into the open temporary file, with the source's mode.
bool CopyContents(int in, int out, mode_t mode) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    if (!WriteAll(out, buffer, static_cast<std::size_t>(n))) return false;
  }
  return ::fchmod(out, mode & 07777) == 0 && ::fsync(out) == 0;
}

}  // namespace

bool CopyFileTo(const fs::path& source, const fs::path& destination) {
  // The copy is written beside the destination and renamed over it: readers see the
  // old file or the new one, never half of one, and a read-only destination is
  // replaced like any other.
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat info {};
  if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode) || destination.filename().empty()) {
    ::close(in);
    return false;
  }
  const fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
  std::string temporary = (folder / ("." + destination.filename().string() + ".XXXXXX")).string();
  const int out = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = CopyContents(in, out, info.st_mode);
  ::close(in);
  ok = ::close(out) == 0 && ok;
  ok = ok && ::rename(temporary.c_str(), destination.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

bool FileExists(const fs::path& path) {
  std::error_code ec;
  return !path.empty() && fs::exists(path, ec);
}

bool CreateDirectories(const fs::path& folder) {
  if (folder.empty()) return false;
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return true;
  fs::create_directories(folder, ec);
  // A file at the path (or at a parent) means the folder was not made.
  return fs::is_directory(folder, ec);
}

void DeleteFiles(const fs::path& folder, const std::vector<std::string>& patterns) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return;
  // Compile all patterns first: a bad one must stop the call before anything goes.
  std::vector<std::regex> compiled;
  compiled.reserve(patterns.size());
  for (const std::string& p : patterns) {
    compiled.emplace_back(p, std::regex::ECMAScript | std::regex::icase);
  }
  // Collect, then remove: removing while iterating leaves the iteration unspecified.
  std::vector<fs::path> doomed;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    for (const std::regex& re : compiled) {
      if (std::regex_search(name, re)) {
        doomed.push_back(entry.path());
        break;
      }
    }
  }
  for (const fs::path& p : doomed) fs::remove(p);
}

void ListFolder(const fs::path& folder, const std::string& pattern, std::vector<std::string>& names) {
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const std::string name = it->path().filename().string();
    if (name.empty() || name.front() == '.') continue;
    if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) names.push_back(name);
  }
}

}  // namespace os
