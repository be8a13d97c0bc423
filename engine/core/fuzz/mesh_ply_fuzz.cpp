// PLY files of any bytes: read into a consistent mesh or fail leaving it empty.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/core/mesh/MeshReader.h"
#include "engine/core/fuzz/MeshCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (!file) return 0;
  quarra::Mesh mesh;
  if (quarra::MeshReader::ReadPly(file, mesh)) {
    quarra::fuzz::CheckMesh(mesh);
    if (!mesh.GetColors() && mesh.GetVertexCount() > 0) __builtin_trap();
  } else {
    quarra::fuzz::CheckEmpty(mesh);
  }
  std::fclose(file);
  return 0;
}
