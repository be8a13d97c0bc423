// View-image entry files of any content: reading must refuse or take what is sound,
// never crash or allocate by an untrusted count; what was read must write and release.
#include <cstdint>
#include <cstdio>

#include "engine/registration/views/ViewImages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (!file) return 0;
  quarra::ViewImages images;  // no directory: nothing on disk is touched
  images.ReadFrom(file);
  std::fclose(file);
  std::size_t entries = 0;
  for (const auto& [view, list] : images.Entries()) entries += list.size();
  if (entries * 84 > size) __builtin_trap();
  std::FILE* out = std::tmpfile();
  if (out) {
    images.WriteTo(out, {});
    std::fclose(out);
  }
  images.Clear();
  return 0;
}
