// Marching cubes over the finest nodes, then the trimming and colour of the surface.
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "engine/core/mesh/Mesh.h"
#include "engine/core/util/Log.h"
#include "engine/reconstruction/gpu/DeviceAlgorithms.h"
#include "engine/reconstruction/gpu/PoissonReconGPUPimpl.h"
#include "engine/reconstruction/gpu/SolveRules.h"
#include "engine/reconstruction/tables/ReconstructionTables.h"

namespace quarra {

namespace {
// Evaluates the solved function at the corners of the finest nodes and turns its crossings of the
// iso-value into a triangle mesh. Stages with variable output follow one pattern: a kernel writes
// counts or flags, a sum gives the size to allocate, and an exclusive scan gives each item its
// place. extractIsoSurface releases solver and tree buffers as soon as their last reader is
// queued, so it can run once per reconstruction. It ends in trimAndColorMesh, which works from the
// finestLevel copies, drops what is too far from the samples and fills the caller's mesh.
constexpr int kPoisson = 1;
constexpr int kMc = 2;
}  // namespace

// Allocates one value per octree vertex and fills it in segments, each launch writing its own
// range starting at left. This bounds the work of a single launch.
void PoissonBasedMeshReconGPU::Pimpl::computeVerticesValues(cl::Buffer& vvalue) {
  const cl_int bspSize = static_cast<cl_int>(poisson::tables::buf_LUTBSPValue().size());
  const std::size_t perDepth = std::size_t(maxDepth + 1) * 4;
  vvalue = NewBuffer(std::size_t(nbVertices) * 4);
  // A segment size of 0 would keep left from advancing and the loop from ending.
  const std::size_t segment = std::max<std::size_t>(vertexSegmentSize, 1);
  for (std::size_t left = 0; left < nbVertices; left += segment) {
    // The last segment may be shorter: 2500 vertices in segments of 1000 run as 1000, 1000 and
    // 500.
    const cl_uint length = static_cast<cl_uint>(std::min<std::size_t>(segment, nbVertices - left));
    Launch(MakeKernel(kPoisson, "computeVerticesValues", vvalue, buf_vertices, buf_kai, nodeArray.buf_realCenter,
                      nodeArray.buf_children, buf_depth2RealWidth, lookupTables.buf_LUTBSPValue,
                      cl::Local(perDepth), cl::Local(perDepth), cl::Local(std::size_t(bspSize) * 4), bspSize,
                      gpupoisson::kMaxBSPCoord, gpupoisson::InverseBSplineStep(), maxDepth, isovalue,
                      static_cast<cl_uint>(left), length),
           length);
  }
}

// Returns false, with mesh untouched, when there is no surface to deliver. Device buffers are
// consumed either way.
bool PoissonBasedMeshReconGPU::Pimpl::extractIsoSurface(Mesh& mesh) {
  const LookupTables& t = lookupTables;
  const cl_uint n = depth2NodeNum[maxDepth];
  const float w = depth2RealWidth[maxDepth];
  cl::Buffer vvalue;
  computeVerticesValues(vvalue);

  cl::Buffer isVertexCalDeri = NewBuffer(std::size_t(nbVertices) * 4);
  // Starts at zero because the next kernel only marks vertices whose derivative will be needed,
  // those at the ends of crossed edges.
  FillBuffer<cl_int>(isVertexCalDeri, 0, nbVertices);
  cl::Buffer vexNums = NewBuffer(std::size_t(nbEdges) * 4), vexAddr = NewBuffer(std::size_t(nbEdges) * 4);
  Launch(MakeKernel(kMc, "computeVexNums", vexNums, isVertexCalDeri, buf_edges, vvalue, nbEdges), nbEdges);
  const cl_uint nbMeshVertices = gpupoisson::SumUint(algorithmQueue, vexNums, nbEdges);
  // Maps an edge to its mesh vertex. With counts 0, 1, 1, 0, 1 the addresses are 0, 0, 1, 2, 2,
  // valid only where the count is not zero.
  gpupoisson::ExclusiveScanUint(algorithmQueue, vexNums, vexAddr, nbEdges);

  cl::Buffer triNums = NewBuffer(std::size_t(n) * 4), cubeIndex = NewBuffer(std::size_t(n) * 4),
             triAddr = NewBuffer(std::size_t(n) * 4);
  Launch(MakeKernel(kMc, "computeTriNums", triNums, cubeIndex, nodeArray.buf_node2Vertices, vvalue,
                    t.buf_LUTMCTriTable, n),
         n);
  // The corner lists were needed only to classify the cubes. cubeIndex keeps the outcome for the
  // triangle pass.
  nodeArray.buf_node2Vertices = cl::Buffer();
  const cl_uint nbMeshTriangles = gpupoisson::SumUint(algorithmQueue, triNums, n);
  gpupoisson::ExclusiveScanUint(algorithmQueue, triNums, triAddr, n);
  // A function that never crosses the iso-value (or crosses it only where no cube
  // closes a triangle) has no surface: that is not a reconstruction.
  if (nbMeshVertices == 0 || nbMeshTriangles == 0) {
    QLOG_WARN("PoissonBasedMeshReconGPU: empty surface ({} vertices, {} triangles)", nbMeshVertices,
              nbMeshTriangles);
    return false;
  }

  cl::Buffer vertexCalDeriAddr = NewBuffer(std::size_t(nbVertices) * 4);
  // Squeezes the marked vertices into a dense list, so that derivatives are computed and stored
  // only for them. vertexCalDeriAddr leads from an octree vertex to its place in that list.
  gpupoisson::ExclusiveScanUint(algorithmQueue, isVertexCalDeri, vertexCalDeriAddr, nbVertices);
  const cl_uint nbVerticesCalDeri = gpupoisson::SumUint(algorithmQueue, isVertexCalDeri, nbVertices);
  cl::Buffer verticesCalDeri = NewBuffer(std::size_t(nbVerticesCalDeri) * 4);
  Launch(MakeKernel(kMc, "computeVerticesCalDeri", verticesCalDeri, isVertexCalDeri, vertexCalDeriAddr, nbVertices),
         nbVertices);

  cl::Buffer vertexNeighbors = NewBuffer(std::size_t(nbVerticesCalDeri) * 6 * 4);
  // Six neighbours per listed vertex, two along each axis. An entry that no edge fills stays at
  // -1, which tells the derivative kernel that there is no neighbour on that side.
  FillBuffer<cl_int>(vertexNeighbors, -1, std::size_t(nbVerticesCalDeri) * 6);
  Launch(MakeKernel(kMc, "computeVertexNeighbors", vertexNeighbors, isVertexCalDeri, vertexCalDeriAddr, buf_vertices,
                    buf_edges, w, nbEdges),
         nbEdges);
  isVertexCalDeri = cl::Buffer();

  const cl_int bspSize = static_cast<cl_int>(poisson::tables::buf_LUTBSPValue().size());
  const std::size_t perDepth = std::size_t(maxDepth + 1) * 4;
  cl::Buffer verticesDeri = NewBuffer(std::size_t(nbVerticesCalDeri) * 12);
  // Must run before the releases below: it is the last step to read buf_kai and the tree's centres
  // and children.
  Launch(MakeKernel(kPoisson, "computeVerticesDerivatives", verticesDeri, verticesCalDeri, vertexNeighbors, vvalue,
                    buf_vertices, buf_kai, nodeArray.buf_realCenter, nodeArray.buf_children, buf_depth2RealWidth,
                    t.buf_LUTBSPValue, cl::Local(perDepth), cl::Local(perDepth), cl::Local(std::size_t(bspSize) * 4),
                    bspSize, gpupoisson::kMaxBSPCoord, gpupoisson::InverseBSplineStep(), maxDepth, isovalue,
                    nbVerticesCalDeri),
         nbVerticesCalDeri);
  vertexNeighbors = cl::Buffer();
  verticesCalDeri = cl::Buffer();
  buf_kai = cl::Buffer();
  // Trimming needs centres and children again, but takes them from finestLevel, so
  // extractFinestLevels has to have run before this point.
  nodeArray.buf_realCenter = cl::Buffer();
  nodeArray.buf_children = cl::Buffer();

  cl::Buffer meshVertices = NewBuffer(std::size_t(nbMeshVertices) * 12),
             edgesNonzeroVexNums = NewBuffer(std::size_t(nbMeshVertices) * 4);
  // Inverts vexAddr, giving the edge for each mesh vertex, so the next kernel runs over crossed
  // edges alone.
  Launch(MakeKernel(kMc, "computeEdgesNonzeroVexNums", edgesNonzeroVexNums, vexNums, vexAddr, nbEdges), nbEdges);
  // Places each vertex on its edge from the values and derivatives at the two ends, found through
  // vertexCalDeriAddr.
  Launch(MakeKernel(kMc, "computeMeshVertices", meshVertices, edgesNonzeroVexNums, buf_edges, buf_vertices,
                    verticesDeri, vertexCalDeriAddr, vvalue, w, nbMeshVertices),
         nbMeshVertices);
  vvalue = cl::Buffer();
  vertexCalDeriAddr = cl::Buffer();
  verticesDeri = cl::Buffer();
  edgesNonzeroVexNums = cl::Buffer();
  buf_vertices = cl::Buffer();
  buf_edges = cl::Buffer();

  cl::Buffer meshTriangles = NewBuffer(std::size_t(nbMeshTriangles) * 12);
  // Corners are stored as mesh vertex indices taken from vexAddr, so cubes that share an edge
  // share the vertex and the surface is joined without a merging step.
  Launch(MakeKernel(kMc, "computeMeshTriangles", meshTriangles, triNums, triAddr, cubeIndex, vexAddr,
                    nodeArray.buf_node2Edges, t.buf_LUTMCTriTable, n),
         n);
  return trimAndColorMesh(mesh, meshVertices, meshTriangles, vexNums, vexAddr, nbMeshVertices, nbMeshTriangles,
                          trimRadius);
}

// Colours the vertices, then compacts the vertices and triangles that survive the trimming. Works
// only on its arguments, finestLevel and the sample buffers, and returns false before touching
// mesh if nothing is left.
bool PoissonBasedMeshReconGPU::Pimpl::trimAndColorMesh(Mesh& mesh, const cl::Buffer& meshVertices,
                                                       const cl::Buffer& meshTriangles, const cl::Buffer& vexNums,
                                                       const cl::Buffer& vexAddr, cl_uint nbMeshVertices,
                                                       cl_uint nbMeshTriangles, float radius) {
  const FinestLevelArrays& f = finestLevel;
  // The links in finestLevel are global while its arrays start at 0, so the kernel needs both
  // offsets to convert between them.
  const cl_uint parentAt = depth2Offset[maxDepth - 1], finestAt = depth2Offset[maxDepth];
  const cl_int lutSize = static_cast<cl_int>(poisson::tables::lutParent().size());
  cl::Buffer vertex2Owner = NewBuffer(std::size_t(nbMeshVertices) * 4);
  // Gives each mesh vertex the finest node that owns its edge, which is where the search for
  // nearby samples begins.
  Launch(MakeKernel(kMc, "computeMeshVertex2OwnerNode", vertex2Owner, buf_edge2OwnerNode, vexNums, vexAddr, nbEdges),
         nbEdges);
  cl::Buffer isKeepVertex = NewBuffer(std::size_t(nbMeshVertices) * 4),
             meshColor = NewBuffer(std::size_t(nbMeshVertices) * 12);
  Launch(MakeKernel(kMc, "computeColoredMesh", meshColor, isKeepVertex, meshVertices, vertex2Owner, buf_samples,
                    buf_sampleColor, f.buf_neighbor, f.buf_parent, f.buf_children, f.buf_key, f.buf_pidx, f.buf_pnum,
                    f.buf_realCenter, lookupTables.lutParent, lookupTables.lutChild,
                    cl::Local(std::size_t(lutSize) * 4), cl::Local(std::size_t(lutSize) * 4), lutSize, parentAt,
                    finestAt, depth2RealWidth[maxDepth], radius, nbMeshVertices),
         nbMeshVertices);
  vertex2Owner = cl::Buffer();
  const cl_uint kept = gpupoisson::SumUint(algorithmQueue, isKeepVertex, nbMeshVertices);
  if (kept == 0) {
    QLOG_WARN("PoissonBasedMeshReconGPU: no surface vertex lies within {} of a sample", radius);
    return false;
  }
  cl::Buffer vertexAddr = NewBuffer(std::size_t(nbMeshVertices) * 4);
  // New vertex indices: keep flags 1, 0, 1, 1 give 0, 1, 1, 2, so a triangle 0, 2, 3 becomes 0, 1,
  // 2. The same addresses serve the vertex and the triangle pass, which keeps them consistent.
  gpupoisson::ExclusiveScanUint(algorithmQueue, isKeepVertex, vertexAddr, nbMeshVertices);
  cl::Buffer verticesNew = NewBuffer(std::size_t(kept) * 12), colorNew = NewBuffer(std::size_t(kept) * 12);
  Launch(MakeKernel(kMc, "computeTrimmedMeshVertices", verticesNew, colorNew, meshVertices, meshColor, isKeepVertex,
                    vertexAddr, nbMeshVertices),
         nbMeshVertices);
  meshColor = cl::Buffer();
  cl::Buffer markTri = NewBuffer(std::size_t(nbMeshTriangles) * 4);
  // A triangle stays only if its three corners do. Vertices are not filtered in return, so a kept
  // vertex may end up in no triangle.
  Launch(MakeKernel(kMc, "markNewMeshTriangle", markTri, meshTriangles, isKeepVertex, nbMeshTriangles),
         nbMeshTriangles);
  const cl_uint keptTriangles = gpupoisson::SumUint(algorithmQueue, markTri, nbMeshTriangles);
  if (keptTriangles == 0) {
    QLOG_WARN("PoissonBasedMeshReconGPU: no triangle keeps its three vertices");
    return false;
  }
  cl::Buffer triAddr = NewBuffer(std::size_t(nbMeshTriangles) * 4);
  gpupoisson::ExclusiveScanUint(algorithmQueue, markTri, triAddr, nbMeshTriangles);
  cl::Buffer trianglesNew = NewBuffer(std::size_t(keptTriangles) * 12);
  // Takes vertexAddr as well as triAddr: one renumbers the corners, the other says where the
  // triangle goes.
  Launch(MakeKernel(kMc, "computeTrimmedMeshTriangles", trianglesNew, meshTriangles, markTri, triAddr, vertexAddr,
                    nbMeshTriangles),
         nbMeshTriangles);

  std::vector<float> positions(std::size_t(kept) * 3), colours(std::size_t(kept) * 3);
  std::vector<std::int32_t> faces(std::size_t(keptTriangles) * 3);
  BeforeEnqueue("clEnqueueReadBuffer");
  // The reads block, so the host arrays are complete before the mesh is changed.
  queue.enqueueReadBuffer(verticesNew, CL_TRUE, 0, positions.size() * 4, positions.data());
  BeforeEnqueue("clEnqueueReadBuffer");
  queue.enqueueReadBuffer(trianglesNew, CL_TRUE, 0, faces.size() * 4, faces.data());
  BeforeEnqueue("clEnqueueReadBuffer");
  queue.enqueueReadBuffer(colorNew, CL_TRUE, 0, colours.size() * 4, colours.data());
  // Nothing of the mesh the caller passed in (normals of an equal vertex count) stays.
  mesh.Clear();
  // Vertices go first, because SetColors takes no count of its own. A failure here leaves the mesh
  // without its former contents, hence an exception and not the false that means an untouched
  // mesh.
  if (!mesh.SetVertices(static_cast<std::int32_t>(kept), positions.data()) ||
      !mesh.SetFaces(static_cast<std::int32_t>(keptTriangles), faces.data()) || !mesh.SetColors(colours.data()))
    throw std::runtime_error("mesh arrays could not be allocated");
  return true;
}

}  // namespace quarra
