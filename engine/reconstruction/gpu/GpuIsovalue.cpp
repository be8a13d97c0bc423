// The iso-value: the mean of the implicit function over (a subset of) the samples.
#include "engine/reconstruction/gpu/DeviceAlgorithms.h"
#include "engine/reconstruction/gpu/PoissonReconGPUPimpl.h"
#include "engine/reconstruction/gpu/SolveRules.h"
#include "engine/reconstruction/tables/ReconstructionTables.h"

namespace quarra {

namespace {
constexpr int kPoisson = 1;
}  // namespace

// Evaluates the function at the chosen samples on the device, then averages there. buf_kai and the
// node centres must be filled first.
void PoissonBasedMeshReconGPU::Pimpl::estimateIsovalue() {
  const gpupoisson::IsovalueSampling sampling = gpupoisson::ChooseIsovalueSampling(nbSamples);
  // This one count sizes the buffer, the launch and the mean, so they cannot disagree. It must be
  // at least 1, since the mean divides by it.
  const std::size_t m = sampling.count;
  cl::Buffer values = NewBuffer(m * 4);
  const cl_int bspSize = static_cast<cl_int>(poisson::tables::buf_LUTBSPValue().size());
  // Bytes for one 4-byte value per depth, root included: maxDepth 8 gives 36.
  const std::size_t perDepth = std::size_t(maxDepth + 1) * 4;
  Launch(MakeKernel(kPoisson, "computeIsovalue", values, buf_samples, buf_kai, nodeArray.buf_realCenter,
                    nodeArray.buf_children, buf_depth2RealWidth, lookupTables.buf_LUTBSPValue, cl::Local(perDepth),
                    cl::Local(perDepth), cl::Local(std::size_t(bspSize) * 4), bspSize, gpupoisson::kMaxBSPCoord,
                    gpupoisson::InverseBSplineStep(), maxDepth, sampling.interval, sampling.count),
         m);
  // Divides by the samples evaluated, not by nbSamples, which may be larger.
  isovalue = gpupoisson::SumFloat(algorithmQueue, values, m) / static_cast<float>(m);
}

}  // namespace quarra
