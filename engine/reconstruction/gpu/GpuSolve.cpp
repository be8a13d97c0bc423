// The coarse-to-fine solve of the GPU reconstruction.
#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/core/util/Log.h"
#include "engine/reconstruction/gpu/BlockSolver.h"
#include "engine/reconstruction/gpu/DeviceAlgorithms.h"
#include "engine/reconstruction/gpu/PoissonReconGPUPimpl.h"
#include "engine/reconstruction/gpu/SolveRules.h"
#include "engine/reconstruction/tables/ReconstructionTables.h"

namespace quarra {

namespace {
// Solves for one coefficient per octree node, kept in buf_kai under global node indices, from the
// root down to maxDepth. Each depth is cut into blocks along the longest axis. A block's nodes are
// listed, the contribution of coarser depths is worked into the right-hand side buf_b, and a
// sparse system is assembled and solved by conjugate gradients. The accumulation vector carries
// the coarser solution downwards and is always one depth behind the depth being solved. Within a
// block the order is fixed, since the screened-term step produces data that both the right-hand
// side and the matrix need.
constexpr int kPoisson = 1;
}

// Needs maxDepth of at least 1, as depth 1 is solved unconditionally.
void PoissonBasedMeshReconGPU::Pimpl::solvePoisson() {
  solveStats.assign(std::size_t(maxDepth + 1), DepthSolveStats{});
  buf_kai = NewBuffer(std::size_t(tolNodeNum) * 4);
  FillBuffer<cl_float>(buf_kai, 0.0f, tolNodeNum);
  computeRootNodeKaiValue();
  // The accumulation for depth 1 covers depth 0, which is just the root. Its value is at index 0
  // of buf_kai, so the whole buffer can stand in for a vector of one element.
  solvePoissonForOneDepthNodesInBlocks(1, buf_kai);
  cl::Buffer accumulation = NewBuffer(4);
  // Takes the root's value alone, as a separate buffer that upsampling can replace without
  // touching buf_kai.
  CopyBuffer(buf_kai, accumulation, 4);
  for (int d = 2; d <= maxDepth; ++d) {
    // For d = 2 this turns the root's vector into one for depth 1, adding in the depth 1 solution
    // just computed. It therefore has to run after depth d - 1 is solved and before depth d
    // starts.
    upsampleCoarserAccumulationVector(d - 1, accumulation);
    solvePoissonForOneDepthNodesInBlocks(d, accumulation);
  }
}

void PoissonBasedMeshReconGPU::Pimpl::solvePoissonForOneDepthNodesInBlocks(int depth, const cl::Buffer& accumulation) {
  const std::size_t n = depth2NodeNum[depth];
  const int axis = longestAxis;
  std::vector<std::uint32_t> slices;
  // The slice histogram costs a kernel and a readback, so it is made only when the depth exceeds
  // the limit for one block. Otherwise the partition gets an empty list.
  if (n > blockNodeLimit) slices = computeSlice2NodeNum(depth);
  const auto blocks = gpupoisson::PartitionBlocks(n, slices, boundary[2 * axis], boundary[2 * axis + 1],
                                                  depth2RealWidth[depth], leafSize, blockNodeLimit);
  // Lives as long as the depth, not the block: buf_b is changed in place, and a node met again in
  // a later block must not have the coarser contribution applied twice.
  cl::Buffer isUpdated = NewBuffer(n * 4);
  FillBuffer<cl_int>(isUpdated, 0, n);
  // Shared by the blocks of this depth so that its per-node buffers are allocated once.
  BlockNodes block;
  for (const gpupoisson::BlockRange& range : blocks) {
    const std::uint32_t rows = computeBlockNodes(depth, range.left, range.right, block);
    if (rows == 0) continue;
    BlockMatrix matrix;
    // Comes first because it also fills the three aux buffers that the right-hand side update
    // reads.
    computeNode2ScreenedTerm(depth, block, rows, matrix);
    updateDivergenceVectorBInBlocks(depth, block, rows, matrix, isUpdated, accumulation);
    // The aux buffers have served their purpose, and freeing them here leaves room for the matrix,
    // whose size is not known until its entries are counted.
    matrix.buf_auxUpdateDivScreenedTerm = cl::Buffer();
    matrix.buf_auxUpdateDivWeightedSample = cl::Buffer();
    matrix.buf_auxUpdateDiv1RngNBRNum = cl::Buffer();
    assembleBlockMatrix(depth, block, rows, matrix);
    matrix.buf_node2ScreenedTerm = cl::Buffer();
    // Has to follow updateDivergenceVectorBInBlocks, since it copies the adjusted values out of
    // buf_b.
    const cl::Buffer bBlock = setBlockBValues(block, rows);
    // A failed solve, or one that leaves a non-finite value, would damage the function
    // while reporting success: it ends the run instead, and the CPU reconstruction runs.
    gpupoisson::BlockSolution solution;
    try {
      if (solveFault == SolveFault::Throw) throw std::runtime_error("injected solver fault");
      solution = gpupoisson::SolveBlockConjugateGradient(queue, matrix.buf_node2NBRAddress, matrix.buf_node2NBRCol,
                                                         matrix.buf_matValueL, rows, matrix.nnz, bBlock);
    } catch (const std::exception& error) {
      QLOG_ERROR("solve excpetion: {}", error.what());
      // Whatever the solver reported is logged above, and callers get one kind of error that names
      // the depth.
      throw std::runtime_error("solve of depth " + std::to_string(depth) + " failed");
    }
    if (solveFault == SolveFault::NotFinite) FillBuffer<cl_float>(solution.x, NAN, 1);
    // One sum checks the whole vector with a single value read back: a NaN or an infinity in any
    // row carries through the addition, and opposite infinities give NaN. A sum of finite values
    // that overflows is rejected too.
    if (!std::isfinite(gpupoisson::SumFloat(algorithmQueue, solution.x, rows))) {
      QLOG_ERROR("solve excpetion: non-finite solution at depth {}", depth);
      throw std::runtime_error("solve of depth " + std::to_string(depth) + " is not finite");
    }
    copyBlockKaiValues(solution.x, block, rows);
    // Counted only after the solution has been accepted and copied, so blocks that were skipped or
    // failed do not appear in the statistics.
    DepthSolveStats& stats = solveStats[static_cast<std::size_t>(depth)];
    ++stats.blocks;
    stats.rows += rows;
    stats.nnz += matrix.nnz;
    stats.iterations += solution.iterations;
  }
}

void PoissonBasedMeshReconGPU::Pimpl::computeRootNodeKaiValue() {
  const NodeArray& a = nodeArray;
  const LookupTables& t = lookupTables;
  // Divides in double and rounds once to the float that the kernel takes.
  const float invWidth = static_cast<float>(1.0 / static_cast<double>(depth2RealWidth[0]));
  cl::Kernel kernel = MakeKernel(kPoisson, "computeRootNodeKaiValue", buf_b, buf_kai, buf_weightedSamples,
                                 a.buf_realCenter, a.buf_pnum, t.buf_LUTff, t.buf_LUTdfdf, t.buf_LUTBSPValue,
                                 screenWeight, gpupoisson::InverseBSplineStep(), invWidth);
  // There is a single root, so one work item is enough. It writes the entry of buf_kai that the
  // coarser depths hand down.
  Launch(kernel, 1);
}

// Here depth is the depth being filled, which the caller passes as d - 1. On entry accumulation
// has one value per node of depth - 1, on return one per node of depth.
void PoissonBasedMeshReconGPU::Pimpl::upsampleCoarserAccumulationVector(int depth, cl::Buffer& accumulation) {
  const NodeArray& a = nodeArray;
  const LookupTables& t = lookupTables;
  // The input and output belong to different depths and differ in length, and many nodes read the
  // same parents, so the result needs its own buffer.
  cl::Buffer next = NewBuffer(std::size_t(depth2NodeNum[depth]) * 4);
  Launch(MakeKernel(kPoisson, "upsampleCoarserAccumulationVector", accumulation, next, buf_kai, a.buf_key,
                    a.buf_parent, a.buf_neighbor, t.buf_LUTDownsampleParentNBRID, t.buf_LUTDownsampleParentNBRCoef,
                    cl::Local(64 * 4), cl::Local(8 * 4), depth2Offset[depth - 1], depth2Offset[depth],
                    depth2NodeNum[depth]),
         depth2NodeNum[depth]);
  // Replaces the caller's handle, and the coarser vector is released once nothing else refers to
  // it.
  accumulation = next;
}

std::vector<std::uint32_t> PoissonBasedMeshReconGPU::Pimpl::computeSlice2NodeNum(int depth) {
  // A depth has 2^depth cells along an axis, so depth 5 gives 32 slices.
  const std::size_t slices = std::size_t(1) << depth;
  cl::Buffer counts = NewBuffer(slices * 4);
  FillBuffer<cl_uint>(counts, 0, slices);
  Launch(MakeKernel(kPoisson, "computeSlice2NodeNum", counts, nodeArray.buf_keyXYZ, cl::Local(slices * 4),
                    longestAxis, cl_int(slices), depth2Offset[depth], depth2NodeNum[depth]),
         depth2NodeNum[depth]);
  std::vector<std::uint32_t> host(slices);
  BeforeEnqueue("clEnqueueReadBuffer");
  // The blocking read ensures that host is filled before it is returned.
  queue.enqueueReadBuffer(counts, CL_TRUE, 0, slices * 4, host.data());
  return host;
}

// Builds the two-way mapping between nodes and matrix rows: buf_node2Addr leads from a node of the
// depth to its row, and buf_nodeBlock2NodeID from a row to the global node. Flags and addresses
// are rewritten for every block, so they describe only the latest call.
std::uint32_t PoissonBasedMeshReconGPU::Pimpl::computeBlockNodes(int depth, float left, float right,
                                                                 BlockNodes& block) {
  const std::size_t n = depth2NodeNum[depth];
  // The handle is null only on the first block. The buffers are sized for this depth, so a
  // BlockNodes must not be carried over to another one.
  if (!block.buf_node2Flag()) {
    block.buf_node2Flag = NewBuffer(n * 4);
    block.buf_node2Addr = NewBuffer(n * 4);
  }
  Launch(MakeKernel(kPoisson, "computeNode2BlockFlag", block.buf_node2Flag, nodeArray.buf_realCenter, left, right,
                    longestAxis, depth2Offset[depth], depth2NodeNum[depth]),
         n);
  const std::uint32_t rows = gpupoisson::SumUint(algorithmQueue, block.buf_node2Flag, n);
  // Flags 1, 0, 1, 1 give addresses 0, 1, 1, 2 and three rows. The address of an unflagged node
  // means nothing, so it has to be read together with the flag.
  gpupoisson::ExclusiveScanUint(algorithmQueue, block.buf_node2Flag, block.buf_node2Addr, n);
  block.buf_nodeBlock2NodeID = cl::Buffer();
  // OpenCL does not allow a buffer of zero bytes, so an empty block ends here and the caller skips
  // it.
  if (rows == 0) return 0;
  block.buf_nodeBlock2NodeID = NewBuffer(std::size_t(rows) * 4);
  Launch(MakeKernel(kPoisson, "computeBlockNodes", block.buf_nodeBlock2NodeID, block.buf_node2Flag,
                    block.buf_node2Addr, depth2Offset[depth], depth2NodeNum[depth]),
         n);
  return rows;
}

// Counts the matrix entries of each row. The block flags go in so that neighbours outside the
// block can be left out, as they have no column in this system.
cl::Buffer PoissonBasedMeshReconGPU::Pimpl::computeNode2NBRNumInBlocks(int depth, const BlockNodes& block,
                                                                       std::uint32_t rows) {
  const NodeArray& a = nodeArray;
  const cl_int lutSize = static_cast<cl_int>(poisson::tables::lutParent().size());
  cl::Buffer counts = NewBuffer(std::size_t(rows) * 4);
  Launch(MakeKernel(kPoisson, "computeNode2NBRNumInBlocks", counts, block.buf_nodeBlock2NodeID, block.buf_node2Flag,
                    a.buf_neighbor, a.buf_parent, a.buf_children, a.buf_key, lookupTables.lutParent,
                    lookupTables.lutChild, cl::Local(std::size_t(lutSize) * 4), cl::Local(std::size_t(lutSize) * 4),
                    lutSize, depth2Offset[depth], rows),
         rows);
  return counts;
}

void PoissonBasedMeshReconGPU::Pimpl::computeNode2ScreenedTerm(int depth, const BlockNodes& block,
                                                               std::uint32_t rows, BlockMatrix& matrix) {
  const NodeArray& a = nodeArray;
  const LookupTables& t = lookupTables;
  const std::size_t n = rows;
  // Holds 27 floats per row, one for each node of the surrounding 3 x 3 x 3 neighbourhood.
  matrix.buf_node2ScreenedTerm = NewBuffer(n * 27 * 4);
  matrix.buf_auxUpdateDivScreenedTerm = NewBuffer(n * 27 * 4);
  matrix.buf_auxUpdateDivWeightedSample = NewBuffer(n * 27 * 4);
  matrix.buf_auxUpdateDiv1RngNBRNum = NewBuffer(n * 4);
  const cl_int lutSize = static_cast<cl_int>(poisson::tables::lutParent().size());
  const cl_int bspSize = static_cast<cl_int>(poisson::tables::buf_LUTBSPValue().size());
  const float invWidth = static_cast<float>(1.0 / static_cast<double>(depth2RealWidth[depth]));
  Launch(MakeKernel(kPoisson, "computeNode2ScreenedTerm", matrix.buf_node2ScreenedTerm,
                    matrix.buf_auxUpdateDivScreenedTerm, matrix.buf_auxUpdateDivWeightedSample,
                    matrix.buf_auxUpdateDiv1RngNBRNum, block.buf_nodeBlock2NodeID, buf_weightedSamples,
                    a.buf_realCenter, a.buf_neighbor, a.buf_pnum, a.buf_parent, a.buf_children, a.buf_key, t.lutParent,
                    t.lutChild, t.buf_LUTBSPValue, t.buf_LUTNBR1stRingIndex, cl::Local(std::size_t(lutSize) * 4),
                    cl::Local(std::size_t(lutSize) * 4), cl::Local(std::size_t(bspSize) * 4), cl::Local(27 * 4),
                    cl_int(depth), maxDepth, invWidth, gpupoisson::InverseBSplineStep(), gpupoisson::kMaxBSPCoord,
                    bspSize, lutSize, rows),
         n);
}

// Builds the matrix in compressed row form in two passes: the entries are counted to find where
// each row starts, then columns and values are written. Needs at least one row, because the last
// one is read to get the total.
void PoissonBasedMeshReconGPU::Pimpl::assembleBlockMatrix(int depth, const BlockNodes& block, std::uint32_t rows,
                                                          BlockMatrix& matrix) {
  const NodeArray& a = nodeArray;
  const LookupTables& t = lookupTables;
  const std::size_t n = rows;
  cl::Buffer counts = computeNode2NBRNumInBlocks(depth, block, rows);
  matrix.buf_node2NBRAddress = NewBuffer((n + 1) * 4);
  gpupoisson::ExclusiveScanUint(algorithmQueue, counts, matrix.buf_node2NBRAddress, n);
  // The exclusive scan stops before the last row's own entries. Counts 3, 2, 4 give starts 0, 3,
  // 5, and 5 + 4 makes nnz 9.
  const cl_uint nnz = ReadValue<cl_uint>(matrix.buf_node2NBRAddress, n - 1) + ReadValue<cl_uint>(counts, n - 1);
  matrix.nnz = nnz;
  BeforeEnqueue("clEnqueueWriteBuffer");
  // Closes the row starts with the total, 0, 3, 5, 9 in the same example, so that row i always
  // ends where i + 1 begins. The write blocks because its source is a local variable.
  queue.enqueueWriteBuffer(matrix.buf_node2NBRAddress, CL_TRUE, n * 4, 4, &nnz);
  counts = cl::Buffer();
  matrix.buf_node2NBRCol = NewBuffer(std::size_t(nnz) * 4);
  matrix.buf_matValueL = NewBuffer(std::size_t(nnz) * 4);
  cl::Buffer current = NewBuffer(n * 4);
  FillBuffer<cl_uint>(current, 0, n);
  const cl_int lutSize = static_cast<cl_int>(poisson::tables::lutParent().size());
  const cl_int sharedSize = static_cast<cl_int>(poisson::tables::buf_LUTOneRngNBR2OneRngNBROfTwoRngNBR().size());
  // The number of cells along one axis summed over the depths 0 to maxDepth, 1 + 2 + 4 and so on:
  // for maxDepth 8 it is 511.
  const cl_int sizeLUT1D = (2 << maxDepth) - 1;
  Launch(MakeKernel(kPoisson, "computeNode2NBRColAndMatValue2", matrix.buf_node2NBRCol, matrix.buf_matValueL,
                    matrix.buf_node2ScreenedTerm, matrix.buf_node2NBRAddress, block.buf_nodeBlock2NodeID,
                    block.buf_node2Flag, block.buf_node2Addr, a.buf_neighbor, a.buf_parent, a.buf_children, a.buf_key,
                    a.buf_keyXYZ, t.buf_LUTff, t.buf_LUTdfdf, t.lutParent, t.lutChild,
                    t.buf_LUTOneRngNBR2OneRngNBROfTwoRngNBR, cl::Local(std::size_t(lutSize) * 4),
                    cl::Local(std::size_t(lutSize) * 4), cl::Local(std::size_t(sharedSize) * 4), lutSize, sharedSize,
                    cl_int(depth), depth2Offset[depth], sizeLUT1D, screenWeight, rows, current),
         n);
}

// Changes buf_b itself, at the nodes of this block, using isUpdated to recognise those already
// done. accumulation must belong to depth - 1, whose offset is passed along, so depth has to be at
// least 1.
void PoissonBasedMeshReconGPU::Pimpl::updateDivergenceVectorBInBlocks(int depth, const BlockNodes& block,
                                                                      std::uint32_t rows, const BlockMatrix& matrix,
                                                                      const cl::Buffer& isUpdated,
                                                                      const cl::Buffer& accumulation) {
  const NodeArray& a = nodeArray;
  const LookupTables& t = lookupTables;
  const cl_int lutSize = static_cast<cl_int>(poisson::tables::lutParent().size());
  const cl_int bspSize = static_cast<cl_int>(poisson::tables::buf_LUTBSPValue().size());
  const cl_int sizeLUT1D = (2 << maxDepth) - 1;
  Launch(MakeKernel(kPoisson, "updateDivergenceVectorBInBlocks", buf_b, matrix.buf_auxUpdateDivScreenedTerm,
                    matrix.buf_auxUpdateDivWeightedSample, matrix.buf_auxUpdateDiv1RngNBRNum,
                    block.buf_nodeBlock2NodeID, isUpdated, accumulation, buf_depth2RealWidth, buf_weightedSamples,
                    a.buf_keyXYZ, a.buf_realCenter, a.buf_neighbor, a.buf_parent, a.buf_children, a.buf_key,
                    t.buf_LUTff, t.buf_LUTdfdf, t.lutParent, t.lutChild, t.buf_LUTBSPValue, t.buf_lutNBR2ndRingIndex,
                    cl::Local(std::size_t(lutSize) * 4), cl::Local(std::size_t(lutSize) * 4),
                    cl::Local(std::size_t(bspSize) * 4), cl::Local(98 * 4), gpupoisson::kMaxBSPCoord,
                    gpupoisson::InverseBSplineStep(), screenWeight, sizeLUT1D, bspSize, lutSize, cl_int(depth),
                    depth2Offset[depth], depth2Offset[depth - 1], rows),
         rows);
}

// Gathers the right-hand side into row order, matching the columns of the block matrix.
cl::Buffer PoissonBasedMeshReconGPU::Pimpl::setBlockBValues(const BlockNodes& block, std::uint32_t rows) {
  cl::Buffer bBlock = NewBuffer(std::size_t(rows) * 4);
  Launch(MakeKernel(kPoisson, "setBlockBValues", bBlock, buf_b, block.buf_nodeBlock2NodeID, rows), rows);
  return bBlock;
}

// The reverse of setBlockBValues: row values go back to their global nodes in buf_kai, where the
// next upsampling and the surface stage read them.
void PoissonBasedMeshReconGPU::Pimpl::copyBlockKaiValues(const cl::Buffer& solution, const BlockNodes& block,
                                                         std::uint32_t rows) {
  Launch(MakeKernel(kPoisson, "copyBlockKaiValues", solution, buf_kai, block.buf_nodeBlock2NodeID, rows), rows);
}

}  // namespace quarra
