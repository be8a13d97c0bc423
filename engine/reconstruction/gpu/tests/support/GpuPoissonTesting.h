#pragma once
// Shared by the GPU reconstruction's device tests: the CPU runtime admitted before the
// first device choice, whole device buffers read back to the host, and the vertex
// distance between two meshes.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include "engine/core/mesh/Mesh.h"

#include "engine/imaging/gpu/PlatformSelector.h"
#include "engine/reconstruction/gpu/PoissonReconGPUPimpl.h"

namespace quarra::gpupoisson::testing {

inline bool AdmitCpuRuntime() { return setenv(PlatformSelector::kAdmitCpuVariable, "1", 1) == 0; }

template <typename T>
std::vector<T> Read(PoissonBasedMeshReconGPU::Pimpl& p, const cl::Buffer& buffer) {
  std::vector<T> out(buffer.getInfo<CL_MEM_SIZE>() / sizeof(T));
  if (!out.empty()) p.queue.enqueueReadBuffer(buffer, CL_TRUE, 0, out.size() * sizeof(T), out.data());
  return out;
}

// The largest distance from a vertex of `a` to the nearest vertex of `b`, counted up to
// `cap` (a vertex with none within cap gives cap).
inline double DirectedHausdorff(const Mesh& a, const Mesh& b, double cap) {
  std::map<std::array<long, 3>, std::vector<int>> grid;
  auto cell = [cap](const float* x) {
    return std::array<long, 3>{std::lround(std::floor(x[0] / cap)), std::lround(std::floor(x[1] / cap)),
                               std::lround(std::floor(x[2] / cap))};
  };
  for (int j = 0; j < b.GetVertexCount(); ++j) grid[cell(b.GetVertices() + 3 * j)].push_back(j);
  double worst = 0;
  for (int i = 0; i < a.GetVertexCount(); ++i) {
    const float* x = a.GetVertices() + 3 * i;
    const auto c = cell(x);
    double best = cap * cap;
    for (long dx = -1; dx <= 1; ++dx)
      for (long dy = -1; dy <= 1; ++dy)
        for (long dz = -1; dz <= 1; ++dz) {
          const auto it = grid.find({c[0] + dx, c[1] + dy, c[2] + dz});
          if (it == grid.end()) continue;
          for (int j : it->second) {
            const float* y = b.GetVertices() + 3 * j;
            const double d = (x[0] - y[0]) * (x[0] - y[0]) + (x[1] - y[1]) * (x[1] - y[1]) + (x[2] - y[2]) * (x[2] - y[2]);
            best = std::min(best, d);
          }
        }
    worst = std::max(worst, std::sqrt(best));
  }
  return worst;
}

inline double Hausdorff(const Mesh& a, const Mesh& b, double cap) {
  return std::max(DirectedHausdorff(a, b, cap), DirectedHausdorff(b, a, cap));
}

}  // namespace quarra::gpupoisson::testing
