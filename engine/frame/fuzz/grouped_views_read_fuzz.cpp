// A catalog read from a cache folder of any content: the input is cut into the catalog
// file, the match-graph file, the image-entry file and one view file (each but the last
// preceded by its 32-bit length). Reading must refuse or take what is sound, never
// crash or allocate by an untrusted count; what was read must still export.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/config/LockedRecord.h"
#include "engine/frame/CatalogCacheFile.h"
#include "engine/frame/GroupedViews.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Folder() {
  static const fs::path folder = [] {
    char name[] = "/tmp/odx-grouped-views-fuzz-XXXXXX";
    const char* made = ::mkdtemp(name);
    fs::path dir = made ? fs::path(made) : fs::temp_directory_path() / "odx-grouped-views-fuzz";
    fs::create_directories(dir / "Cache");
    return dir;
  }();
  return folder;
}

// The next part of the input: its 32-bit length, then that many bytes (or what is left).
std::string TakePart(const std::uint8_t*& data, std::size_t& size, bool last) {
  std::size_t length = size;
  if (!last) {
    std::uint32_t claimed = 0;
    if (size >= 4) {
      std::memcpy(&claimed, data, 4);
      data += 4;
      size -= 4;
    } else {
      size = 0;
    }
    length = std::min<std::size_t>(claimed, size);
  }
  std::string part(reinterpret_cast<const char*>(data), length);
  data += length;
  size -= length;
  return part;
}

void Put(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarra;
  static LockedRecord<PointCloudParameters> points{PointCloudParameters{}};
  static LockedRecord<FeatureCloudParameters> features{[] {
    FeatureCloudParameters p;
    p.featuresIni = 8;
    return p;
  }()};
  static LockedRecord<GroupedViewsParameters> parameters{GroupedViewsParameters{}};
  const fs::path& dir = Folder();
  constexpr int kCatalog = 1;
  fs::remove_all(dir / "Cache");
  fs::create_directories(dir / "Cache");
  Put(MakeGroupedViewsPath(dir, kCatalog), TakePart(data, size, false));
  Put(MakeViewMatchesPath(dir, kCatalog), TakePart(data, size, false));
  Put(dir / "Cache" / ("ViewImages_" + std::to_string(kCatalog) + ".bin"), TakePart(data, size, false));
  const std::string view = TakePart(data, size, true);
  // The view file goes under the first index the catalog file names.
  CatalogFileHeader header;
  std::vector<CatalogViewRecord> records;
  const std::int32_t index = ReadCatalogViewList(dir, kCatalog, header, records) && !records.empty() ? records[0].index : 0;
  Put(MakeSingleViewCachePath(dir, index), view);

  GroupedViews catalog(kCatalog, nullptr, &points, &features, &parameters, dir);
  const bool read = catalog.Read(dir, kCatalog);
  std::vector<float> xyz, weights;
  std::vector<std::uint8_t> colours;
  catalog.ExportPointArrays(xyz, colours, weights);
  if (xyz.size() != 6 * weights.size() || colours.size() != 3 * weights.size()) __builtin_trap();
  if (read && catalog.Views().size() > records.size()) __builtin_trap();
  return 0;
}
