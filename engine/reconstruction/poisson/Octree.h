#pragma once
// The reconstruction octree: the adaptive tree over the unit cube with its depth-sorted
// node list, the B-spline data and the per-node side tables indexed by node number.
// Distinct from the point-cloud octree of engine/core.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/reconstruction/poisson/NeighborCache.h"
#include "engine/reconstruction/poisson/OctNode.h"
#include "engine/reconstruction/poisson/SortedNodeTable.h"
#include "engine/reconstruction/poisson/SparseSymmetricMatrix.h"
#include "engine/reconstruction/poisson/Stencils.h"
#include "engine/reconstruction/spline/SplineBasis.h"
#include "engine/refine/RefineRunState.h"
#include "engine/refine/input/PointStream.h"

namespace quarra::poisson {

template <typename Real>
struct PlyValueVertex;
template <typename Vertex>
class CoredMeshData;

// Splatted normals: per node an index into `normals` (-1 = none yet).
struct NormalField {
  std::vector<std::int32_t> index;
  std::vector<std::array<double, 3>> normals;
};

// A screening sample: position in unit-cube coordinates, the weighted value of the
// coarser solution there, and its weight.
struct SamplePoint {
  std::array<double, 3> position{};
  double coarserValue = 0;
  double weight = 0;
};
struct SamplePoints {
  std::vector<std::int32_t> index;  // per node, -1 = no sample
  std::vector<SamplePoint> points;
};

// The parameters of BuildSampleTree, in the entry's order.
struct SampleTreeParameters {
  int minDepth = 0;
  int maxDepth = 0;     // target depth outside the regions of interest
  int roiDepth = 0;     // target depth inside them; depth of the B-spline data
  int fullDepth = 5;    // the tree is complete down to it
  int splatDepth = 0;   // depth of the density estimate (negative counts as 0)
  double samplesPerNode = 1.0;
  double scaleFactor = 1.0;  // cube edge over the samples' largest extent
  bool useConfidence = true;
  bool useNormalWeight = true;
  double screeningWeight = 1.0;  // screening is on when positive
  int adaptiveExponent = 1;
  int boundaryType = 1;
  std::array<double, 16> transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // row-major
  bool complete = false;
};

class Octree {
 public:
  // Root created with this thread's next node number (0 after the entry resets the
  // counter); one thread; screening off.
  Octree();
  Octree(const Octree&) = delete;
  Octree& operator=(const Octree&) = delete;

  // Clamped into -1..1: -1 zero value at the box, 0 free (data in the middle half),
  // 1 zero normal derivative at the box.
  void SetBoundaryType(int type);
  int BoundaryType() const { return boundaryType_; }

  // Key of one of the 12 edges (or 6 faces) of a node in the grid of resolution
  // 2^(maxDepth + 1): three 21-bit fields X | Y << 21 | Z << 42.
  static std::uint64_t EdgeKey(const OctNode& node, int edge, int maxDepth);
  static std::uint64_t FaceKey(const OctNode& node, int face, int maxDepth);

  // Gives every present neighbour of each grandparent of a depth-d node children
  // (d from the deepest depth down to 2), then rebuilds the sorted node list;
  // numberMap receives each position's old number. False when a child allocation
  // failed (the tree is then left as far as it got, the list not rebuilt).
  bool RefineNeighborhoods(std::vector<std::int32_t>& numberMap);

  // True when the node or a descendant has a normal with a component that is not 0.
  static bool HasNormalsBelow(const OctNode& node, const NormalField& normalField);

  // Operator entries between two nodes' functions from the integral tables; with
  // childParent the first node is one depth finer than the second.
  static double LaplacianEntry(const std::vector<IntegralTable>& integrals, int depth, const int offsets1[3],
                               const int offsets2[3], bool childParent);
  static std::array<double, 3> DivergenceEntry(const std::vector<IntegralTable>& integrals, int depth,
                                               const int offsets1[3], const int offsets2[3], bool childParent,
                                               bool derivativeOnFirst);

  // --- Density and normal splatting. Positions are unit-cube coordinates. The
  // creating forms take the neighbourhood from GetOrCreateNeighbors; the read-only
  // forms (create = false) never add nodes.
  // Splat weights of a position for the 3 neighbours per axis of a node (low, middle,
  // high for offsets -1, 0, +1).
  static void SplatWeights(const OctNode& node, const double position[3], double weights[3][3]);
  // False when a child allocation failed.
  bool SplatDensity(std::vector<double>& density, OctNode* node, const double position[3], NeighborCache& cache,
                    double weight);
  double InverseDensityAt(const std::vector<double>& density, OctNode* node, const double position[3],
                          NeighborCache& cache, bool create = true);
  // The fractional depth for the sample and its weight 4^-depth; returns the weight.
  double EstimateSampleDepth(const std::vector<double>& density, OctNode* node, const double position[3],
                             NeighborCache& cache, double samplesPerNode, double& depth, double& weight,
                             bool create = true);
  bool SplatNormalAtNode(OctNode* node, const double position[3], const double scaledNormal[3],
                         NormalField& normalField, NeighborCache& cache);
  // The sample's weight; -1 (with the error line) when the path to the splat depth is
  // missing; -2 when a child allocation failed.
  double SplatOrientedPoint(std::vector<double>& density, const double position[3], const double normal[3],
                            NormalField& normalField, NeighborCache& cache, int splatDepth, double samplesPerNode,
                            int minDepth, int maxDepth);

