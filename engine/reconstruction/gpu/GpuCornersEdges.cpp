// The shared corners and edges of the finest nodes, each numbered once by its owner.
#include "engine/reconstruction/gpu/DeviceAlgorithms.h"
#include "engine/reconstruction/gpu/PoissonReconGPUPimpl.h"
#include "engine/reconstruction/tables/ReconstructionTables.h"

namespace quarra {

namespace {
constexpr int kOctree = 0;

cl_int SizeOf(const std::vector<std::int32_t>& table) { return static_cast<cl_int>(table.size()); }
cl_int SizeOf(const std::vector<float>& table) { return static_cast<cl_int>(table.size()); }
}  // namespace

// The owned elements of every finest node (kernel `ownership`, `elements` per node,
// sharers from `shareTable`), their total and each node's first number.
std::uint32_t PoissonBasedMeshReconGPU::Pimpl::numberOwnedElements(const char* ownership, const cl::Buffer& shareTable,
                                                                  cl_int shareSize, int elements, OwnedElements& out) {
  // Keys, parents, children and neighbours of the finest nodes come from finestLevel, while the
  // per-node results of the two builders go into nodeArray.
  const FinestLevelArrays& f = finestLevel;
  const cl_uint n = depth2NodeNum[maxDepth];
  // The parents' level is addressed as well as the finest one, so maxDepth must be at least 1.
  const cl_uint parentAt = depth2Offset[maxDepth - 1], finestAt = depth2Offset[maxDepth];
  const cl_int lutSize = SizeOf(poisson::tables::lutParent());
  // Each node gets room for all its elements, since it may own any number of them from none to
  // elements.
  out.owned = NewBuffer(std::size_t(n) * std::size_t(elements) * 4);
  out.ownedNum = NewBuffer(std::size_t(n) * 4);
  // The lookup tables are passed as device buffers together with local scratch of the same size.
  // Local sizes are in bytes, table sizes in entries, hence the factor 4.
  Launch(MakeKernel(kOctree, ownership, out.owned, out.ownedNum, f.buf_key, f.buf_parent, f.buf_children,
                    f.buf_neighbor, lookupTables.lutParent, lookupTables.lutChild, shareTable,
                    cl::Local(std::size_t(lutSize) * 4), cl::Local(std::size_t(lutSize) * 4),
                    cl::Local(std::size_t(shareSize) * 4), lutSize, shareSize, parentAt, finestAt, n),
         n);
  // The total is needed on the host, where the callers size the shared arrays with it.
  const std::uint32_t total = gpupoisson::SumUint(algorithmQueue, out.ownedNum, n);
  out.address = NewBuffer(std::size_t(n) * 4);
  // Owned counts {8, 4, 4} give first numbers {0, 8, 12} and a total of 16, so the nodes' ranges
  // fill 0 to 15 without overlap. The scan writes to a buffer of its own because the build kernels
  // still need the counts.
  gpupoisson::ExclusiveScanUint(algorithmQueue, out.ownedNum, out.address, n);
  return total;
}

// Works in two passes: the first counts and numbers the owned corners, the second fills arrays
// allocated to exactly that count. It must run before buildNodeEdges, which reads
// buf_node2Vertices.
void PoissonBasedMeshReconGPU::Pimpl::buildNodeVertices() {
  namespace tables = poisson::tables;
  const FinestLevelArrays& f = finestLevel;
  const LookupTables& t = lookupTables;
  const cl_uint n = depth2NodeNum[maxDepth];
  const cl_uint parentAt = depth2Offset[maxDepth - 1], finestAt = depth2Offset[maxDepth];
  const cl_int lutSize = SizeOf(tables::lutParent());
  const cl_int shareSize = SizeOf(tables::buf_LUTVertexID2NeighborID());
  OwnedElements o;
  // The share table, its size and the 8 corners per node must belong together; the edge version
  // passes its own table with 12.
  nbVertices = numberOwnedElements("computeNode2VerticesOwned", t.buf_LUTVertexID2NeighborID, shareSize, 8, o);
  buf_vertices = NewBuffer(std::size_t(nbVertices) * 12);
  // Sized by nodes, not by owned corners: each node has 8 slots, including those for corners that
  // another node owns.
  nodeArray.buf_node2Vertices = NewBuffer(std::size_t(n) * 8 * 4);
  const cl_int coordSize = SizeOf(tables::buf_LUTVertexID2Coord());
  const cl_int sharedSize = SizeOf(tables::buf_LUTVertexNeighborID2VertexID());
  Launch(MakeKernel(kOctree, "buildVertices", buf_vertices, nodeArray.buf_node2Vertices, o.owned, o.ownedNum,
                    o.address,
                    f.buf_neighbor, f.buf_realCenter, f.buf_parent, f.buf_children, f.buf_key,
                    t.buf_LUTVertexID2Coord, t.buf_LUTVertexID2NeighborID, t.buf_LUTVertexNeighborID2VertexID,
                    t.lutParent, t.lutChild, cl::Local(std::size_t(coordSize) * 4),
                    cl::Local(std::size_t(shareSize) * 4), cl::Local(std::size_t(sharedSize) * 4),
                    cl::Local(std::size_t(lutSize) * 4), cl::Local(std::size_t(lutSize) * 4), coordSize, shareSize,
                    sharedSize, lutSize, depth2RealWidth[maxDepth], parentAt, finestAt, n),
         n);
}

// Follows the same two passes as buildNodeVertices, but takes the corner numbers from
// buf_node2Vertices instead of computing positions, so those must already be built.
void PoissonBasedMeshReconGPU::Pimpl::buildNodeEdges() {
  namespace tables = poisson::tables;
  const FinestLevelArrays& f = finestLevel;
  const LookupTables& t = lookupTables;
  const cl_uint n = depth2NodeNum[maxDepth];
  const cl_uint parentAt = depth2Offset[maxDepth - 1], finestAt = depth2Offset[maxDepth];
  const cl_int lutSize = SizeOf(tables::lutParent());
  const cl_int shareSize = SizeOf(tables::buf_LUTEdgeID2NeighborID());
  OwnedElements o;
  nbEdges = numberOwnedElements("computeNode2EdgesOwned", t.buf_LUTEdgeID2NeighborID, shareSize, 12, o);
  buf_edges = NewBuffer(std::size_t(nbEdges) * 8);
  // The product is formed in size_t because 48 bytes per node would overflow 32 bits from about
  // 89.5 million nodes on.
  nodeArray.buf_node2Edges = NewBuffer(std::size_t(n) * 12 * 4);
  // One entry per shared edge, not per node slot, as an edge has a single owner.
  buf_edge2OwnerNode = NewBuffer(std::size_t(nbEdges) * 4);
  const cl_int endsSize = SizeOf(tables::buf_LUTEdgeID2VertexID());
  const cl_int sharedSize = SizeOf(tables::buf_LUTEdgeNeighborID2EdgeID());
  Launch(MakeKernel(kOctree, "buildEdges", buf_edges, nodeArray.buf_node2Edges, buf_edge2OwnerNode, o.owned,
                    o.ownedNum, o.address, f.buf_neighbor, nodeArray.buf_node2Vertices, f.buf_parent, f.buf_children, f.buf_key,
                    t.buf_LUTEdgeID2VertexID, t.buf_LUTEdgeID2NeighborID, t.buf_LUTEdgeNeighborID2EdgeID,
                    t.lutParent, t.lutChild, cl::Local(std::size_t(endsSize) * 4),
                    cl::Local(std::size_t(shareSize) * 4), cl::Local(std::size_t(sharedSize) * 4),
                    cl::Local(std::size_t(lutSize) * 4), cl::Local(std::size_t(lutSize) * 4), endsSize, shareSize,
                    sharedSize, lutSize, parentAt, finestAt, n),
         n);
}

}  // namespace quarra
