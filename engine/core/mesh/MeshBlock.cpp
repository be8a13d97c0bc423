/*
 * Writes a mesh to a stream as one binary block and reads it back. The order is name length, name
 * with its zero byte, vertex count, face count, positions, normals, colours, faces and texture
 * coordinates, and both functions must keep to it. Reading checks sizes against the bytes left
 * before it allocates, and returns false with an empty mesh when a check or read fails. An unnamed
 * mesh of 3 vertices and 1 face takes 4 + 1 + 8 + 132 + 12 = 157 bytes.
 */
#include "engine/core/mesh/MeshBlock.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/util/StreamBytes.h"

namespace quarra {
namespace {

static_assert(std::endian::native == std::endian::little,
              "mesh blocks are written straight from memory");

template <typename T>
bool Put(std::FILE* stream, const T* data, std::size_t count) {
  // An empty mesh can have null arrays, which must not reach fwrite.
  if (count == 0) return true;
  return std::fwrite(data, sizeof(T), count, stream) == count;
}

template <typename T>
bool Get(std::FILE* stream, T* data, std::size_t count) {
  if (count == 0) return true;
  return std::fread(data, sizeof(T), count, stream) == count;
}

bool Fail(Mesh& mesh, const char* message) {
  std::printf("ReadMeshBlock: %s.\n", message);
  mesh = Mesh();
  return false;
}

}  // namespace

bool WriteMeshBlock(std::FILE* stream, Mesh& mesh) {
  if (!stream) return false;
  const std::string name = mesh.GetTextureFile();
  const std::int32_t length = static_cast<std::int32_t>(name.size() + 1);
  const std::int32_t n = mesh.GetVertexCount();
  const std::int32_t m = mesh.GetFaceCount();
  const std::size_t nn = n > 0 ? static_cast<std::size_t>(n) : 0;
  const std::size_t mm = m > 0 ? static_cast<std::size_t>(m) : 0;
  // Creates the missing optional arrays, which is why the mesh is not const: the block has no flag
  // for an absent one. This comes before the first write, so running out of memory here leaves the
  // stream as it was.
  const float* normals = mesh.EnsureNormals();
  const float* colors = mesh.EnsureColors();
  const float* uv = mesh.EnsureTextureCoordinates();
  if (nn > 0 && (!normals || !colors || !uv)) return false;
  return Put(stream, &length, 1) && Put(stream, name.c_str(), name.size() + 1) &&
         Put(stream, &n, 1) && Put(stream, &m, 1) && Put(stream, mesh.GetVertices(), 3 * nn) &&
         Put(stream, normals, 3 * nn) && Put(stream, colors, 3 * nn) &&
         Put(stream, mesh.GetFaces(), 3 * mm) && Put(stream, uv, 2 * nn);
}

bool ReadMeshBlock(std::FILE* stream, Mesh& mesh) {
  mesh = Mesh();
  if (!stream) return false;
  long long remaining = RemainingBytes(stream);
  if (remaining < 0) return Fail(mesh, "the stream cannot seek");

  std::int32_t length = 0;
  if (!Get(stream, &length, 1)) return Fail(mesh, "no name length");
  remaining -= 4;
  if (length < 0 || length > remaining) return Fail(mesh, "invalid name length");
  // The extra zero ends the name even if the stored bytes hold no terminator.
  std::vector<char> name(static_cast<std::size_t>(length) + 1, '\0');
  if (!Get(stream, name.data(), static_cast<std::size_t>(length))) return Fail(mesh, "name truncated");
  remaining -= length;

  std::int32_t counts[2];
  if (!Get(stream, counts, 2)) return Fail(mesh, "counts truncated");
  remaining -= 8;
  const std::int32_t n = counts[0];
  const std::int32_t m = counts[1];
  if (n < 0 || m < 0) return Fail(mesh, "negative vertex or face count");
  // 44 bytes per vertex (position, normal, colour, texture coordinates), 12 per face.
  const auto need = static_cast<unsigned long long>(n) * 44 + static_cast<unsigned long long>(m) * 12;
  // The sum is 64 bits wide, so even the largest counts cannot wrap around and pass. More bytes
  // than needed are accepted and left for the next read.
  if (need > static_cast<unsigned long long>(remaining))
    return Fail(mesh, "counts beyond the end of the data");

  const std::size_t nn = static_cast<std::size_t>(n);
  const std::size_t mm = static_cast<std::size_t>(m);
  // With n == 0 the Ensure calls return null without having failed, hence the n > 0 test.
  if (!mesh.SetVertices(n, nullptr) || !mesh.SetFaces(m, nullptr) ||
      (n > 0 && (!mesh.EnsureNormals() || !mesh.EnsureColors() ||
                 !mesh.EnsureTextureCoordinates())))
    return Fail(mesh, "not enough memory");
  if (!Get(stream, mesh.GetVertices(), 3 * nn) || !Get(stream, mesh.GetNormals(), 3 * nn) ||
      !Get(stream, mesh.GetColors(), 3 * nn) || !Get(stream, mesh.GetFaces(), 3 * mm) ||
      !Get(stream, mesh.EnsureTextureCoordinates(), 2 * nn))
    return Fail(mesh, "data truncated");
  const std::int32_t* faces = mesh.GetFaces();
  // With no vertices no index can pass, so a block with faces but no vertices is refused.
  for (std::size_t i = 0; i < 3 * mm; ++i)
    if (faces[i] < 0 || faces[i] >= n) return Fail(mesh, "face index out of range");
  mesh.SetTextureFile(name.data());  // up to the first zero byte
  return true;
}

}  // namespace quarra
