// Feature-cloud sections of cache files of any content: reading must refuse or take
// what is sound, never crash or allocate by an untrusted count; what was read must be
// a consistent cloud that can be described, indexed and written again.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/registration/features/FeatureCloud.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (!file) return 0;
  quarra::FeatureCloudParameters parameters;
  parameters.featuresIni = 8;
  quarra::FeatureCloud cloud(parameters);
  cloud.Read(file);
  std::fclose(file);
  std::vector<quarra::FeatureFPFH*> features;
  cloud.GetFeatures(features);
  if (features.size() != static_cast<std::size_t>(cloud.GetPointCount())) __builtin_trap();
  for (std::size_t i = 0; i < features.size(); ++i)
    if (!features[i] || features[i]->histogram == nullptr) __builtin_trap();
  cloud.ComputeFeatures();
  cloud.BuildIndex();
  std::FILE* out = std::tmpfile();
  if (out) {
    cloud.Write(out);
    std::fclose(out);
  }
  return 0;
}
