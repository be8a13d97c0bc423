/*
 * Runs a surface reconstruction as a fixed sequence of stages: one pass over the stream for the
 * bounding box, the depth choice, a second pass that fills the octree, then constraints, solve,
 * iso-value, extraction and conversion to a mesh. Large arrays pass from stage to stage, and
 * several are dropped once no later stage reads them. Stop requests are polled between stages and
 * end like a failure, with an empty mesh. The point-set entry point wraps its input in a stream
 * for this run, then colours and trims the result.
 */
#include "engine/reconstruction/poisson/PoissonRecon.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

#include "engine/core/cloud/PtCloud.h"
#include "engine/reconstruction/extraction/CoredVectorMeshData.h"
#include "engine/reconstruction/poisson/Console.h"
#include "engine/reconstruction/poisson/MemoryProbe.h"
#include "engine/reconstruction/poisson/NodeAllocator.h"
#include "engine/reconstruction/poisson/Octree.h"
#include "engine/reconstruction/poisson/ReconstructionDepth.h"
#include "engine/reconstruction/poisson/TransferColorsAndTrim.h"
#include "engine/refine/input/PointCloudStream.h"

namespace quarra::poisson {
namespace {

constexpr int kNodeBlockSize = 4096;

// Node blocks and the node counter belong to one run: set up on entry, released and
// reset on every way out (the tree goes first: its nodes live in the blocks).
class NodeBlocksForRun {
 public:
  // previous_ takes the flag's value before the body sets it, so the destructor can restore the
  // earlier setting instead of simply switching the allocator off.
  NodeBlocksForRun() : previous_(useNodeAllocator.load()) {
    nodeAllocator.ResetAllocator();
    useNodeAllocator = true;
    std::lock_guard<std::recursive_mutex> lock(nodeAllocator.Mutex());
    nodeAllocator.ResetAllocator();
    nodeAllocator.SetBlockSize(kNodeBlockSize);
    SetNodeCounter(0);
  }
  ~NodeBlocksForRun() {
    octree.reset();
    {
      std::lock_guard<std::recursive_mutex> lock(nodeAllocator.Mutex());
      nodeAllocator.ReleaseThreadBlocks();
      nodeAllocator.ResetAllocator();
    }
    SetNodeCounter(0);
    useNodeAllocator = previous_;
  }
  NodeBlocksForRun(const NodeBlocksForRun&) = delete;
  NodeBlocksForRun& operator=(const NodeBlocksForRun&) = delete;
  std::unique_ptr<Octree> octree;

 private:
  bool previous_;
};

// Leaves the stream at its end, so the next reader has to rewind. Without points the box stays
// inverted (lo +inf, hi -inf). A NaN coordinate fails both comparisons and leaves the bounds
// alone, whereas an infinite one gives an extent that SelectReconstructionDepth rejects.
bool SampleBox(PointStream& stream, double lo[3], double hi[3]) {
  for (int a = 0; a < 3; ++a) {
    lo[a] = std::numeric_limits<double>::infinity();
    hi[a] = -std::numeric_limits<double>::infinity();
  }
  stream.Rewind();
  double p[3], n[3];
  bool any = false;
  while (stream.NextPoint(p, n)) {
    any = true;
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], p[a]);
      hi[a] = std::max(hi[a], p[a]);
    }
  }
  return any;
}

// The store's vertices (unchanged by the identity transform) and triangles; false when
// a polygon is not a triangle or the arrays cannot be had.
bool StoreToMesh(CoredVectorMeshData<PlyValueVertex<double>>& store, Mesh& mesh) {
  // In-core vertices take the indices 0 to primary - 1 and the stored ones follow in reading
  // order, so a stored index is shifted by primary: with 10 in-core vertices, stored vertex 3
  // becomes 13.
  const int primary = static_cast<int>(store.inCorePoints.size());
  const int vertexCount = primary + store.StoredVertexCount();
  const int faceCount = store.FaceCount();
  std::vector<float> vertices;
  vertices.reserve(static_cast<std::size_t>(vertexCount) * 3);
  for (const auto& v : store.inCorePoints)
    for (double c : v.point) vertices.push_back(static_cast<float>(c));
  store.RewindReading();
  PlyValueVertex<double> v;
  while (store.ReadVertex(v))
    for (double c : v.point) vertices.push_back(static_cast<float>(c));
  std::vector<std::int32_t> faces(static_cast<std::size_t>(faceCount) * 3, 0);
  std::vector<MarkedVertexIndex> face;
  bool triangles = true;
  for (int f = 0; f < faceCount && store.ReadFace(face); ++f) {
    if (face.size() != 3) {
      // The skipped face keeps its zero indices in the array, but the false result makes
      // RunPoissonRecon clear the mesh.
      triangles = false;
      continue;
    }
    for (int k = 0; k < 3; ++k)
      faces[static_cast<std::size_t>(3 * f + k)] = face[static_cast<std::size_t>(k)].inCore
                                                       ? face[static_cast<std::size_t>(k)].index
                                                       : face[static_cast<std::size_t>(k)].index + primary;
  }
  if (!mesh.SetVertices(vertexCount, vertices.data()) || !mesh.SetFaces(faceCount, faces.data())) {
    mesh.Clear();
    return false;
  }
  return triangles;
}

}  // namespace

