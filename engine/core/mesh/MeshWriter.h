#pragma once
// PLY output of meshes: refine results, debug dumps and texture-stage output. The file
// is written under a temporary name in the target folder and renamed over the target
// only once every byte is out, so a failed write never leaves a half file behind.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "engine/core/mesh/Mesh.h"

namespace quarra {

// Which optional vertex properties WritePly puts in the file.
enum PlyContent : int {
  kPlyColors = 1,              // red, green, blue bytes
  kPlyTextureCoordinates = 2,  // texture_u, texture_v floats
};

// The raw arrays one PLY file is written from. An optional array is written when its
// flag is set; with vertices its pointer must then be valid.
struct PlyArrays {
  std::int32_t vertexCount = 0;
  std::int32_t faceCount = 0;
  const float* vertices = nullptr;       // 3 per vertex
  const float* colors = nullptr;         // 3 per vertex, in [0, 1]
  const float* texCoords = nullptr;      // 2 per vertex
  const std::int32_t* faces = nullptr;   // 3 per triangle
  bool writeColors = false;
  bool writeTexCoords = false;
  std::string_view textureFile;          // named in the header only with texture coordinates
};

// The byte a colour channel is stored as: the low byte of the integer part of 255·c.
std::uint8_t PlyColorByte(float c);

// Writes the arrays as a PLY file (binary little-endian or text). False, with the
// target left as it was, when the file cannot be created or any write fails.
bool WritePlyArrays(const std::filesystem::path& path, const PlyArrays& arrays, bool binary);

class MeshWriter {
 public:
  // `content` holds PlyContent bits. The optional arrays come from Mesh::Ensure*, so a
  // mesh without them gains them (filled with 1.0) and the file carries 1.0.
  static bool WritePly(const std::filesystem::path& path, Mesh& mesh, bool binary,
                       int content = kPlyTextureCoordinates);
};

}  // namespace quarra
