#pragma once
// A triangle soup with neighbour links and per-vertex incidence lists for edge
// collapse: `Contract` removes one vertex of an edge and moves the other. The vertex
// positions are the mesh's own and change in place; the mesh's triangles change only at
// write-back.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/mesh/Mesh.h"

namespace quarra {

class TriangleTable {
 public:
  // Three corners, then the neighbour across the edge opposite each corner (-1: none).
  // A removed triangle holds -1 six times.
  using Record = std::array<std::int32_t, 6>;

  static constexpr int kContracted = 1;
  static constexpr int kLinkConditionViolated = -4;
  static constexpr int kFlipsAroundRemoved = -5;
  static constexpr int kFlipsAroundKept = -6;

  // Keeps pointers to the mesh's vertex array and to the lock mask (one byte per
  // vertex, non-zero: never collapsed; may be null); both must outlive the table.
  void BuildFromMesh(Mesh& mesh, const std::uint8_t* lockMask);

  // Triangles holding both a and b, with the third corner of the first and of the last
  // of them (-1 when missing).
  int EdgeOpposites(std::int32_t a, std::int32_t b, std::int32_t& first, std::int32_t& last) const;
  // Removes a and moves b to the position; kContracted or one of the refusals, which
  // change nothing. An inner edge between two rim vertices breaks the link condition
  // unless exactly one of its triangles is an ear.
  int Contract(std::int32_t a, std::int32_t b, const float position[3]);
  // The valid triangles into the mesh, then the vertices no triangle uses dropped and
  // the normals recomputed. False when the triangle array cannot be had.
  bool WriteBackToMesh(Mesh& mesh) const;

  // Some edge of v has a triangle on one side only.
  bool OnBoundary(std::int32_t v) const;
  static bool IsValid(const Record& t) { return t[0] >= 0 && t[1] >= 0 && t[2] >= 0; }
  const std::vector<Record>& Triangles() const { return triangles_; }
  const std::vector<std::int32_t>& Incident(std::int32_t v) const { return incident_[static_cast<std::size_t>(v)]; }
  const float* Position(std::int32_t v) const { return positions_ + 3 * static_cast<std::size_t>(v); }
  bool IsLocked(std::int32_t v) const { return lockMask_ && lockMask_[v]; }
  std::int32_t VertexCount() const { return static_cast<std::int32_t>(incident_.size()); }

 private:
  std::vector<Record> triangles_;
  float* positions_ = nullptr;
  const std::uint8_t* lockMask_ = nullptr;
  std::vector<std::vector<std::int32_t>> incident_;
};

}  // namespace quarra
