// Point records of cache files in both layouts: any bytes either read into a point or
// fail, never more than the record is read.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/core/geometry/Point.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const quarra::PointLayout layout = quarra::GetPointVersion(data[0] & 1);
  std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data + 1), size - 1, "rb");
  if (!file) return 0;
  quarra::Point p;
  while (quarra::ReadPoint(p, file, layout)) {
    if (p.index != -1 || p.label != 0) __builtin_trap();
  }
  std::fclose(file);
  return 0;
}
