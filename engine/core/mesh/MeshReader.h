#pragma once
// Mesh files coming from outside: PLY (what MeshWriter writes, text or binary
// little-endian) and STL (binary and text). Every count in a file is checked against
// the bytes that follow before anything is allocated, and every triangle index against
// the vertex count, so a damaged or hostile file fails cleanly instead of exhausting
// memory or leaving a mesh that points outside itself. Problems are printed to
// standard output; a failed read leaves the mesh empty.
//
// The stream forms read the whole stream from its start (it must be seekable, as files
// and memory streams are); they neither close it nor move it back.
#include <cstdio>
#include <filesystem>

#include "engine/core/mesh/Mesh.h"

namespace quarra {

class MeshReader {
 public:
  // PLY with the writer's vertex properties (x, y, z, optional colour bytes, optional
  // texture_u/texture_v) and triangle lists. The mesh always ends with colours and
  // texture coordinates (1.0 where the file has none) and no normals.
  static bool ReadPly(const std::filesystem::path& path, Mesh& mesh);
  static bool ReadPly(std::FILE* stream, Mesh& mesh);

  // Each STL triangle gets three vertices of its own; normals are zero vectors.
  static bool ReadStl(const std::filesystem::path& path, Mesh& mesh, bool binary);
  static bool ReadStl(std::FILE* stream, Mesh& mesh, bool binary);

  // PLY, then binary STL, then text STL.
  static bool Read(const std::filesystem::path& path, Mesh& mesh);
};

}  // namespace quarra
