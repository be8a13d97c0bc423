/*
 * Decodes view images on first request and serves repeats from a map.
 */
#include "engine/texture/mapper/ViewImageCache.h"

#include <opencv2/imgcodecs.hpp>

namespace quarra {

std::mutex& ViewImageCache::ImageLoadingMutex() {
  static std::mutex mutex;
  return mutex;
}

cv::Mat ViewImageCache::Get(const std::string& name, bool fullPath) {
  if (const auto it = images_.find(name); it != images_.end()) return it->second;
  const std::filesystem::path path = fullPath ? std::filesystem::path(name) : directory_ / name;
  std::lock_guard<std::mutex> lock(ImageLoadingMutex());
  cv::Mat image = cv::imread(path.string(), cv::IMREAD_COLOR);
  // The key is the name as passed, so a bare name and a full path to one file are separate
  // entries.
  images_[name] = image;
  return image;
}

}  // namespace quarra
