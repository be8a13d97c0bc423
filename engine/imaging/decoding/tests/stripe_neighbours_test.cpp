#include "engine/imaging/decoding/StripeNeighbours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace quarra::stripe_neighbours {
namespace {

TEST(StripeNeighbours, FirstOfEqualColumnsAndNoCellTwice) {
  // Cells 1 and 3 share column 10 (the left is the first), cell 2 sits on col itself
  // and may be the right neighbour only because it is not the left one.
  const std::vector<float> codes{-1, 4, 10, 16, 22, std::nanf("")};
  const std::vector<float> columns{12, 10, 11, 10, 15, 11.5f};
  struct Case {
    float col;
    int left, right;
  } cases[] = {{11, 2, 4}, {10.5f, 1, 2}, {9, -1, 1}, {20, 4, -1}, {10, 1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.col);
    const Neighbours n = FindScalar(codes.data(), columns.data(), static_cast<int>(codes.size()), c.col);
    EXPECT_EQ(n.left, c.left);
    EXPECT_EQ(n.right, c.right);
  }
}

TEST(StripeNeighbours, AvxFormFindsTheScalarCellsOnOddSizes) {
  if (!__builtin_cpu_supports("avx")) GTEST_SKIP() << "no AVX on this processor";
  // Few distinct columns, so that ties, signed zeros and infinities meet often.
  const float inf = std::numeric_limits<float>::infinity();
  const float values[] = {-inf, -3.0f, -0.0f, 0.0f, 2.5f, 7.0f, 7.0f, 100.0f, inf, std::nanf("")};
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pick(0, 9), coin(0, 3);
  for (int n : {0, 1, 5, 7, 8, 9, 15, 16, 17, 42, 43, 61}) {
    for (int trial = 0; trial < 400; ++trial) {
      std::vector<float> codes(n), columns(n);
      for (int p = 0; p < n; ++p) {
        const int k = coin(rng);
        codes[p] = k == 0 ? -1.0f : (k == 1 ? std::nanf("") : static_cast<float>(p));
        columns[p] = values[pick(rng)];
      }
      const float col = values[pick(rng)];
      const Neighbours a = FindScalar(codes.data(), columns.data(), n, col);
      const Neighbours b = FindAvx(codes.data(), columns.data(), n, col);
      ASSERT_EQ(a.left, b.left) << "n " << n << " trial " << trial;
      ASSERT_EQ(a.right, b.right) << "n " << n << " trial " << trial;
    }
  }
}

}  // namespace
}  // namespace quarra::stripe_neighbours