  // Builds the adaptive tree and its side tables from the stream. Returns the number
  // of samples that entered the tree: 0 when none passed the checks (an empty
  // reconstruction), -1 when a child allocation failed.
  int BuildSampleTree(PointStream& stream, const SampleTreeParameters& parameters, SamplePoints& samplePoints,
                      NormalField& normalField, std::vector<double>& densityWeights,
                      std::vector<double>& centreWeights);

  // --- Transfer between neighbouring depths (values indexed by node number minus the
  // depth's first list position). Restriction adds the depth-d values into depth d - 1
  // (nothing for depth 0); prolongation adds depth d - 1 into depth d (nothing at or
  // below the minimum depth). Needs the sorted node list.
  void RestrictToCoarser(int depth, const double* fine, double* coarse) const;
  void ProlongToFiner(int depth, const double* coarse, double* fine) const;
  void ProlongToFiner(int depth, const std::array<double, 3>* coarse, std::array<double, 3>* fine) const;
  // Per axis, for a node's offset at its depth: the first parent-neighbour index (0..2)
  // and the weights of the two parent-level functions it touches.
  void TransferWeights(int offset, int depth, int& start, double weights[2]) const;

  // The right-hand side of the Poisson system: per node (all depths, by node number)
  // the integral of the splatted normal field against the gradient of the node's
  // function. False (with the error line, constraints left empty) when the arrays
  // cannot be had.
  bool ComputeDivergenceConstraints(const NormalField& normalField, std::vector<double>& constraints);

  // --- Per-depth systems. Coefficient arrays (solution, coarser solution) are indexed
  // by node number; rows by list position within the depth, columns depth-relative.
  // Entries the row of the box's centre node will have (symmetric: the present nodes
  // whose number is not below the centre's).
  static int CountRowEntries(const NeighborBox5& box, bool symmetric);
  // Laplacian entries with the centre's 5x5x5 neighbours plus, with screening, the
  // sample term of the inner 3x3x3 block; the diagonal first (halved when symmetric).
  int FillMatrixRow(const SamplePoints& samplePoints, const NeighborBox5& box, MatrixEntry* row, int columnOffset,
                    const std::vector<IntegralTable>& integrals, const Stencil5& stencil, bool symmetric) const;
  // All nodes of the depth, symmetric rows; with subtractCoarser the coarser solution's
  // coupling is moved into the constraints.
  int BuildDepthMatrix(const SamplePoints& samplePoints, SparseSymmetricMatrix& matrix, std::vector<double>& constraints,
                       const std::vector<IntegralTable>& integrals, int depth, const std::vector<double>& coarser,
                       bool subtractCoarser) const;
  // The nodes at positions [start, end) of the depth (relative to its first), full rows.
  int BuildRestrictedDepthMatrix(const SamplePoints& samplePoints, SparseSymmetricMatrix& matrix,
                                 std::vector<double>& constraints, const std::vector<IntegralTable>& integrals, int depth,
                                 const std::vector<double>& coarser, bool subtractCoarser, int start, int end) const;
  void SubtractCoarserSolution(const SamplePoints& samplePoints, const NeighborBox5& box, const NeighborBox5& parentBox,
                               const OctNode& node, std::vector<double>& constraints, const std::vector<double>& coarser,
                               const std::vector<IntegralTable>& integrals, const Stencil5& childStencil) const;
  // Weight x the coarser solution (parent-depth functions) at the sample of a node.
  double CoarserValueAtSample(const SamplePoint& sample, NeighborCache& cache, OctNode* node,
                              const std::vector<double>& coarser) const;
  // Weight x the next finer depth's solution at the sample of a node.
  double FinerValueAtSample(const SamplePoint& sample, NeighborCache& cache, OctNode* node,
                            const std::vector<double>& finer) const;
  void SetCoarserPointValues(SamplePoints& samplePoints, int depth, const std::vector<double>& coarser) const;
  // The value of one basis function (depth, offset per axis) at a point inside the
  // depth's cell `cell` (per axis), from the piece table; 0 outside the range.
  double PieceValue(int depth, const int offsets[3], const int cell[3], const double point[3]) const;

