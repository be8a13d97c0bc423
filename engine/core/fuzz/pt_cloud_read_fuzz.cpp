// Point sections of cache files of any content: reading must refuse or take what is
// sound, never crash or allocate by an untrusted count.
#include <cstdint>
#include <cstdio>

#include "engine/core/cloud/PtCloud.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (!file) return 0;
  quarra::PtCloudParameters parameters;
  parameters.pointSpacing = 0.05f;
  quarra::PtCloud cloud(parameters);
  cloud.SetChangeTracking(true);
  cloud.Read(file);
  std::fclose(file);
  // What was read must be a consistent cloud.
  if (cloud.GetPoints().size() != static_cast<std::size_t>(cloud.GetPointCount())) __builtin_trap();
  quarra::PtCloud::Change change;
  while (cloud.PopChange(change)) {
  }
  return 0;
}
