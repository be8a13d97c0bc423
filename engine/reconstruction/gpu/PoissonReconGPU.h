#pragma once
// Screened Poisson reconstruction of the meshing input on an OpenCL device. One object
// serves one reconstruction; anything but 1 from Run sends the caller to the CPU
// reconstruction of the same points.
#include <cstdint>
#include <memory>

namespace quarra {

struct MeshingPoints;
class Mesh;

class PoissonBasedMeshReconGPU {
 public:
  struct Pimpl;

  // 1 on success, 0 after a logged error, -1 when the device has too little memory.
  std::int32_t Run(const MeshingPoints& points, float leafSize, Mesh& mesh);

  // The implementation, for the stage tests.
  Pimpl& Implementation() { return *pimpl_; }

 private:
  friend std::shared_ptr<PoissonBasedMeshReconGPU> CreatePoissonGPU();
  std::shared_ptr<Pimpl> pimpl_;
};

std::shared_ptr<PoissonBasedMeshReconGPU> CreatePoissonGPU();

}  // namespace quarra