  // --- Depth solvers and the multigrid driver.
  // Squared norms of one depth's solve (right-hand side, residual before and after).
  struct DepthNorms {
    double rhs = 0, before = 0, after = 0;
  };
  // Conjugate gradients on the whole depth; returns the iterations done.
  int SolveDepthCG(SamplePoints& samplePoints, int depth, const std::vector<IntegralTable>& integrals,
                   std::vector<double>& solution, std::vector<double>& constraints, std::vector<double>& coarser,
                   int iterations, bool showResidual, DepthNorms* norms, double accuracy);
  // Gauss-Seidel on a descending window of z slices, 27 colour groups per slice, each
  // slice swept `iterations` times; returns the iteration count. keepPeak leaves the
  // process-wide memory peak as this call found it.
  int SolveDepthGS(SamplePoints& samplePoints, int depth, const std::vector<IntegralTable>& integrals,
                   std::vector<double>& solution, std::vector<double>& constraints, std::vector<double>& coarser,
                   int iterations, bool showResidual, DepthNorms* norms, bool keepPeak);
  // Rows swept per z slice by the last SolveDepthGS (what its sweeps reported).
  std::vector<std::int64_t> lastSweptRows;
  // 27 lists of the positions (relative to first) of the nodes [first, last) of the list
  // by colour (x mod 3) + 3 (y mod 3) + 9 (z mod 3).
  void AssignSliceColors(int first, int last, std::vector<std::vector<int>>& groups) const;
  // The cascadic solve, coarse to fine; returns one coefficient per node (a partial
  // solution when a stop was requested).
  std::vector<double> SolveMultigrid(SamplePoints& samplePoints, std::vector<double>& constraints, bool showResidual,
                                     int iterations, int maxSolveDepth, int cgDepth, double accuracy);
  // The finer solution (indexed by node number) moved to the coarser depth through the
  // Laplacian and through the coarser depth's samples; the output is one value per node
  // of depth d - 1, indexed within that depth. Kept for a two-way multigrid cycle; the
  // cascadic driver does not call them.
  void ProjectFinerSolution(const std::vector<IntegralTable>& integrals, int depth, const std::vector<double>& finer,
                            std::vector<double>& coarserOutput) const;
  void ProjectFinerPointValues(const SamplePoints& samplePoints, int depth, const std::vector<double>& finer,
                               std::vector<double>& coarserOutput) const;

  // --- The implicit function: solution (the node's depth) plus the accumulated coarser
  // solution (the parent depth), both indexed by node number.
  // Value at a leaf's centre, through the stencils (interior nodes) or the table; the
  // parent level only above the minimum depth. A node with children gets a warning line.
  double getCenterValue(NeighborCache& cache, OctNode* node, const std::vector<double>& solution,
                        const std::vector<double>& coarser, const std::vector<CentreValueTable>& centreValues,
                        const Stencil3& ownStencil, const Stencil3& parentStencil, bool useStencils) const;
  // Value (and gradient in unit-cube coordinates) at corner c = cx + 2cy + 4cz of a node,
  // from -0.5 for boundary type -1. With stencils (interior nodes) the parent values and
  // all gradient terms come from them (corner-major, child order).
  struct CornerStencils {
    const std::array<std::array<Stencil3, 8>, 8>* parentValues = nullptr;
    const std::array<VectorStencil3, 8>* gradients = nullptr;
    const std::array<std::array<VectorStencil3, 8>, 8>* parentGradients = nullptr;
  };
  double CornerValue(NeighborCache& cache, OctNode* node, int corner, const std::vector<double>& solution,
                     const std::vector<double>& coarser, const std::vector<CornerValueTable>& cornerValues,
                     const CornerStencils* stencils) const;
  std::array<double, 4> CornerValueAndGradient(NeighborCache& cache, OctNode* node, int corner,
                                               const std::vector<double>& solution, const std::vector<double>& coarser,
                                               const std::vector<CornerValueTable>& cornerValues,
                                               const CornerStencils* stencils) const;
  // The iso-value: the centre values of the nodes weighted by their centre weights.
  // False when the weights sum to 0 or the quotient is not finite.
  bool ComputeIsoValue(const std::vector<double>& solution, const std::vector<double>& centreWeights, double& isoValue) const;

  // Per node number: the solution of the depths below the deepest plus everything
  // coarser prolonged to each of them (the parent-depth part of every evaluation).
  std::vector<double> AccumulatedCoarserSolution(const std::vector<double>& solution) const;

  // The level set at the iso-value as triangles (polygons with polygonOutput) in the
  // store; vertices are shared through their edge keys, crossings on coarse edges come
  // from the finer cells around them, so leaves of different depths meet without
  // cracks. Density weights may be null. False, with an error line, when the tables
  // are inconsistent (the store then holds a partial surface).
  bool ExtractIsoSurface(const std::vector<double>* densityWeights, const std::vector<double>& solution,
                         double isoValue, CoredMeshData<PlyValueVertex<double>>& store, bool nonLinearFit,
                         bool addBarycentre, bool polygonOutput);

  // The refine run's stop request, asked between the groups of the long stages.
  static bool StopRequested() { return IsRefineStopRequested(__FILE__, __LINE__); }

  SortedNodeTable sNodes;
  int minDepth = 0;
  bool constrainValues = false;
  double scale = 1.0;
  std::array<double, 3> center{};
  SplineBasis fData;
  int threads = 1;
  OctNode tree;
  // Set by BuildSampleTree.
  int splatDepth = 0;
  int fullDepth = 0;
  int maxDepth = 0;
  double samplesPerNode = 1.0;
  double screeningWeight = 0.0;  // final screening weight (after step 13)

 private:
  int boundaryType_ = 0;
};

}  // namespace quarra::poisson
