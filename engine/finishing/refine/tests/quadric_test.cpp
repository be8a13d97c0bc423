#include <gtest/gtest.h>

#include <cmath>

#include "engine/finishing/refine/Quadric.h"

namespace quarra {
namespace {

TEST(Quadric, PlanesDistancesAndOptimalPoints) {
  // z = 2, weight 3: the squared distance whatever the weight.
  const Quadric plane = Quadric::FromPlane(0, 0, 1, -2, 3);
  const float p[3] = {5, -1, 4.5f};
  EXPECT_DOUBLE_EQ(plane.Evaluate(p), 6.25);
  float out[3];
  EXPECT_FALSE(plane.OptimalPoint(out));  // rows x and y of the block are zero

  // Three orthogonal planes meet in one point, of error 0.
  Quadric corner = Quadric::FromPlane(1, 0, 0, -1, 1) + Quadric::FromPlane(0, 1, 0, -2, 2);
  corner += Quadric::FromPlane(0, 0, 1, 3, 4);
  ASSERT_TRUE(corner.OptimalPoint(out));
  EXPECT_NEAR(out[0], 1.0f, 1e-6f);
  EXPECT_NEAR(out[1], 2.0f, 1e-6f);
  EXPECT_NEAR(out[2], -3.0f, 1e-6f);
  EXPECT_NEAR(corner.Evaluate(out), 0.0, 1e-12);
  // Normalising keeps the averaged error.
  Quadric normal = corner;
  normal.Normalize();
  EXPECT_DOUBLE_EQ(normal.Weight(), 1.0);
  EXPECT_NEAR(normal.Evaluate(p), corner.Evaluate(p), 1e-12);

  // A pivot that is exactly zero: two parallel planes leave the block singular.
  const Quadric parallel = Quadric::FromPlane(1, 1, 0, 0, 1) + Quadric::FromPlane(0, 0, 1, 0, 1);
  EXPECT_FALSE(parallel.OptimalPoint(out));

  // Weight 0 evaluates to a non-number, never below a threshold, and stays as it is.
  Quadric empty;
  EXPECT_TRUE(std::isnan(empty.Evaluate(p)));
  EXPECT_FALSE(empty.Evaluate(p) < 1.0);
  empty.Normalize();
  EXPECT_EQ(empty.Weight(), 0.0);
}

}  // namespace
}  // namespace quarra
