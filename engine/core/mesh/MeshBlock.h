#pragma once
// The mesh record embedded in refinement pack files: little-endian, no padding.
//   int32 L; L bytes name (texture file name and a zero byte); int32 n; int32 m;
//   n·3 float vertices; n·3 float normals; n·3 float colours; m·3 int32 faces;
//   n·2 float texture coordinates.
// The optional arrays are always present in the record (zero normals, colours and
// texture coordinates of 1.0 when the mesh had none).
#include <cstdio>

#include "engine/core/mesh/Mesh.h"

namespace quarra {

// Writes at the stream's position; false as soon as a write falls short. The mesh
// gains normals, colours and texture coordinates if it lacked them.
bool WriteMeshBlock(std::FILE* stream, Mesh& mesh);

// Reads one record at the stream's position (which must be seekable, so that the
// record's counts can be checked against what the stream still holds). On failure
// the mesh is left empty and the problem is printed to standard output.
bool ReadMeshBlock(std::FILE* stream, Mesh& mesh);

}  // namespace quarra
