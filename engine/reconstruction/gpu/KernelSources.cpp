#include "engine/reconstruction/gpu/KernelSources.h"

namespace quarra::gpupoisson {
namespace {

// The .cl files hold raw string literals, so the sources are compiled into the library.
// Adjacent literals join: the sample keys and the octree kernels form one source, and
// the neighbour lookup opens both sources that find neighbours through a parent.
constexpr const char* kOctreeSource =
#include "engine/reconstruction/gpu/SampleKeys.cl"
#include "engine/reconstruction/gpu/OctreeNodes.cl"
    ;
constexpr const char* kNeighboursSource =
#include "engine/reconstruction/gpu/NeighbourLookup.cl"
#include "engine/reconstruction/gpu/NodeNeighbours.cl"
    ;
constexpr const char* kDivergenceSource =
#include "engine/reconstruction/gpu/NeighbourLookup.cl"
#include "engine/reconstruction/gpu/Divergence.cl"
    ;
constexpr const char* kCoarseToFineSource =
#include "engine/reconstruction/gpu/CoarseToFine.cl"
    ;
constexpr const char* kBlockSolveSource =
#include "engine/reconstruction/gpu/BlockSolve.cl"
    ;
constexpr const char* kEvaluationSource =
#include "engine/reconstruction/gpu/Evaluation.cl"
    ;
constexpr const char* kExtractionSource =
#include "engine/reconstruction/gpu/NeighbourLookup.cl"
#include "engine/reconstruction/gpu/Extraction.cl"
    ;
constexpr const char* kLookupSource =
#include "engine/reconstruction/gpu/LookupTables.cl"
    ;
constexpr const char* kRadixSource =
#include "engine/reconstruction/gpu/RadixSort.cl"
    ;

}  // namespace

const std::array<const char*, 9>& KernelSources() {
  static const std::array<const char*, 9> sources = {
      kOctreeSource,    kNeighboursSource, kDivergenceSource, kCoarseToFineSource, kBlockSolveSource,
      kEvaluationSource, kExtractionSource, kLookupSource,     kRadixSource};
  return sources;
}

std::vector<int> ProgramSources(ProgramId program) {
  switch (program) {
    case ProgramId::Octree: return {0, 1};
    case ProgramId::Poisson: return {2, 3, 4, 5};
    case ProgramId::Mc: return {6};
    case ProgramId::Lut: return {7};
    case ProgramId::SortRadix: return {8};
  }
  return {};
}

}  // namespace quarra::gpupoisson
