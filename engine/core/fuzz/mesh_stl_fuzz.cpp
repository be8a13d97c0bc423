// STL files of any bytes, through both the binary and the text reader.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/core/mesh/MeshReader.h"
#include "engine/core/fuzz/MeshCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (!file) return 0;
  for (const bool binary : {true, false}) {
    // A fresh mesh for each pass, so a mesh filled by the binary reader cannot fail the empty
    // check after the text reader.
    quarra::Mesh mesh;
    if (quarra::MeshReader::ReadStl(file, mesh, binary)) {
      quarra::fuzz::CheckMesh(mesh);
      // STL stores three corners per facet without sharing them, so 2 faces must give 6 vertices.
      if (mesh.GetVertexCount() != 3 * mesh.GetFaceCount()) __builtin_trap();
    } else {
      quarra::fuzz::CheckEmpty(mesh);
    }
  }
  std::fclose(file);
  return 0;
}
