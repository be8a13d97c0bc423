// The octree stage of the GPU reconstruction: node arrays built one depth at a time
// from the finest up, then joined into one array with global node indices.
#include <stdexcept>
#include <string>

#include "engine/reconstruction/gpu/DeviceAlgorithms.h"
#include "engine/reconstruction/gpu/PoissonReconGPUPimpl.h"

namespace quarra {

namespace {
// Builds the node records of the octree from the samples' keys, going from maxDepth up to the
// root, because a coarser depth is derived from the record of the depth below it. At each depth a
// list of distinct nodes is gathered first and then spread into full groups of eight siblings.
// finalizeNodeArray joins the records with the root first and drops them as it goes.
// extractFinestLevels later copies the two deepest ranges out of the joined array, so they outlive
// buffers that the surface stage releases. The counts in depth2NodeNum tie the steps together and
// are valid only for depths already built.
constexpr cl_ulong kInvalidNodeKey = 0xFFFFFFFFFull;
constexpr int kOctree = 0;
}  // namespace

// The distinct nodes of the depth being built.
struct PoissonBasedMeshReconGPU::Pimpl::UniqueNodes {
  // Only the first count entries are meaningful: key can be a larger buffer that was compacted in
  // place. children stays empty at maxDepth, where nodes have none.
  cl::Buffer key, pidx, pnum, children;
  std::size_t count = 0;
};

// Reads the flag back to the host, so a lookup that failed on the device becomes an exception
// here, before the incomplete arrays are used.
void PoissonBasedMeshReconGPU::Pimpl::CheckFound(const cl::Buffer& flag, int depth) {
  if (ReadValue<cl_int>(flag, 0) != 0)
    throw std::runtime_error("octree node missing from the neighbour set at depth " + std::to_string(depth));
}

// Distinct sorted keys of the first n values of `keys`, without the outside marker.
std::size_t PoissonBasedMeshReconGPU::Pimpl::DistinctNodeKeys(cl::Buffer& keys, std::size_t n) {
  // The sort brings equal keys together for the compaction that follows, and puts the marker
  // behind the real keys.
  sortKeys(keys, n, 33);
  std::size_t t = gpupoisson::UniqueUlong(algorithmQueue, keys, n);
  // After compaction the marker can occur once at most, in the last place, so one comparison
  // removes it. The test of t keeps an empty result from reading index -1.
  if (t > 0 && ReadValue<cl_ulong>(keys, t - 1) == kInvalidNodeKey) --t;
  return t;
}

void PoissonBasedMeshReconGPU::Pimpl::buildMaxDepthUniqueNodes(UniqueNodes& unique) {
  const std::size_t n = nbSamples;
  cl::Buffer mark = NewBuffer(n * 4), markAddress = NewBuffer(n * 4);
  Launch(MakeKernel(kOctree, "markUniqueSampleKeys", buf_sampleKeys, mark, nbSamples), n);
  // The marks do not count the first run of equal keys, hence the 1: with three distinct keys they
  // sum to 2 and the count is 3.
  unique.count = 1 + gpupoisson::SumUint(algorithmQueue, mark, n);
  gpupoisson::InclusiveScanUint(algorithmQueue, mark, markAddress, n);
  const cl_uint nbUnique = static_cast<cl_uint>(unique.count);
  unique.key = NewBuffer(unique.count * 8);
  unique.pidx = NewBuffer(unique.count * 4);
  unique.pnum = NewBuffer(unique.count * 4);
  Launch(MakeKernel(kOctree, "buildMaxDepthUniqueNodeArrayKeyPidx", buf_sampleKeys, mark, markAddress, unique.key,
                    unique.pidx, nbSamples),
         n);
  Launch(MakeKernel(kOctree, "buildMaxDepthUniqueNodeArrayPnum", unique.pnum, unique.pidx, nbSamples, nbUnique),
         unique.count);
  mark = cl::Buffer();
  markAddress = cl::Buffer();
  // The sample keys are used up here, so a second build needs them computed again. Dropping a
  // handle while kernels are queued is allowed: OpenCL keeps the memory until the commands using
  // it have finished.
  buf_sampleKeys = cl::Buffer();

  // Every sample's eight nearest finest nodes join the tree.
  cl::Buffer keyNBR = NewBuffer(n * 8 * 8);
  sampleNeighbours.buf_idNBR = NewBuffer(n * 8 * 4);
  sampleNeighbours.buf_weightNBR = NewBuffer(n * 8 * 4);
  Launch(MakeKernel(kOctree, "computeSample8NBR", buf_samples, buf_boundary, buf_depth2RealWidth,
                    sampleNeighbours.buf_idNBR, sampleNeighbours.buf_weightNBR, keyNBR, maxDepth, nbSamples),
         n);
  // This reorders keyNBR in place. From here on a position in it is a node of the tree, no longer
  // one of a sample's eight entries.
  const std::size_t t = DistinctNodeKeys(keyNBR, n * 8);
  cl::Buffer pidx = NewBuffer(t * 4), pnum = NewBuffer(t * 4), flag = NewBuffer(4);
  // A node that joined only as a neighbour holds no samples and keeps these zeros. The kernel
  // below fills in the nodes that do hold some.
  FillBuffer<cl_uint>(pidx, 0, t);
  FillBuffer<cl_uint>(pnum, 0, t);
  FillBuffer<cl_int>(flag, 0, 1);
  Launch(MakeKernel(kOctree, "finalizeMaxDepthUniqueNodeArray", unique.key, unique.pidx, unique.pnum, keyNBR, pidx,
                    pnum, nbUnique, static_cast<cl_uint>(t), flag),
         unique.count);
  CheckFound(flag, maxDepth);
  // The buffer still has room for 8 * nbSamples keys, which is why count has to travel with it.
  unique.key = keyNBR;
  unique.pidx = pidx;
  unique.pnum = pnum;
  unique.count = t;
}

void PoissonBasedMeshReconGPU::Pimpl::buildNonMaxDepthUniqueNodes(int d, const NodeArray& below,
                                                                  UniqueNodes& unique) {
  // Records below the root are made of whole sibling groups, so the division is exact: 40 nodes at
  // depth d + 1 are 5 groups, and give 5 parent nodes here. The finer depth must already be in
  // depth2NodeNum.
  const std::size_t nb = depth2NodeNum[d + 1] / 8;
  const cl_uint nbGroups = static_cast<cl_uint>(nb);
  cl::Buffer key = NewBuffer(nb * 8), pidx = NewBuffer(nb * 4), pnum = NewBuffer(nb * 4),
             children = NewBuffer(nb * 4);
  Launch(MakeKernel(kOctree, "buildNonMaxDepthUniqueNodeArray", key, pidx, pnum, children, below.buf_key,
                    below.buf_pidx, below.buf_pnum, nbGroups),
         nb);
  // The 27 nodes around every node with children join the tree.
  cl::Buffer augmented = NewBuffer(nb * 27 * 8);
  Launch(MakeKernel(kOctree, "augmentNonMaxDepthUniqueNodeArray", key, augmented, nbGroups, d), nb);
  // Neighbourhoods overlap, so t is usually far below nb * 27. Five parents offer 135 keys, many
  // of them repeated or outside.
  const std::size_t t = DistinctNodeKeys(augmented, nb * 27);
  unique.pidx = NewBuffer(t * 4);
  unique.pnum = NewBuffer(t * 4);
  unique.children = NewBuffer(t * 4);
  cl::Buffer flag = NewBuffer(4);
  FillBuffer<cl_uint>(unique.pidx, 0, t);
  FillBuffer<cl_uint>(unique.pnum, 0, t);
  // -1 means no children. It remains on the nodes added only as neighbours, while nodes found in
  // key receive their child index.
  FillBuffer<cl_int>(unique.children, -1, t);
  FillBuffer<cl_int>(flag, 0, 1);
  Launch(MakeKernel(kOctree, "finalizeNonMaxDepthUniqueNodeArray", key, pidx, pnum, children, augmented,
                    unique.pidx, unique.pnum, unique.children, nbGroups, static_cast<cl_uint>(t), flag),
         nb);
  CheckFound(flag, d);
  unique.key = augmented;
  unique.count = t;
}

void PoissonBasedMeshReconGPU::Pimpl::buildOctree() {
  std::vector<NodeArray> depths(maxDepth + 1);
  // The order cannot be turned round: depth d reads the record and the node count of depth d + 1.
  for (int d = maxDepth; d >= 0; --d) {
    UniqueNodes unique;
    if (d == maxDepth)
      buildMaxDepthUniqueNodes(unique);
    else
      buildNonMaxDepthUniqueNodes(d, depths[d + 1], unique);

    // Each distinct parent brings its eight children; unique node i lands at
    // address[i] + (key & 7) of the depth's record.
    const cl_uint nbUnique = static_cast<cl_uint>(unique.count);
    cl::Buffer nodeNums = NewBuffer(unique.count * 4), parentKeys = NewBuffer(unique.count * 8);
    Launch(MakeKernel(kOctree, "computeNodeNumsAndParentKey", unique.key, nodeNums, parentKeys, nbUnique),
           unique.count);
    // No sort is needed here. The unique keys are sorted, so nodes with the same parent are
    // adjacent and their parent keys are too.
    const std::size_t nbParents = gpupoisson::UniqueUlong(algorithmQueue, parentKeys, unique.count);
    cl::Buffer parents = NewBuffer(nbParents * 8);
    CopyBuffer(parentKeys, parents, nbParents * 8);
    cl::Buffer address = NewBuffer(unique.count * 4);
    // The scan is inclusive, so the first group must contribute 0 to start at slot 0, and each
    // later group adds 8. Keys 8, 10 and 17 have parents 1, 1 and 2: the addresses are 0, 0 and 8,
    // and the slots 0, 2 and 9.
    gpupoisson::InclusiveScanUint(algorithmQueue, nodeNums, address, unique.count);
    nodeNums = cl::Buffer();
    parentKeys = cl::Buffer();

    // Siblings without samples get a slot as well: 12 unique nodes under 3 parents make a record
    // of 24. The root has no siblings and stands alone.
    const std::size_t count = d > 0 ? 8 * nbParents : 1;
    depth2NodeNum[d] = static_cast<std::uint32_t>(count);
    NodeArray& record = depths[d];
    record.buf_key = NewBuffer(count * 8);
    for (cl::Buffer* b : {&record.buf_pidx, &record.buf_pnum, &record.buf_didx, &record.buf_dnum, &record.buf_parent,
                          &record.buf_children})
      *b = NewBuffer(count * 4);
    if (d > 0) {
      Launch(MakeKernel(kOctree, "initializeNodeArray", record.buf_key, record.buf_pidx, record.buf_pnum,
                        record.buf_didx, record.buf_dnum, record.buf_parent, record.buf_children, parents,
                        static_cast<cl_uint>(nbParents), cl_int(d == maxDepth)),
             count);
    } else {
      // The root has no parent group to be initialised from, so its single entry is written
      // directly, with key 0 and -1 for the missing links.
      FillBuffer<cl_ulong>(record.buf_key, 0, 1);
      for (cl::Buffer* b : {&record.buf_pidx, &record.buf_pnum, &record.buf_didx, &record.buf_dnum})
        FillBuffer<cl_uint>(*b, 0, 1);
      FillBuffer<cl_int>(record.buf_parent, -1, 1);
      FillBuffer<cl_int>(record.buf_children, -1, 1);
    }
    if (d == maxDepth) {
      Launch(MakeKernel(kOctree, "setUniqueNodesInNodeArrayForMaxDepth", record.buf_pidx, record.buf_pnum, address,
                        unique.key, unique.pidx, unique.pnum, nbUnique),
             unique.count);
    } else {
      // The finer record is still needed at this point, because its parent links and its didx and
      // dnum ranges go into the kernel. That is why records are kept until finalizeNodeArray.
      NodeArray& below = depths[d + 1];
      Launch(MakeKernel(kOctree, "setUniqueNodesInNodeArrayForNonMaxDepth", record.buf_pidx, record.buf_pnum,
                        record.buf_didx, record.buf_dnum, record.buf_children, address, unique.key, unique.pidx,
                        unique.pnum, unique.children, below.buf_parent, below.buf_didx, below.buf_dnum, nbUnique),
             unique.count);
    }
  }
  finalizeNodeArray(depths);
}

void PoissonBasedMeshReconGPU::Pimpl::finalizeNodeArray(std::vector<NodeArray>& depths) {
  depth2Offset.assign(maxDepth + 1, 0);
  // The root takes index 0, so depth 1 starts at 1. With 1, 8 and 24 nodes at depths 0 to 2, the
  // offsets are 0, 1 and 9 and the total is 33. The sum is 64-bit so that it cannot wrap before
  // the limit is tested.
  std::uint64_t total = 1;
  for (int d = 1; d <= maxDepth; ++d) {
    depth2Offset[d] = static_cast<std::uint32_t>(total);
    total += depth2NodeNum[d];
  }
  // Links are stored as signed 32-bit values with -1 for none, so an index has to fit in 31 bits.
  if (total > 0x7FFFFFFFu) throw std::runtime_error("octree has " + std::to_string(total) + " nodes");
  tolNodeNum = static_cast<std::uint32_t>(total);
  buf_depth2Offset = cl::Buffer(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, depth2Offset.size() * 4,
                                depth2Offset.data());
  NodeArray& a = nodeArray;
  a.buf_key = NewBuffer(total * 8);
  for (cl::Buffer* b : {&a.buf_pidx, &a.buf_pnum, &a.buf_didx, &a.buf_dnum, &a.buf_parent, &a.buf_children,
                        &a.buf_depth})
    *b = NewBuffer(total * 4);
  for (int d = 0; d <= maxDepth; ++d) {
    NodeArray& r = depths[d];
    Launch(MakeKernel(kOctree, "finalizeNodeArray", a.buf_key, a.buf_pidx, a.buf_pnum, a.buf_didx, a.buf_dnum,
                      a.buf_parent, a.buf_children, a.buf_depth, r.buf_key, r.buf_pidx, r.buf_pnum, r.buf_didx,
                      r.buf_dnum, r.buf_parent, r.buf_children, buf_depth2Offset, depth2NodeNum[d], cl_int(d),
                      maxDepth),
           depth2NodeNum[d]);
    // Releasing each record once its copy is queued keeps the joined array and the full set of
    // records from being held together to the end.
    r = NodeArray();
  }
}

// Needs maxDepth of at least 1 and the neighbours and centres of nodeArray already computed. The
// links inside the copies remain global indices, so a reader has to subtract the depth's offset,
// which trimAndColorMesh passes to its kernel.
void PoissonBasedMeshReconGPU::Pimpl::extractFinestLevels() {
  const int D = maxDepth;
  const std::size_t above = depth2NodeNum[D - 1], finest = depth2NodeNum[D];
  const std::size_t aboveAt = depth2Offset[D - 1], finestAt = depth2Offset[D];
  FinestLevelArrays& f = finestLevel;
  const NodeArray& a = nodeArray;
  // element is in bytes, while first and n count nodes.
  auto copy = [&](cl::Buffer& to, const cl::Buffer& from, std::size_t element, std::size_t first, std::size_t n) {
    to = NewBuffer(n * element);
    CopyBuffer(from, to, n * element, first * element, false);
  };
  copy(f.buf_neighbor, a.buf_neighbor, 27 * 4, aboveAt, above);
  copy(f.buf_children, a.buf_children, 4, aboveAt, above);
  copy(f.buf_parent, a.buf_parent, 4, finestAt, finest);
  copy(f.buf_key, a.buf_key, 8, finestAt, finest);
  copy(f.buf_pidx, a.buf_pidx, 4, finestAt, finest);
  copy(f.buf_pnum, a.buf_pnum, 4, finestAt, finest);
  copy(f.buf_realCenter, a.buf_realCenter, 12, finestAt, finest);
  // Waits for the copies, so the source buffers can be released after this method returns.
  Finish();
}

}  // namespace quarra