bool RunPoissonRecon(const int* threadCount, PointStream& stream, float resolution, Mesh& mesh) {
  bool stopped = Octree::StopRequested();
  mesh.Clear();
  // Created outside the lambda because it has to outlive the tree: extraction fills it, the tree
  // and its node blocks are freed, and only then is the mesh built from it.
  auto store = std::make_unique<CoredVectorMeshData<PlyValueVertex<double>>>();
  bool built = false;
  // Any return from the lambda destroys its locals in reverse order, so the sample and weight
  // arrays go before `run`, which frees the tree.
  if (!stopped) built = [&] {
    const int threads = std::max(threadCount ? *threadCount : 1, 1);
    double lo[3], hi[3];
    if (!SampleBox(stream, lo, hi)) {
      ConsoleErr("[ERROR] Poisson reconstruction without samples\n");
      return false;
    }
    ReconstructionDepth depth;
    if (!SelectReconstructionDepth(lo, hi, resolution, depth)) return false;
    ConsoleOut("Depth: {}\n", depth.depth);
    ConsoleOut("RoiDepth: {}\n", depth.roiDepth);

    NodeBlocksForRun run;
    run.octree = std::make_unique<Octree>();
    Octree& octree = *run.octree;
    octree.threads = threads;
    stream.Rewind();
    ResetMemoryPeak();
    SamplePoints samplePoints;
    NormalField normalField;
    std::vector<double> densityWeights, centreWeights;

    SampleTreeParameters p;
    p.minDepth = 0;
    p.maxDepth = depth.depth;
    p.roiDepth = depth.roiDepth;
    p.fullDepth = 5;
    // Cannot go negative, since SelectReconstructionDepth returns a depth of at least 2.
    p.splatDepth = depth.depth - 2;
    p.samplesPerNode = 1.0;
    p.scaleFactor = depth.scaleFactor;
    p.useConfidence = true;
    p.useNormalWeight = true;
    p.screeningWeight = 1.0;
    p.adaptiveExponent = 1;
    p.boundaryType = 1;
    p.complete = false;
    if ((stopped = Octree::StopRequested())) return false;
    const int entered = octree.BuildSampleTree(stream, p, samplePoints, normalField, densityWeights, centreWeights);
    if (entered <= 0) {
      // Asked before the message is printed, so that a stopped build is not reported as missing
      // samples. A negative count fails without a message here.
      if ((stopped = Octree::StopRequested())) return false;
      if (entered == 0) ConsoleErr("[ERROR] No sample entered the reconstruction tree\n");
      return false;
    }
    ResetMemoryPeak();

    if ((stopped = Octree::StopRequested())) return false;
    std::vector<double> constraints;
    if (!octree.ComputeDivergenceConstraints(normalField, constraints)) return false;
    // Only the constraints need the normal field; assigning an empty one releases it before the
    // solve allocates its own arrays.
    normalField = NormalField{};
    ResetMemoryPeak();

    if ((stopped = Octree::StopRequested())) return false;
    // The last argument is a float widened to double, about 0.00100000005, so a plain 0.001 would
    // pass a slightly different value.
    std::vector<double> solution =
        octree.SolveMultigrid(samplePoints, constraints, false, 8, depth.depth, 0, static_cast<double>(0.001f));
    samplePoints = SamplePoints{};
    constraints = {};

    // A stop that arrives during the solve is caught here, before the solution is used.
    if ((stopped = Octree::StopRequested())) return false;
    double isoValue = 0;
    if (!octree.ComputeIsoValue(solution, centreWeights, isoValue)) {
      ConsoleErr("[ERROR] The samples give no iso-value (are all normals 0?)\n");
      return false;
    }
    centreWeights = {};
    ResetMemoryPeak();

    if ((stopped = Octree::StopRequested())) return false;
    return octree.ExtractIsoSurface(densityWeights.empty() ? nullptr : &densityWeights, solution, isoValue, *store,
                                    true, true, false);
  }();
  bool result = false;
  // `built` alone is not enough: a stop that arrives during extraction still discards the surface.
  if (!stopped && built && !(stopped = Octree::StopRequested())) result = StoreToMesh(*store, mesh);
  if (!result) mesh.Clear();
  // Frees the extracted surface before the normals are computed, as the mesh now holds its own
  // arrays.
  store.reset();
  mesh.ComputeNormals();
  return result;
}

bool PoissonMeshReconCPU(const int* threadCount, const MeshingPoints& points, float resolution, Mesh& mesh,
                         const std::vector<PolygonRegion3D>* regions, float roiResolution) {
  (void)roiResolution;
  if (points.Size() == 0) return true;
  // An empty region list is passed on as null, the same as no list.
  PointCloudStream stream(points, regions && !regions->empty() ? regions : nullptr);
  if (!RunPoissonRecon(threadCount, stream, resolution, mesh)) return false;
  PtCloudParameters parameters;
  parameters.pointSpacing = resolution;
  parameters.slot2 = 5;
  auto cloud = std::make_unique<PtCloud>(parameters);
  points.ExportToCloud(*cloud);
  const bool result = TransferColorsAndTrim(mesh, *cloud, std::max(threadCount ? *threadCount : 1, 1));
  cloud.reset();
  return result;
}

}  // namespace quarra::poisson
