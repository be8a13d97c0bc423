#pragma once
// Operator and evaluation stencils. Away from the box all functions of one depth are
// translates of each other, so the integrals between a node's function and its
// neighbours' (and the neighbours' values at the node's centre or corners) are the
// same for every interior node: they are computed once per depth for a representative
// node at offset c = 2^(d-1) and read by interior nodes; the others compute entries
// directly.
// Layouts: 5-wide boxes at 25x + 5y + z, 3-wide at 9x + 3y + z. Laplacian and
// divergence child sets are numbered x-major (4bx + 2by + bz); the centre-value and
// corner child sets, and corners, in child order (bx + 2by + 4bz); corner child sets
// are corner-major [corner][child].
#include <array>
#include <vector>

#include "engine/reconstruction/poisson/OctNode.h"
#include "engine/reconstruction/spline/SplineBasis.h"

namespace quarra::poisson {

using Stencil5 = std::array<double, 125>;
using VectorStencil5 = std::array<std::array<double, 3>, 125>;
using Stencil3 = std::array<double, 27>;
using VectorStencil3 = std::array<std::array<double, 3>, 27>;

// Each builder returns without writing below depth 2 (the last three below depth 3).
void LaplacianStencil(int depth, const std::vector<IntegralTable>& integrals, Stencil5& out);
void LaplacianChildStencils(int depth, const std::vector<IntegralTable>& integrals, std::array<Stencil5, 8>& out);
void DivergenceStencil(int depth, const std::vector<IntegralTable>& integrals, VectorStencil5& out);
// derivativeOnParent: the derivative on the parent-depth function (else on the child's).
void DivergenceChildStencils(int depth, const std::vector<IntegralTable>& integrals, std::array<VectorStencil5, 8>& out,
                             bool derivativeOnParent);
void CenterValueStencil(int depth, const std::vector<CentreValueTable>& centreValues, Stencil3& out);
void CenterValueChildStencils(int depth, const std::vector<CentreValueTable>& centreValues, std::array<Stencil3, 8>& out);
void CornerValueChildStencils(int depth, const std::vector<CornerValueTable>& cornerValues,
                              std::array<std::array<Stencil3, 8>, 8>& out);
void CornerGradientStencil(int depth, const std::vector<CornerValueTable>& cornerValues, std::array<VectorStencil3, 8>& out);
void CornerGradientChildStencils(int depth, const std::vector<CornerValueTable>& cornerValues,
                                 std::array<std::array<VectorStencil3, 8>, 8>& out);

// Whether a node may read the same-depth stencils (offsets in [m + 2, 2^d - m - 2)) or
// the child stencils ([m + 4, 2^d - m - 4)), m = 2^(d-2) for boundary type 0, else 0.
bool UsesSameDepthStencil(const OctNode& node, int boundaryType);
bool UsesChildStencil(const OctNode& node, int boundaryType);

}  // namespace quarra::poisson
