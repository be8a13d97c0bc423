// The coarse-to-fine solve of the GPU reconstruction.
#include "engine/reconstruction/gpu/PoissonReconGPUPimpl.h"
#include "engine/reconstruction/gpu/SolveRules.h"

namespace quarra {

namespace {
constexpr int kPoisson = 1;
}

void PoissonBasedMeshReconGPU::Pimpl::computeRootNodeKaiValue() {
  const NodeArray& a = nodeArray;
  const LookupTables& t = lookupTables;
  const float invWidth = static_cast<float>(1.0 / static_cast<double>(depth2RealWidth[0]));
  cl::Kernel kernel = MakeKernel(kPoisson, "computeRootNodeKaiValue", buf_b, buf_kai, buf_weightedSamples,
                                 a.buf_realCenter, a.buf_pnum, t.buf_LUTff, t.buf_LUTdfdf, t.buf_LUTBSPValue,
                                 screenWeight, gpupoisson::InverseBSplineStep(), invWidth);
  Launch(kernel, 1);
}

}  // namespace quarra
