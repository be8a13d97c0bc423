#pragma once
// The decoded view images of one structure, by file name. Every image handed out
// shares its pixels with the cached one, so a stage that corrects an image in place
// corrects it for all later stages; the files are never written back.
//
// The map is searched without a lock: one structure is textured at a time and the
// parallel stages only look up images that were loaded before they started. Decoding
// and insertion run under the process-wide image-loading lock.
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include <opencv2/core.hpp>

namespace quarra {

class ViewImageCache {
 public:
  explicit ViewImageCache(std::filesystem::path directory) : directory_(std::move(directory)) {}

  // The image of `name` (a path of its own when `fullPath`, else a name in the cache
  // directory), decoded as 8-bit three-channel colour on first use. A file that cannot
  // be decoded gives an empty image, which stays cached as such.
  cv::Mat Get(const std::string& name, bool fullPath = false);

  const std::filesystem::path& Directory() const { return directory_; }
  std::size_t Size() const { return images_.size(); }

  static std::mutex& ImageLoadingMutex();

 private:
  std::map<std::string, cv::Mat> images_;
  std::filesystem::path directory_;
};

}  // namespace quarra
