#pragma once
// Quadric-error simplification of a structure before it is textured: parallel passes
// that collapse interior edges whose error stays below the bound, until a pass
// collapses nothing; locked vertices never take part. The passes, the triangle table,
// the quadrics and the collapse cost are finishing's edge-collapse services.
#include <cstdint>
#include <vector>

#include "engine/core/mesh/Mesh.h"

namespace quarra {

class MeshSimplificationQEM {
 public:
  static constexpr std::int32_t kCandidateLimit = 100000;

  // Thread count from the OpenMP run time.
  MeshSimplificationQEM();
  // For tests and benchmarks: a fixed thread count (at least 1).
  void SetThreadCount(std::uint32_t threads) { threads_ = threads > 0 ? threads : 1; }
  std::uint32_t ThreadCount() const { return threads_; }
  void SetCandidateLimit(std::int32_t limit) { candidateLimit_ = limit; }

  // Simplifies positions and faces in place; `locked` holds one byte per vertex
  // (non-zero: kept where it is) or is empty. A collapse must cost less than
  // errorBound². The faces are rebuilt and the normals recomputed at the end, also
  // after a stop request. False when the rebuild fails, or (mesh untouched) when
  // `locked` is neither empty nor one byte per vertex.
  bool Simplify(Mesh& mesh, float errorBound, const std::vector<std::uint8_t>& locked);

 private:
  std::uint32_t threads_;
  std::int32_t candidateLimit_ = kCandidateLimit;
};

}  // namespace quarra
