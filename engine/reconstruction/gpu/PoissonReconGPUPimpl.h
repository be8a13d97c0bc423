#pragma once
// The state of one GPU reconstruction: parameters, host tables, OpenCL objects and
// the device buffers the stages share. Buffers are owned handles: assigning an empty
// handle releases the buffer, so releasing an empty slot does nothing.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/imaging/gpu/OpenCLBindings.h"
#include "engine/reconstruction/gpu/LaunchRules.h"
#include "engine/reconstruction/gpu/PoissonReconGPU.h"
#include "engine/reconstruction/gpu/SolveRules.h"

namespace quarra {

struct PoissonBasedMeshReconGPU::Pimpl {
  Pimpl() = default;
  ~Pimpl();  // ReleasePimpl
  Pimpl(const Pimpl&) = delete;
  Pimpl& operator=(const Pimpl&) = delete;

  // Stages that a run can stop after (the test seam); Run goes to the last one built.
  enum class Stage : int {
    Setup = 0,
    Upload,
    LookupTables,
    SampleKeys,
    Octree,
    Neighbours,
    WeightedSamples,
    Divergence,
    Solve,
    Isovalue,
    CornersEdges,  // the finest level's corners and edges numbered
    Surface        // the mesh written
  };

  std::int32_t Run(const MeshingPoints& points, float leafSize, Mesh& mesh);
  // Runs the steps up to and including `last`; the buffers stay for reading back until
  // ReleaseRunBuffers. Raises what the steps raise, except for the refused device (-1).
  std::int32_t RunStages(const MeshingPoints& points, float leafSize, Stage last, Mesh* mesh = nullptr);

  std::int32_t initializeOpenCL();
  // False (and a log line) when the tree would be deeper than its keys hold, or the
  // samples more than their 31 index bits count: the run then ends with 0.
  bool uploadSamples(const MeshingPoints& points, float leafSize);
  void prepareLookupTables();
  void computeLUTInnerProduct();
  void computeBSPIntegral();
  void computeSampleKeys();
  void sortKeys(cl::Buffer& keys, std::size_t n, int bits);
  void buildOctree();
  void extractFinestLevels();
  void computeNodeNeighbors();
  void computeNodeKeyXYZ();
  void computeNodeRealCenter();
  void computeWeightedSamples();
  void computeDivergence();
  void solvePoisson();
  void solvePoissonForOneDepthNodesInBlocks(int depth, const cl::Buffer& accumulation);
  void computeRootNodeKaiValue();
  // Nodes per slice of a depth along longestAxis (2^depth slices).
  std::vector<std::uint32_t> computeSlice2NodeNum(int depth);
  // The nodes of one block of a depth: flags, prefix sums and row-to-node map; the
  // number of rows.
  struct BlockNodes {
    cl::Buffer buf_node2Flag, buf_node2Addr, buf_nodeBlock2NodeID;
  };
  std::uint32_t computeBlockNodes(int depth, float left, float right, BlockNodes& block);
  // Entries per block row (rows of computeBlockNodes).
  cl::Buffer computeNode2NBRNumInBlocks(int depth, const BlockNodes& block, std::uint32_t rows);
  // The block's matrix in compressed rows (row starts with nnz last, columns, values);
  // the screening factors stay for the right-hand side update.
  struct BlockMatrix {
    cl::Buffer buf_node2ScreenedTerm, buf_auxUpdateDivScreenedTerm, buf_auxUpdateDivWeightedSample,
        buf_auxUpdateDiv1RngNBRNum, buf_node2NBRAddress, buf_node2NBRCol, buf_matValueL;
    std::uint32_t nnz = 0;
  };
  void computeNode2ScreenedTerm(int depth, const BlockNodes& block, std::uint32_t rows, BlockMatrix& matrix);
  void assembleBlockMatrix(int depth, const BlockNodes& block, std::uint32_t rows, BlockMatrix& matrix);
  // The block rows' right-hand sides less the coarser solution (accumulation on the
  // parent depth); isUpdated (one flag per node of the depth) keeps it to once a node.
  void updateDivergenceVectorBInBlocks(int depth, const BlockNodes& block, std::uint32_t rows,
                                       const BlockMatrix& matrix, const cl::Buffer& isUpdated,
                                       const cl::Buffer& accumulation);
  // Right-hand side of the block rows; the block's solution blended into buf_kai.
  cl::Buffer setBlockBValues(const BlockNodes& block, std::uint32_t rows);
  void copyBlockKaiValues(const cl::Buffer& solution, const BlockNodes& block, std::uint32_t rows);
  // Replaces the accumulation vector of depth - 1 by that of depth.
  void upsampleCoarserAccumulationVector(int depth, cl::Buffer& accumulation);
  void estimateIsovalue();
  void buildNodeVertices();
  void buildNodeEdges();
  struct OwnedElements {
    cl::Buffer owned, ownedNum, address;
  };
  std::uint32_t numberOwnedElements(const char* ownership, const cl::Buffer& shareTable, cl_int shareSize,
                                    int elements, OwnedElements& out);
  // The function less the iso-value at every corner, in segments of vertexSegmentSize.
  void computeVerticesValues(cl::Buffer& vvalue);
  // False (with a log line) when the surface is empty, before or after the trimming;
  // the mesh is then left as it was.
  bool extractIsoSurface(Mesh& mesh);
  bool trimAndColorMesh(Mesh& mesh, const cl::Buffer& meshVertices, const cl::Buffer& meshTriangles,
                        const cl::Buffer& vexNums, const cl::Buffer& vexAddr, cl_uint nbMeshVertices,
                        cl_uint nbMeshTriangles, float radius);
  void ReleaseRunBuffers();
  void ResetOpenCL();

