/*
 * Pins how a box and a resolution become octree depths, and that a built tree's basis covers them.
 * Two table-driven tests call SelectReconstructionDepth with accepted and refused inputs. The
 * third feeds BuildSampleTree a two-point stream with unequal depth limits and reads back the
 * basis depth.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/reconstruction/poisson/Octree.h"
#include "engine/reconstruction/poisson/ReconstructionDepth.h"
#include "engine/reconstruction/poisson/tests/tree_fixtures.h"

namespace quarra::poisson {
namespace {

TEST(ReconstructionDepth, HalvingsOfTheExtent) {
  struct Case {
    double extent, resolution;
    int depth, roi;
    // Resolution over the cell width reached by halving: extent 10 at resolution 1 takes four
    // halvings to 0.625, so depth 4, ROI depth 5 and scale 1.6. With no or one halving, depth
    // stays at 2.
    double scale;
  } cases[] = {{16, 0.125, 7, 8, 1.0}, {0.2, 0.125, 2, 2, 0.125 / 0.1}, {0.1, 0.125, 2, 1, 0.125 / 0.1},
               {10, 1, 4, 5, 1.0 / 0.625}, {std::ldexp(1.0, 17), 1.0, 17, 18, 1.0}};
  for (const Case& c : cases) {
    // Unequal sides, with z flat, so the expected values hold only if the longest side decides.
    const double lo[3] = {-1, 2, 3}, hi[3] = {-1 + c.extent, 2 + c.extent / 2, 3};
    ReconstructionDepth d;
    ASSERT_TRUE(SelectReconstructionDepth(lo, hi, c.resolution, d)) << c.extent;
    EXPECT_EQ(d.depth, c.depth) << c.extent;
    EXPECT_EQ(d.roiDepth, c.roi) << c.extent;
    EXPECT_NEAR(d.scaleFactor, c.scale, 1e-12) << c.extent;
  }
}

TEST(ReconstructionDepth, RejectsWhatHasNoDepth) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    // The last case would need 18 halvings, one more than the deepest accepted above.
    double hi0, resolution;
  } cases[] = {{1, 0}, {1, -1}, {1, std::nan("")}, {1, inf}, {0, 0.1}, {inf, 0.1}, {std::nan(""), 0.1},
               {std::ldexp(1.0, 18), 1.0}};
  for (const Case& c : cases) {
    const double lo[3] = {0, 0, 0}, hi[3] = {c.hi0, 0, 0};
    ReconstructionDepth d;
    EXPECT_FALSE(SelectReconstructionDepth(lo, hi, c.resolution, d)) << c.hi0 << " " << c.resolution;
  }
}

TEST(ReconstructionDepth, TheBasisReachesTheDeepestTargetDepth) {
  testing::FreshAllocator fresh;
  class Two : public PointStream {
   public:
    void Rewind() override { i_ = 0; }
    bool NextPoint(double p[3], double n[3]) override {
      if (i_ >= 2) return false;
      for (int a = 0; a < 3; ++a) {
        p[a] = 0.1 * i_;
        n[a] = a == 2 ? 1 : 0;
      }
      ++i_;
      return true;
    }

   private:
    int i_ = 0;
  } stream;
  Octree octree;
  SampleTreeParameters p;
  p.maxDepth = 3;
  p.roiDepth = 2;  // one halving: the ROI depth is the shallower
  p.fullDepth = 1;
  p.splatDepth = 1;
  SamplePoints samples;
  NormalField normals;
  std::vector<double> density, centre;
  stream.Rewind();
  octree.BuildSampleTree(stream, p, samples, normals, density, centre);
  // The larger of maxDepth 3 and roiDepth 2.
  EXPECT_EQ(octree.fData.Depth(), 3);
}

}  // namespace
}  // namespace quarra::poisson
