#pragma once
// The colour camera images of a catalog's views, for texture mapping after refine.
// Each image goes to disk at once as "Cache/image_<id>.tif" (with "weights_<id>.tif"
// when the frame had a weight image); in memory a view keeps one small entry per
// image. Images are shared between catalogs (a restorative catalog uses its base's),
// so a process-wide registry counts the entries naming each image id: releasing the
// last entry of an image that was never saved deletes its files, while images named
// by a written or read entry file stay until the saved models are erased.
//
// No lock: the catalog calls it under its mutex, and scanning and refine do not touch
// images at the same time.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/cloud/PtCloud.h"
#include "engine/core/geometry/Matrix4x4.h"
#include "engine/core/memory/ImageTypes.h"

namespace quarra {

struct ViewImageEntry {
  std::int32_t imageId = -1;
  Matrix4x4 pose;  // the camera relative to the view: inverse(view pose) x frame pose
  float brightness = 1.0f;
  std::int32_t width = -1, height = -1;
  std::shared_ptr<PtCloud> cloud;  // points that go with the image, shared through the registry
};

// Process-wide: the next image id and, per id, the shared cloud and the number of
// entries naming it.
class ImageRegistry {
 public:
  struct Record {
    std::shared_ptr<PtCloud> cloud;
    std::int32_t count = 0;
  };
  static ImageRegistry& Instance();

  std::map<std::int32_t, Record> records;
  std::int32_t nextImageId = 0;
  // Ids named by an entry file written or read: their files are kept on release.
  std::set<std::int32_t> saved;
};

// How the image files are written (the frame wires in the TIFF writers); a null
// writer writes nothing.
using ColourImageWriter = bool (*)(const TImage<Rgb, 2>& image, const std::filesystem::path& path);
using WeightImageWriter = bool (*)(const TImage<float, 2>& image, const std::filesystem::path& path);
void SetViewImageWriters(ColourImageWriter colour, WeightImageWriter weights);

// "Cache/ViewImages_<catalog>.bin" under the data folder: a catalog's image entries.
std::filesystem::path MakeViewImagesPath(const std::filesystem::path& directory, std::int32_t catalogId);

class ViewImages {
 public:
  using EntryMap = std::map<std::int32_t, std::vector<ViewImageEntry>>;

  explicit ViewImages(std::filesystem::path directory = {});
  ~ViewImages();
  ViewImages(const ViewImages&) = delete;
  ViewImages& operator=(const ViewImages&) = delete;

  void SetDirectory(const std::filesystem::path& directory) { directory_ = directory; }
  const std::filesystem::path& Directory() const { return directory_; }

  // Writes the image (and the weights) under a new id and files an entry for the view;
  // a failed write is logged and the entry kept. Nothing for a null image.
  void AddImage(std::int32_t view, const TImage<Rgb, 2>* image, const TImage<float, 2>* weights,
                const Matrix4x4& pose);
  // Files an existing image for a view as well.
  void AddImageRef(std::int32_t view, const ViewImageEntry& entry);
  void Clear();
  void Erase(std::int32_t view, bool deleteFiles);

  // Empty without a directory.
  std::string ImagePath(std::int32_t imageId) const;
  std::string WeightsPath(std::int32_t imageId) const;
  void DeleteImageFiles(std::int32_t imageId) const;
  void GetImageIds(std::vector<std::int32_t>& out) const;
  void GetBrightness(std::map<std::int32_t, float>& out) const;

  EntryMap& Entries() { return entries_; }
  const EntryMap& Entries() const { return entries_; }

  // "Cache/ViewImages_<catalog>.bin", replaced whole; Read adds to what is held.
  bool Write(std::int32_t catalogId, const std::set<std::int32_t>& leaveOut) const;
  bool Read(std::int32_t catalogId);
  bool WriteTo(std::FILE* file, const std::set<std::int32_t>& leaveOut) const;
  bool ReadFrom(std::FILE* file);

  // Mean red of the image's centre half as a factor: 0.0001 when dark (below 100),
  // else min(1, mean / 255).
  static float ImageBrightness(const TImage<Rgb, 2>& image);

 private:
  // Gives one entry back to the registry; `clearing` deletes the files of an unsaved
  // image whose last entry this was.
  void ReleaseEntry(std::int32_t view, ViewImageEntry& entry, bool clearing);
  std::filesystem::path EntryFilePath(std::int32_t catalogId) const;

  std::filesystem::path directory_;
  EntryMap entries_;
  PtCloudParameters cloudParameters_{1.0f, 5};
};

}  // namespace quarra