  // Launches a kernel over n items (local size workGroupSize) and waits for it.
  void Launch(const cl::Kernel& kernel, std::size_t n);
  // Waits for lastEvent, the event of the latest enqueue.
  void Finish();
  cl::Program& ProgramOf(int index) { return programs[index]; }

  // A kernel of one of the five programs with its arguments set in order.
  template <typename... Args>
  cl::Kernel MakeKernel(int program, const char* name, const Args&... args) {
    cl::Kernel kernel(programs[program], name);
    cl_uint index = 0;
    (kernel.setArg(index++, args), ...);
    return kernel;
  }
  cl::Buffer NewBuffer(std::size_t bytes) { return cl::Buffer(context, CL_MEM_READ_WRITE, bytes); }
  // Sets count values from element `first` on and waits.
  template <typename T>
  void FillBuffer(const cl::Buffer& buffer, T value, std::size_t count, std::size_t first = 0) {
    lastEvent = cl::Event();
    BeforeEnqueue("clEnqueueFillBuffer");
    queue.enqueueFillBuffer(buffer, value, first * sizeof(T), count * sizeof(T), nullptr, &lastEvent);
    Finish();
  }
  template <typename T>
  T ReadValue(const cl::Buffer& buffer, std::size_t index) {
    T value{};
    BeforeEnqueue("clEnqueueReadBuffer");
    queue.enqueueReadBuffer(buffer, CL_TRUE, index * sizeof(T), sizeof(T), &value);
    return value;
  }
  void CopyBuffer(const cl::Buffer& from, const cl::Buffer& to, std::size_t bytes, std::size_t fromOffset = 0,
                  bool wait = true) {
    lastEvent = cl::Event();
    BeforeEnqueue("clEnqueueCopyBuffer");
    queue.enqueueCopyBuffer(from, to, fromOffset, 0, bytes, nullptr, &lastEvent);
    if (wait) Finish();
  }

  float screenWeight = 0.0f;
  float screenWeightFactor = 0.9f;
  // Nodes a depth may have to be solved as one block (lowered by tests for the slabs).
  std::size_t blockNodeLimit = gpupoisson::kBlockNodeLimit;
  // Per depth of the last solve (for the benchmark): blocks solved, their rows (nodes
  // of overlapping slabs count once per slab), nonzeros and conjugate-gradient steps.
  struct DepthSolveStats {
    std::size_t blocks = 0, rows = 0, nnz = 0, iterations = 0;
  };
  std::vector<DepthSolveStats> solveStats;
  // Corners whose values one launch computes (lowered by tests).
  std::size_t vertexSegmentSize = gpupoisson::kVertexSegmentSize;
  // Samples within this distance keep a surface vertex and give its colour.
  float trimRadius = 0.5f;
  float leafSize = 0.0f;
  float isovalue = 0.0f;
  std::int32_t maxDepth = 0;
  std::uint32_t nbSamples = 0;
  std::uint32_t tolNodeNum = 0;
  std::uint32_t nbVertices = 0;
  std::uint32_t nbEdges = 0;
  std::int32_t longestAxis = 0;

