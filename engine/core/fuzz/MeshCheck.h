#pragma once
// What every mesh a reader accepts must satisfy, whatever bytes it came from.
#include <cstdint>

#include "engine/core/mesh/Mesh.h"

namespace quarra::fuzz {

inline void CheckMesh(const Mesh& mesh) {
  const std::int32_t n = mesh.GetVertexCount();
  const std::int32_t m = mesh.GetFaceCount();
  if (n < 0 || m < 0) __builtin_trap();
  if ((n > 0) != (mesh.GetVertices() != nullptr)) __builtin_trap();
  if (m > 0 && !mesh.GetFaces()) __builtin_trap();
  const std::int32_t* f = mesh.GetFaces();
  for (std::int64_t i = 0; i < 3 * static_cast<std::int64_t>(m); ++i)
    if (f[i] < 0 || f[i] >= n) __builtin_trap();
  // Touch every vertex so that a short array shows.
  volatile float sum = 0;
  for (std::int64_t i = 0; i < 3 * static_cast<std::int64_t>(n); ++i) sum = sum + mesh.GetVertices()[i];
}

inline void CheckEmpty(const Mesh& mesh) {
  if (mesh.GetVertexCount() != 0 || mesh.GetFaceCount() != 0 || mesh.GetVertices() ||
      mesh.GetFaces())
    __builtin_trap();
}

}  // namespace quarra::fuzz
