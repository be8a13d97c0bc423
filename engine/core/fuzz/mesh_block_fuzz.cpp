// Mesh blocks of any bytes, read one after another as a pack file holds them.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/core/mesh/MeshBlock.h"
#include "engine/core/fuzz/MeshCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (!file) return 0;
  quarra::Mesh mesh;
  while (quarra::ReadMeshBlock(file, mesh)) {
    quarra::fuzz::CheckMesh(mesh);
    if (mesh.GetVertexCount() > 0 && (!mesh.GetNormals() || !mesh.GetColors())) __builtin_trap();
  }
  quarra::fuzz::CheckEmpty(mesh);
  std::fclose(file);
  return 0;
}
