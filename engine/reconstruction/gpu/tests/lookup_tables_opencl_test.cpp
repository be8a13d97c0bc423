/*
 * Runs the device through its lookup-table stage and compares the spline tables with integrals
 * computed on the host, and the constant tables with the host arrays of the same names. A table
 * index becomes a one-dimensional function through FunctionOf, HostIntegrals integrates a pair of
 * them, and the test walks every pair. The same test body runs once per work-group size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/imaging/gpu/PlatformSelector.h"
#include "engine/reconstruction/gpu/PoissonReconGPU.h"
#include "engine/reconstruction/gpu/PoissonReconGPUPimpl.h"
#include "engine/reconstruction/gpu/tests/support/GpuPoissonTesting.h"
#include "engine/reconstruction/tables/ReconstructionTables.h"
#include "engine/refine/input/MeshingPoints.h"

namespace quarra {
namespace {

// Initialised at namespace scope, before a test body reads it.
const bool kAdmitted = gpupoisson::testing::AdmitCpuRuntime();
using Pimpl = PoissonBasedMeshReconGPU::Pimpl;

using gpupoisson::testing::Read;

// Quadratic B-spline with support [-1.5, 1.5]. The pieces meet at 0.5, where both give 0.5.
double Spline(double t) {
  t = std::fabs(t);
  if (t <= 0.5) return 0.75 - t * t;
  if (t <= 1.5) return 0.5 * (1.5 - t) * (1.5 - t);
  return 0.0;
}
// Derivative with respect to t, an odd function; both pieces give -1 at t = 0.5.
double SplineDerivative(double t) {
  const double a = std::fabs(t), s = t < 0 ? -1.0 : 1.0;
  if (a <= 0.5) return -2.0 * t;
  if (a <= 1.5) return -s * (1.5 - a);
  return 0.0;
}

struct Function1D {
  double centre, width;
};
// Ids run depth by depth, with 2^d of them from 2^d - 1 on. For id 20 the loop stops at d = 4 and
// the position is 20 - 15 = 5; with leaf 0.25 and maxDepth 4 the width is 0.25 and the centre
// 0.125 + 1.25 = 1.375.
Function1D FunctionOf(int id, int maxDepth, double leaf) {
  int d = 0;
  while (id >= (2 << d) - 1) ++d;
  const double w = std::ldexp(leaf, maxDepth - d);
  return {w * 0.5 + (id - ((1 << d) - 1)) * w, w};
}

// Both integrals over the domain, by three-point Gauss rules between all breakpoints
// (exact for the piecewise quartic products).
void HostIntegrals(const Function1D& f, const Function1D& g, double domain, double& ff, double& dfdf) {
  std::vector<double> cuts = {0.0, domain};
  for (double b : {-1.5, -0.5, 0.5, 1.5}) {
    cuts.push_back(f.centre + b * f.width);
    cuts.push_back(g.centre + b * g.width);
  }
  std::sort(cuts.begin(), cuts.end());
  ff = dfdf = 0.0;
  const double nodes[3] = {-std::sqrt(0.6), 0.0, std::sqrt(0.6)}, weights[3] = {5.0 / 9, 8.0 / 9, 5.0 / 9};
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    // Breakpoints outside the domain are clamped and coinciding ones leave empty intervals, so the
    // sorted list needs no clean-up.
    const double l = std::max(0.0, cuts[i]), r = std::min(domain, cuts[i + 1]);
    if (r <= l) continue;
    for (int k = 0; k < 3; ++k) {
      const double u = 0.5 * (l + r) + 0.5 * (r - l) * nodes[k], wk = 0.5 * (r - l) * weights[k];
      const double tf = (u - f.centre) / f.width, tg = (u - g.centre) / g.width;
      ff += wk * Spline(tf) * Spline(tg);
      // The derivatives are in t and not divided by the width, so a function's product with itself
      // over its full support is w, not 1 / w.
      dfdf += wk * SplineDerivative(tf) * SplineDerivative(tg);
    }
  }
}

MeshingPoints Cloud(float extent) {
  MeshingPoints points;
  points.points = {0, 0, 0, 0, 0, 1, extent, extent, extent, 0, 0, 1};
  points.colors = {1, 2, 3, 4, 5, 6};
  points.weights = {1, 1};
  return points;
}

class GpuPoissonLookupTables : public ::testing::TestWithParam<int> {};

TEST_P(GpuPoissonLookupTables, InnerProductsIntegralsAndUploads) {
  ASSERT_TRUE(kAdmitted);
  auto recon = CreatePoissonGPU();
  Pimpl& p = recon->Implementation();
  ASSERT_EQ(p.initializeOpenCL(), 1);
  p.workGroupSize = GetParam();
  const float leaf = 0.25f;
  MeshingPoints points = Cloud(4.0f);  // extent 4 = 0.25 x 2^4: depth 4
  ASSERT_EQ(p.RunStages(points, leaf, Pimpl::Stage::LookupTables), 1);
  ASSERT_EQ(p.maxDepth, 4);
  // One row per id over all depths: 1 + 2 + 4 + 8 + 16 = 31 at depth 4.
  const int S = (2 << p.maxDepth) - 1;
  const auto ff = Read<float>(p, p.lookupTables.buf_LUTff);
  const auto dfdf = Read<float>(p, p.lookupTables.buf_LUTdfdf);
  ASSERT_EQ(ff.size(), std::size_t(S) * S);
  const double domain = std::ldexp(leaf, p.maxDepth);

  // Exact values: an interior node of depth 4 (k = 5) with itself and the next three.
  const int f = 15 + 5;
  const double w = leaf;
  // Functions k widths apart overlap over 3 - k widths, so at k = 3 the supports only touch and
  // both products are 0. With w = 0.25 the first value is 0.1375.
  const double expectedFf[4] = {0.55 * w, 13.0 / 60 * w, w / 120, 0.0};
  const double expectedDfdf[4] = {w, -w / 3, -w / 6, 0.0};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(ff[f * S + f + k], expectedFf[k], 1e-6) << k;
    EXPECT_NEAR(dfdf[f * S + f + k], expectedDfdf[k], 1e-6) << k;
  }
  // The root is as wide as the domain, so only its middle piece, t from -0.5 to 0.5, counts: 0.45
  // x 4 = 1.8 and 4 / 3.
  EXPECT_NEAR(ff[0], 0.45 * domain, 1e-5);
  EXPECT_NEAR(dfdf[0], domain / 3, 1e-5);

  double worst = 0.0;
  for (int a = 0; a < S; ++a) {
    for (int b = 0; b < S; ++b) {
      double hostFf, hostDfdf;
      HostIntegrals(FunctionOf(a, p.maxDepth, leaf), FunctionOf(b, p.maxDepth, leaf), domain, hostFf, hostDfdf);
      worst = std::max({worst, std::fabs(ff[a * S + b] - hostFf), std::fabs(dfdf[a * S + b] - hostDfdf)});
      // Symmetric up to the rounding of single precision (the two orders sum differently).
      EXPECT_NEAR(ff[a * S + b], ff[b * S + a], 1e-6 * domain) << a << " " << b;
      EXPECT_NEAR(dfdf[a * S + b], dfdf[b * S + a], 1e-6 * domain) << a << " " << b;
    }
  }
  EXPECT_LT(worst, 3e-6) << worst;
  // Nodes at the faces lose the part of their support outside the domain.
  EXPECT_LT(ff[15 * S + 15], ff[f * S + f]);

  const auto integrals = Read<float>(p, p.lookupTables.buf_LUTBSPIntegral);
  ASSERT_EQ(integrals.size(), std::size_t(6 * (p.maxDepth + 1)));
  // Integrals over the three cells under a spline, first of its value, then of its derivative.
  // They sum to 1 and 0, and are scaled by the cell width of each depth.
  const double pieces[6] = {1.0 / 6, 2.0 / 3, 1.0 / 6, 0.5, 0.0, -0.5};
  for (int d = 0; d <= p.maxDepth; ++d) {
    const double wd = std::ldexp(leaf, p.maxDepth - d);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(integrals[6 * d + k], pieces[k] * wd, 1e-5 * wd) << d << " " << k;
  }

  namespace tables = poisson::tables;
  // These tables are compared for exact equality, floats and lengths included, unlike the computed
  // ones above.
  EXPECT_EQ(Read<std::int32_t>(p, p.lookupTables.lutParent), tables::lutParent());
  EXPECT_EQ(Read<std::int32_t>(p, p.lookupTables.lutChild), tables::lutChild());
  EXPECT_EQ(Read<std::int32_t>(p, p.lookupTables.buf_LUTMCTriTable), tables::buf_LUTMCTriTable());
  EXPECT_EQ(Read<float>(p, p.lookupTables.buf_LUTBSPValue), tables::buf_LUTBSPValue());
  EXPECT_EQ(Read<std::int32_t>(p, p.lookupTables.buf_LUTOneRngNBR2OneRngNBROfTwoRngNBR),
            tables::buf_LUTOneRngNBR2OneRngNBROfTwoRngNBR());
  EXPECT_EQ(Read<std::int32_t>(p, p.lookupTables.lutNBR1stRingCoords), tables::lutNBR1stRingCoords());
  EXPECT_EQ(Read<float>(p, p.lookupTables.buf_LUTDownsampleParentNBRCoef), tables::buf_LUTDownsampleParentNBRCoef());
  EXPECT_EQ(Read<std::int32_t>(p, p.lookupTables.buf_LUTEdgeNeighborID2EdgeID), tables::buf_LUTEdgeNeighborID2EdgeID());
}

INSTANTIATE_TEST_SUITE_P(WorkGroupSizes, GpuPoissonLookupTables, ::testing::Values(128, 64));

}  // namespace
}  // namespace quarra
