// Region-list blocks of any content: the reader refuses counts the bytes cannot hold.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/core/cloud/PolygonRegion3D.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (!file) return 0;
  std::vector<quarra::PolygonRegion3D> regions;
  quarra::ReadPolygonRegions(regions, file);
  std::fclose(file);
  const float point[3] = {1.0f, 2.0f, 3.0f};
  quarra::InPolygonRegions(regions, point);
  // Offsets of what a file may hold, kept small: each join takes as many points as
  // the outline has vertices.
  for (quarra::PolygonRegion3D& region : regions)
    if (region.polygon.size() <= 64) region.Offset(1.5f);
  return 0;
}
