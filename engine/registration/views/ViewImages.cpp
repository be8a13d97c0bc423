/*
 * Keeps the colour images of views as entries in memory, image files on disk and one record file
 * per catalog. A new image is handed to the installed writers, then filed under its view and
 * counted in the process-wide registry; an entry for an existing image raises that count instead.
 * Releasing entries lowers it, and clearing deletes an image's files once the count is zero and
 * its id is not marked saved. Writing or reading a record file marks its ids saved, and reading
 * also lifts the next image id above those it meets. Writer and reader must keep the same field
 * order.
 */
#include "engine/registration/views/ViewImages.h"

#include <new>
#include <system_error>

#include "engine/core/util/AtomicFile.h"
#include "engine/core/util/Log.h"
#include "engine/core/util/StreamBytes.h"
#include "engine/registration/views/CacheValues.h"

namespace quarra {
namespace {

using cache::Get;
using cache::Put;

constexpr long long kViewRecordBytes = 8;  // index, entry count
// 4 + 64 + 4 + 4 + 4 + 4 bytes, the pose being 16 floats. This is the size of an entry without
// points, so it is a lower bound; a field added to WriteTo must be added here as well.
constexpr long long kEntryBytes = 84;      // id, pose, brightness, point count, width, height
constexpr long long kPointBytes = 12;

ColourImageWriter colourWriter = nullptr;
WeightImageWriter weightWriter = nullptr;

// Counts from the file must fit in what it still holds.
bool Fits(long long count, long long bytesEach, std::FILE* file, const char* what) {
  // A negative count or a negative remaining size fails too. The product is formed in long long,
  // so a 32-bit count cannot overflow it: 100 image entries need 8400 bytes.
  const long long left = RemainingBytes(file);
  if (count >= 0 && left >= 0 && count * bytesEach <= left) return true;
  QLOG_ERROR("ViewImages: {} {} do not fit in the {} bytes left", count, what, left);
  return false;
}

}  // namespace

ImageRegistry& ImageRegistry::Instance() {
  static ImageRegistry registry;
  return registry;
}

void SetViewImageWriters(ColourImageWriter colour, WeightImageWriter weights) {
  colourWriter = colour;
  weightWriter = weights;
}

ViewImages::ViewImages(std::filesystem::path directory) : directory_(std::move(directory)) {}
ViewImages::~ViewImages() = default;

std::string ViewImages::ImagePath(std::int32_t imageId) const {
  if (directory_.empty()) return {};
  return (directory_ / "Cache" / ("image_" + std::to_string(imageId) + ".tif")).string();
}

std::string ViewImages::WeightsPath(std::int32_t imageId) const {
  if (directory_.empty()) return {};
  return (directory_ / "Cache" / ("weights_" + std::to_string(imageId) + ".tif")).string();
}

std::filesystem::path MakeViewImagesPath(const std::filesystem::path& directory, std::int32_t catalogId) {
  return directory / "Cache" / ("ViewImages_" + std::to_string(catalogId) + ".bin");
}

std::filesystem::path ViewImages::EntryFilePath(std::int32_t catalogId) const {
  return MakeViewImagesPath(directory_, catalogId);
}

void ViewImages::DeleteImageFiles(std::int32_t imageId) const {
  std::error_code ec;  // a missing file is no error
  const std::string image = ImagePath(imageId), weights = WeightsPath(imageId);
  if (!image.empty()) std::filesystem::remove(image, ec);
  if (!weights.empty()) std::filesystem::remove(weights, ec);
}

// Sums the red channel over the rows and columns left after cutting a quarter from each side: an 8
// x 8 image uses rows and columns 2 to 5, 16 pixels. A mean of 204 gives 0.8, a mean of 100 about
// 0.39, and 99 drops straight to 0.0001, as does an image without pixels.
float ViewImages::ImageBrightness(const TImage<Rgb, 2>& image) {
  const std::int32_t w = image.GetDim(0), h = image.GetDim(1);
  const std::int32_t a = h / 4, b = w / 4;
  double sum = 0.0;
  long long count = 0;
  for (std::int32_t y = a; y < h - a; ++y)
    for (std::int32_t x = b; x < w - b; ++x, ++count) sum += image.GetData()[x + static_cast<long long>(w) * y].r;
  // The mean over exactly the pixels summed: a bright centre is 1, not a little less.
  if (count == 0) return 0.0001f;
  const double m = sum / static_cast<double>(count);
  return m < 100.0 ? 0.0001f : static_cast<float>(std::min(1.0, m / 255.0));
}

void ViewImages::AddImage(std::int32_t view, const TImage<Rgb, 2>* image, const TImage<float, 2>* weights,
                          const Matrix4x4& pose) {
  if (!image) return;
  ImageRegistry& registry = ImageRegistry::Instance();
  // The id is only read here; the counter moves on at the end, so both files, the entry and the
  // registry record share one id. A failed write does not stop that, and the id is used up all the
  // same.
  const std::int32_t id = registry.nextImageId;
  if (!colourWriter || !colourWriter(*image, ImagePath(id)))
    QLOG_ERROR("ViewImages: image {} of view {} was not written to {}", id, view, ImagePath(id));
  if (weights && (!weightWriter || !weightWriter(*weights, WeightsPath(id))))
    QLOG_ERROR("ViewImages: weights of image {} were not written to {}", id, WeightsPath(id));
  ViewImageEntry entry;
  entry.imageId = id;
  entry.pose = pose;
  entry.brightness = ImageBrightness(*image);
  entry.width = image->GetDim(0);
  entry.height = image->GetDim(1);
  entries_[view].push_back(entry);
  registry.records[id] = {nullptr, 1};
  ++registry.nextImageId;
}

// Only the count and the entry list change; no image file is touched. ReadFrom files its entries
// through here as well, so an id held by two catalogs ends up with a count of 2.
void ViewImages::AddImageRef(std::int32_t view, const ViewImageEntry& entry) {
  ViewImageEntry copy = entry;
  ImageRegistry& registry = ImageRegistry::Instance();
  const auto it = registry.records.find(entry.imageId);
  if (it == registry.records.end()) {
    // The first entry to name an id brings its cloud into the registry; later ones have theirs
    // replaced by it, so that the points are held once.
    registry.records[entry.imageId] = {entry.cloud, 1};
  } else {
    ++it->second.count;
    copy.cloud = it->second.cloud;  // the registry's cloud is the one shared
  }
  entries_[view].push_back(std::move(copy));
}

// Every entry filed by AddImage or AddImageRef must be given back once, or the count no longer
// matches the entries. The caller still has to remove the entry from the map.
void ViewImages::ReleaseEntry(std::int32_t view, ViewImageEntry& entry, bool clearing) {
  ImageRegistry& registry = ImageRegistry::Instance();
  // Looked up apart from the record, because the saved mark outlives it: the id stays in the set
  // after the last entry is gone.
  const bool saved = registry.saved.count(entry.imageId) > 0;
  const auto it = registry.records.find(entry.imageId);
  entry.cloud.reset();
  // Without a record there is no count to lower. Clearing then treats the image as having no other
  // user and deletes its unsaved files; erasing a view only logs a warning.
  if (it == registry.records.end()) {
    if (clearing) {
      QLOG_ERROR("Cannot locate image {} for singleview {}", entry.imageId, view);
      if (!saved) DeleteImageFiles(entry.imageId);
    } else {
      QLOG_WARN("Cannot locate image {} for singleview {}", entry.imageId, view);
    }
    return;
  }
  // With two entries for an image, the first release leaves 1 and stops here; the second reaches
  // 0, drops the record with its cloud and goes on to the files.
  if (--it->second.count > 0) return;
  registry.records.erase(it);
  // A saved catalog still names the image: its files stay with the saved models.
  if (clearing && !saved) DeleteImageFiles(entry.imageId);
}

void ViewImages::Clear() {
  for (auto& [view, list] : entries_)
    for (ViewImageEntry& e : list) ReleaseEntry(view, e, true);
  entries_.clear();
}

void ViewImages::Erase(std::int32_t view, bool deleteFiles) {
  const auto it = entries_.find(view);
  if (it == entries_.end()) return;
  for (ViewImageEntry& e : it->second) {
    // deleteFiles acts directly, whatever the count or the saved mark says. The release after it
    // passes false for clearing, so with deleteFiles off the files stay on disk.
    if (deleteFiles) DeleteImageFiles(e.imageId);
    ReleaseEntry(view, e, false);
  }
  entries_.erase(it);
}

void ViewImages::GetImageIds(std::vector<std::int32_t>& out) const {
  out.clear();
  // An image filed for several views is listed once for each entry.
  for (const auto& [view, list] : entries_)
    for (const ViewImageEntry& e : list) out.push_back(e.imageId);
}

void ViewImages::GetBrightness(std::map<std::int32_t, float>& out) const {
  out.clear();
  for (const auto& [view, list] : entries_)
    for (const ViewImageEntry& e : list) out[e.imageId] = e.brightness;
}

// Order in the file: header with the number of views, then per view its index and entry count,
// then per entry the id, pose, brightness, point count, points, width and height. The first failed
// write ends the loops and makes the result false.
bool ViewImages::WriteTo(std::FILE* file, const std::set<std::int32_t>& leaveOut) const {
  const ImageRegistry& registry = ImageRegistry::Instance();
  std::int32_t records = 0;
  // The header comes before the records, so the views that are not left out are counted first; the
  // loop below must skip exactly the same ones.
  for (const auto& [view, list] : entries_) records += leaveOut.count(view) == 0;
  bool ok = cache::WriteRecordHeader(file, records);
  for (auto it = entries_.begin(); ok && it != entries_.end(); ++it) {
    if (leaveOut.count(it->first)) continue;
    ok = Put(it->first, file) && Put(static_cast<std::int32_t>(it->second.size()), file);
    for (auto e = it->second.begin(); ok && e != it->second.end(); ++e) {
      const auto record = registry.records.find(e->imageId);
      // The points come from the registry's shared cloud, not from the entry's own pointer. An id
      // without a record is written with 0 points.
      PtCloud* cloud = record != registry.records.end() ? record->second.cloud.get() : nullptr;
      const std::int32_t points = cloud ? cloud->GetPointCount() : 0;
      ok = Put(e->imageId, file) && std::fwrite(e->pose.Data(), sizeof(float), 16, file) == 16 &&
           Put(e->brightness, file) && Put(points, file);
      if (ok && cloud)
        for (auto p = cloud->Begin(); ok && !(p == cloud->End()); p.Next()) {
          // Only the position is stored; ReadFrom rebuilds each point from these three floats
          // alone.
          const float xyz[3] = {p.Current()->x, p.Current()->y, p.Current()->z};
          ok = std::fwrite(xyz, sizeof(float), 3, file) == 3;
        }
      ok = ok && Put(e->width, file) && Put(e->height, file);
    }
  }
  return ok;
}

bool ViewImages::Write(std::int32_t catalogId, const std::set<std::int32_t>& leaveOut) const {
  if (directory_.empty()) return false;
  AtomicFile file;
  std::FILE* out = file.Open(EntryFilePath(catalogId));
  if (!out) return false;
  // The ids are marked saved only after the commit. Were they marked earlier, a failed write would
  // make Clear keep files that no record file names.
  if (!WriteTo(out, leaveOut) || !file.Commit()) return false;
  // The saved catalog names these images now: keep their files on release.
  ImageRegistry& registry = ImageRegistry::Instance();
  for (const auto& [view, list] : entries_)
    if (!leaveOut.count(view))
      for (const ViewImageEntry& e : list) registry.saved.insert(e.imageId);
  return true;
}

// Entries are filed one by one, so a false result can leave the earlier ones in place, with their
// registry counts raised.
bool ViewImages::ReadFrom(std::FILE* file) {
  std::int32_t records = 0;
  if (!cache::ReadRecordHeader(file, records, "ViewImages")) return false;
  // Checked before looping, so a damaged count ends the read at once. The same is done for the
  // entries of each view and the points of each image.
  if (!Fits(records, kViewRecordBytes, file, "view records")) return false;
  ImageRegistry& registry = ImageRegistry::Instance();
  for (std::int32_t r = 0; r < records; ++r) {
    std::int32_t view = 0, count = 0;
    if (!Get(view, file) || !Get(count, file)) return false;
    if (!Fits(count, kEntryBytes, file, "image entries")) return false;
    for (std::int32_t k = 0; k < count; ++k) {
      ViewImageEntry entry;
      if (!Get(entry.imageId, file)) return false;
      // Keeps new images from reusing an id on disk: with the next id at 5, reading 12 makes it
      // 13, while reading 3 leaves 5. The INT32_MAX test keeps the + 1 from overflowing.
      if (registry.nextImageId <= entry.imageId && entry.imageId < INT32_MAX)
        registry.nextImageId = entry.imageId + 1;
      registry.saved.insert(entry.imageId);
      std::int32_t points = 0;
      if (std::fread(entry.pose.Data(), sizeof(float), 16, file) != 16) {
        entry.pose = Matrix4x4();
        return false;
      }
      if (!Get(entry.brightness, file) || !Get(points, file)) return false;
      // A count of zero or less means the entry has no cloud, and no point data is read for it.
      if (points > 0) {
        if (!Fits(points, kPointBytes, file, "image points")) return false;
        try {
          entry.cloud = std::make_shared<PtCloud>(cloudParameters_);
        } catch (const std::bad_alloc&) {
          QLOG_ERROR("ViewImages: no memory for the points of image {}", entry.imageId);
          return false;
        }
        for (std::int32_t i = 0; i < points; ++i) {
          float xyz[3];
          if (std::fread(xyz, sizeof(float), 3, file) != 3) return false;
          entry.cloud->Insert(Point(xyz[0], xyz[1], xyz[2]));
        }
      }
      if (!Get(entry.width, file)) return false;
      if (!Get(entry.height, file)) {
        entry.height = -1;
        return false;
      }
      // Reached only when the whole entry was read, so a cut-off entry never enters the map or the
      // count, although its id is already reserved and marked saved.
      AddImageRef(view, entry);
    }
  }
  return true;
}

// False stands for no directory, a file that cannot be opened and a read that broke off; only the
// last can have added entries.
bool ViewImages::Read(std::int32_t catalogId) {
  if (directory_.empty()) return false;
  std::FILE* in = std::fopen(EntryFilePath(catalogId).c_str(), "rb");
  if (!in) return false;
  const bool ok = ReadFrom(in);
  std::fclose(in);
  return ok;
}

}  // namespace quarra
