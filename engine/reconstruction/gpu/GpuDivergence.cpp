// Mean sample positions per node, the smoothed normal field and the solver's right-hand side.
#include <utility>

#include "engine/reconstruction/gpu/PoissonReconGPUPimpl.h"
#include "engine/reconstruction/tables/ReconstructionTables.h"

namespace quarra {

namespace {
constexpr int kPoisson = 1;
}

// Fills the finest level from the samples, then each coarser level from its children. Needs the
// node array's sample ranges, counts and child links.
void PoissonBasedMeshReconGPU::Pimpl::computeWeightedSamples() {
  const NodeArray& a = nodeArray;
  buf_weightedSamples = NewBuffer(std::size_t(tolNodeNum) * 12);
  Launch(MakeKernel(kPoisson, "computeMaxDepthWeightedSamples", buf_weightedSamples, buf_samples, a.buf_pidx,
                    a.buf_pnum, depth2Offset[maxDepth], depth2NodeNum[maxDepth]),
         depth2NodeNum[maxDepth]);
  // The order must be from fine to coarse, as a level reads what the level below has just written:
  // with maxDepth 3 the loop runs 2, 1, 0.
  for (int d = maxDepth - 1; d >= 0; --d)
    Launch(MakeKernel(kPoisson, "computeNonMaxDepthWeightedSamples", buf_weightedSamples, a.buf_children, cl_int(d),
                      depth2Offset[d], depth2NodeNum[d]),
           depth2NodeNum[d]);
  // Comes last and covers all depths at once, so that parents are combined from values that are
  // not yet finalized.
  Launch(MakeKernel(kPoisson, "finalizeWeightedSamples", buf_weightedSamples, a.buf_pnum, tolNodeNum), tolNodeNum);
}

// Builds a vector per node from the samples, carries it up to the root, smooths it and derives one
// right-hand side value per node. The neighbour lists and sampleNeighbours must be ready.
void PoissonBasedMeshReconGPU::Pimpl::computeDivergence() {
  const NodeArray& a = nodeArray;
  const LookupTables& t = lookupTables;
  const std::size_t n = tolNodeNum;
  cl::Buffer v = NewBuffer(n * 12), other = NewBuffer(n * 12);
  // The fill counts floats, not bytes: n * 3 floats are the n * 12 bytes allocated. The partner
  // buffer needs no fill here, as its first use is as the output of pass 0.
  FillBuffer<cl_float>(v, 0.0f, n * 3);
  const cl_int lutSize = static_cast<cl_int>(poisson::tables::lutParent().size());
  // One size object serves two kernel arguments; OpenCL gives each local argument its own memory,
  // so the two tables do not overlap.
  const auto lut = cl::Local(std::size_t(lutSize) * 4);
  Launch(MakeKernel(kPoisson, "computeMaxDepthNodeVector", v, sampleNeighbours.buf_idNBR,
                    sampleNeighbours.buf_weightNBR, buf_samples, a.buf_neighbor, a.buf_pidx, a.buf_pnum, a.buf_parent,
                    a.buf_children, a.buf_key, t.lutParent, t.lutChild, t.buf_LUTNBR1stRingIndex, lut, lut,
                    cl::Local(27 * 4), lutSize, depth2Offset[maxDepth], depth2NodeNum[maxDepth]),
         depth2NodeNum[maxDepth]);
  for (int d = maxDepth - 1; d >= 0; --d)
    Launch(MakeKernel(kPoisson, "computeNonMaxDepthNodeVector", v, a.buf_children, cl_int(d), depth2Offset[d],
                      depth2NodeNum[d]),
           depth2NodeNum[d]);
  // x, y, z twice; each pass writes the other buffer, so the sixth leaves the result in v's partner,
  // which then takes v's place.
  for (int pass = 0; pass < 6; ++pass) {
    // pass % 3 picks the axis: passes 0 and 3 take x, 1 and 4 take y, 2 and 5 take z.
    Launch(MakeKernel(kPoisson, "smoothNodeVector1D", other, v, a.buf_depth, a.buf_neighbor, a.buf_parent,
                      a.buf_children, a.buf_key, t.lutParent, t.lutChild, t.buf_LUTNBR1stRingIndex, lut, lut,
                      cl::Local(27 * 4), lutSize, cl_int(pass % 3), maxDepth, tolNodeNum),
           n);
    // After the swap v names the buffer just written, so the next pass, and after the loop
    // computeDivVectorB, reads the newest field.
    std::swap(v, other);
  }
  buf_b = NewBuffer(n * 4);
  // Six entries for each depth from 0 to maxDepth: maxDepth 8 gives 54 entries, or 216 bytes of
  // local memory.
  const cl_int integralSize = 6 * (maxDepth + 1);
  const cl_int coordsSize = static_cast<cl_int>(poisson::tables::lutNBR1stRingCoords().size());
  Launch(MakeKernel(kPoisson, "computeDivVectorB", buf_b, v, a.buf_depth, a.buf_neighbor, a.buf_parent,
                    a.buf_children, a.buf_key, t.buf_LUTBSPIntegral, t.lutParent, t.lutChild,
                    t.buf_LUTNBR1stRingIndex, t.lutNBR1stRingCoords, cl::Local(std::size_t(integralSize) * 4), lut,
                    lut, cl::Local(27 * 4), cl::Local(std::size_t(coordsSize) * 4), lutSize, integralSize,
                    coordsSize, maxDepth, tolNodeNum),
         n);
}

}  // namespace quarra
