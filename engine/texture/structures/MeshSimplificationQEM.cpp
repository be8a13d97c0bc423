/*
 * Runs finishing's edge-collapse simplification on one mesh, copying the object's thread count and
 * candidate limit into a fresh Processor for each call, so no mesh pointer outlives Simplify.
 */
#include "engine/texture/structures/MeshSimplificationQEM.h"

#include <algorithm>

#include "engine/core/util/Log.h"
#include "engine/finishing/refine/MeshSimplication.h"

namespace quarra {

MeshSimplificationQEM::MeshSimplificationQEM() : threads_(RefineMent::Processor().threadCount) {}

bool MeshSimplificationQEM::Simplify(Mesh& mesh, float errorBound, const std::vector<std::uint8_t>& locked) {
  RefineMent::Processor processor;
  processor.threadCount = threads_;
  processor.maxCandidates = candidateLimit_;
  processor.mesh = &mesh;
  // The flags go on as a bare pointer without a length, so a wrong count has to be caught here,
  // before anything changes.
  if (!locked.empty() && locked.size() != static_cast<std::size_t>(std::max(mesh.GetVertexCount(), 0))) {
    QLOG_ERROR("MeshSimplificationQEM: {} lock flags for {} vertices; the mesh is left as it is", locked.size(),
               mesh.GetVertexCount());
    return false;
  }
  // No regions: the error bound alone decides.
  return RefineMent::MeshSimplication(processor, mesh, errorBound, locked.empty() ? nullptr : locked.data(), nullptr,
                                      0.0f);
}

}  // namespace quarra
