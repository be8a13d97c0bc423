// Same-depth neighbour lists, cell coordinates and centres of the final node array.
#include "engine/reconstruction/gpu/PoissonReconGPUPimpl.h"
#include "engine/reconstruction/tables/ReconstructionTables.h"

namespace quarra {

namespace {
constexpr int kOctree = 0;
}

void PoissonBasedMeshReconGPU::Pimpl::computeNodeNeighbors() {
  const std::size_t listed = tolNodeNum - depth2NodeNum[maxDepth];
  NodeArray& a = nodeArray;
  // No list at all with a single depth: the device refuses the empty buffer.
  a.buf_neighbor = NewBuffer(listed * 27 * 4);
  FillBuffer<cl_int>(a.buf_neighbor, -1, listed * 27);
  FillBuffer<cl_int>(a.buf_neighbor, 0, 1, 13);  // the root is its own centre
  const cl_int lutSize = static_cast<cl_int>(poisson::tables::lutParent().size());
  const LookupTables& t = lookupTables;
  for (int d = 1; d < maxDepth; ++d) {
    Launch(MakeKernel(kOctree, "computeNodeNeighbors", a.buf_neighbor, a.buf_parent, a.buf_children, a.buf_key,
                      buf_depth2Offset, t.lutParent, t.lutChild, t.buf_LUTNBR1stRingIndex, cl::Local(lutSize * 4),
                      cl::Local(lutSize * 4), cl::Local(27 * 4), lutSize, depth2NodeNum[d], cl_int(d)),
           depth2NodeNum[d]);
  }
}

void PoissonBasedMeshReconGPU::Pimpl::computeNodeKeyXYZ() {
  nodeArray.buf_keyXYZ = NewBuffer(std::size_t(tolNodeNum) * 12);
  Launch(MakeKernel(kOctree, "computeNodeKeyXYZ", nodeArray.buf_keyXYZ, nodeArray.buf_key, nodeArray.buf_depth,
                    tolNodeNum),
         tolNodeNum);
}

void PoissonBasedMeshReconGPU::Pimpl::computeNodeRealCenter() {
  nodeArray.buf_realCenter = NewBuffer(std::size_t(tolNodeNum) * 12);
  Launch(MakeKernel(kOctree, "computeNodeRealCenter", nodeArray.buf_realCenter, nodeArray.buf_keyXYZ,
                    nodeArray.buf_depth, buf_depth2RealWidth, buf_boundary, maxDepth, tolNodeNum),
         tolNodeNum);
}

}  // namespace quarra
