#include <fnmatch.h>

#include <regex>
#include <system_error>

#include "platform/Os.h"

namespace fs = std::filesystem;

namespace os {

bool CopyFileTo(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  return fs::copy_file(source, destination, fs::copy_options::overwrite_existing, ec) && !ec;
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