  std::array<float, 6> boundary{};
  std::vector<std::int32_t> depth2Width;
  std::vector<float> depth2RealWidth;
  std::vector<std::uint32_t> depth2NodeNum;
  std::vector<std::uint32_t> depth2Offset;

  cl::Device device;
  cl::Context context;
  cl::CommandQueue queue;
  std::array<cl::Program, 5> programs;  // octree, poisson, mc, lut, sortRadix
  cl::Event lastEvent;
  cl::Context algorithmContext;  // second handles, for the device-side algorithms
  cl::CommandQueue algorithmQueue;

  std::int32_t workGroupSize = 256;
  std::int32_t radixBits = 5;
  std::int32_t radixSize = 0;
  std::int32_t radixGroupSize = 0;
  std::int32_t initialized = 0;

  // Test seam: device limits used in place of the device's own by the set-up rules.
  std::optional<gpupoisson::DeviceLimits> limitsOverride;
  // Test seam: replaces the source at a table position before the programs are built.
  std::optional<std::pair<int, const char*>> sourceOverride;

  // Samples and globals.
  cl::Buffer buf_samples, buf_sampleColor, buf_sampleKeys, buf_boundary, buf_depth2RealWidth, buf_depth2Offset,
      buf_vertices, buf_edges, buf_edge2OwnerNode, buf_weightedSamples, buf_b, buf_kai;
  struct SampleNeighbours {
    cl::Buffer buf_idNBR, buf_weightNBR;
  } sampleNeighbours;
  struct NodeArray {
    cl::Buffer buf_key, buf_keyXYZ, buf_pidx, buf_pnum, buf_didx, buf_dnum, buf_depth, buf_realCenter, buf_parent,
        buf_children, buf_neighbor, buf_node2Vertices, buf_node2Edges;
  } nodeArray;
  struct FinestLevelArrays {
    cl::Buffer buf_neighbor, buf_children, buf_parent, buf_key, buf_pidx, buf_pnum, buf_realCenter;
  } finestLevel;
  struct LookupTables {
    cl::Buffer buf_LUTff, buf_LUTdfdf, buf_LUTBSPIntegral, lutParent, lutChild, buf_LUTDownsampleParentNBRID,
        buf_LUTDownsampleParentNBRCoef, buf_LUTVertexID2NeighborID, buf_LUTVertexID2Coord,
        buf_LUTVertexNeighborID2VertexID, buf_LUTEdgeID2VertexID, buf_LUTEdgeID2NeighborID,
        buf_LUTEdgeNeighborID2EdgeID, buf_LUTBSPValue, buf_LUTMCTriTable, buf_LUTNBR1stRingIndex,
        buf_lutNBR2ndRingIndex, buf_LUTOneRngNBR2OneRngNBROfTwoRngNBR, lutNBR1stRingCoords;
  } lookupTables;

  // Test seam: the enqueue with this number (1 = the first of the object) fails as the
  // device would, with CL_OUT_OF_RESOURCES; 0 injects nothing.
  int failAtEnqueue = 0;
  // Test seam: the first block solve raises (Throw) or leaves a non-finite value.
  enum class SolveFault { None, Throw, NotFinite } solveFault = SolveFault::None;
  int enqueueCount = 0;
  void BeforeEnqueue(const char* call);

  // Number of device buffers currently held (for the release checks).
  int LiveBufferCount() const;

 private:
  struct UniqueNodes;
  void buildMaxDepthUniqueNodes(UniqueNodes& unique);
  void buildNonMaxDepthUniqueNodes(int depth, const NodeArray& below, UniqueNodes& unique);
  std::size_t DistinctNodeKeys(cl::Buffer& keys, std::size_t n);
  void CheckFound(const cl::Buffer& flag, int depth);
  void finalizeNodeArray(std::vector<NodeArray>& depths);
  gpupoisson::DeviceLimits QueryLimits() const;
  void BuildProgram(int index, const char* options);
};

}  // namespace quarra
