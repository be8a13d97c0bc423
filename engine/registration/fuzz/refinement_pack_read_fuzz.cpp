// Refinement-pack sections of any content: reading must refuse or take what is sound,
// never crash or allocate by an untrusted size; a pack read must write again.
#include <cstdint>
#include <cstdio>

#include "engine/registration/views/RefinementPack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (!file) return 0;
  quarra::RefinementPack pack;
  pack.Read(file);
  std::fclose(file);
  const quarra::ImageRgb* texture = pack.GetTextureImage();
  if (texture && texture->GetElementCount() * 3 > size) __builtin_trap();
  pack.areRefineParamtersChanged(quarra::RefineParameters(), {});
  std::FILE* out = std::tmpfile();
  if (out) {
    pack.Write(out);
    std::fclose(out);
  }
  return 0;
}
