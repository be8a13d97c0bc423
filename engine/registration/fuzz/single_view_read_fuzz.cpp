// View cache files of any content: reading must refuse or take what is sound, never
// crash or allocate by an untrusted count; a view read must still fuse, export and
// write.
#include <cstdint>
#include <cstdio>

#include "engine/registration/views/SingleView.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (!file) return 0;
  quarra::FeatureCloudParameters features;
  features.featuresIni = 8;
  quarra::SingleView view({0.05f, 5}, features, nullptr);
  const bool read = view.ReadSections(file);
  std::fclose(file);
  if (read) view.UpdateFeatureIndex();
  quarra::PtCloud exported({0.05f, 5});
  view.ExportPoints(exported, quarra::Matrix4x4(), 0, false);
  if (exported.GetPointCount() > view.GetPointCloud()->GetPointCount()) __builtin_trap();
  quarra::ViewPointChange change;
  while (view.PopChange(change)) {
  }
  std::FILE* out = std::tmpfile();
  if (out) {
    view.WriteSections(out);
    std::fclose(out);
  }
  return 0;
}
