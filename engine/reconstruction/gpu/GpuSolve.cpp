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

void PoissonBasedMeshReconGPU::Pimpl::upsampleCoarserAccumulationVector(int depth, cl::Buffer& accumulation) {
  const NodeArray& a = nodeArray;
  const LookupTables& t = lookupTables;
  cl::Buffer next = NewBuffer(std::size_t(depth2NodeNum[depth]) * 4);
  Launch(MakeKernel(kPoisson, "upsampleCoarserAccumulationVector", accumulation, next, buf_kai, a.buf_key,
                    a.buf_parent, a.buf_neighbor, t.buf_LUTDownsampleParentNBRID, t.buf_LUTDownsampleParentNBRCoef,
                    cl::Local(64 * 4), cl::Local(8 * 4), depth2Offset[depth - 1], depth2Offset[depth],
                    depth2NodeNum[depth]),
         depth2NodeNum[depth]);
  accumulation = next;
}

}  // namespace quarra
