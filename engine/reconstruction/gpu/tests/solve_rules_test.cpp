#include <gtest/gtest.h>

#include <vector>

#include "engine/reconstruction/gpu/SolveRules.h"

namespace quarra::gpupoisson {
namespace {

TEST(GpuSolveRules, OneBlockUpToTheLimit) {
  const auto one = PartitionBlocks(1000000, {}, -2.0f, 6.0f, 0.5f, 0.125f);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].left, -2.0f);
  EXPECT_EQ(one[0].right, 6.0f);
  // One node more is cut at the default limit: the first slab closes at slice 1's centre.
  const auto two = PartitionBlocks(1000001, {600000, 400001, 0}, -2.0f, 6.0f, 0.5f, 0.125f);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].right, -1.25f);
  EXPECT_EQ(two[1].left, -1.25f - 0.375f);
  EXPECT_EQ(two[1].right, 6.0f);
}

TEST(GpuSolveRules, SlabsCloseAtSliceCentresAndOverlapByThreeLeaves) {
  // 16 slices of width 0.5 from 0; limit 100 (the parameter), leaf 0.125.
  std::vector<std::uint32_t> counts(16, 30);
  const auto blocks = PartitionBlocks(480, counts, 0.0f, 8.0f, 0.5f, 0.125f, 100);
  // Slices 0-3 reach 120 at slice 3: close at 1.75, restart with slices 0-3 (120) so
  // slice 4 closes again at 2.25, and each next slice too.
  ASSERT_GE(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].left, 0.0f);
  EXPECT_EQ(blocks[0].right, 1.75f);
  EXPECT_EQ(blocks[1].left, 1.75f - 0.375f);
  EXPECT_EQ(blocks[1].right, 2.25f);
  EXPECT_EQ(blocks.back().right, 8.0f);  // the close at the last slice moves to the end
  EXPECT_EQ(blocks.size(), 13u);         // slices 3 to 15, no block appended after

  // Restart with the last four counts: a big slice carries into the next block.
  std::vector<std::uint32_t> uneven = {10, 10, 90, 5, 1, 1, 1, 1};
  const auto b = PartitionBlocks(119, uneven, 0.0f, 4.0f, 0.5f, 0.125f, 100);
  // 10 + 10 + 90 closes at slice 2 (1.25); the restart (110) closes slice 3 (1.75), the
  // next (115 + 1) slice 4, the next (106 + 1) slice 5; then 90 + 5 + 1 + 1 = 97 and two
  // more leave the last slices open, so a final block from 2.75 - 3 leaves is appended.
  ASSERT_EQ(b.size(), 5u);
  EXPECT_EQ(b[0].right, 1.25f);
  EXPECT_EQ(b[1].right, 1.75f);
  EXPECT_EQ(b[2].right, 2.25f);
  EXPECT_EQ(b[3].right, 2.75f);
  EXPECT_EQ(b[4].left, 2.75f - 0.375f);
  EXPECT_EQ(b[4].right, 4.0f);
}

TEST(GpuSolveRules, IsovalueSamplesAtMostTwoMillion) {
  const struct {
    std::uint32_t n, interval, count;
  } cases[] = {{1, 1, 1}, {2000000, 1, 2000000}, {2000001, 2, 1000000}, {5000000, 3, 1666666}};
  for (const auto& c : cases) {
    const IsovalueSampling s = ChooseIsovalueSampling(c.n);
    EXPECT_EQ(s.interval, c.interval) << c.n;
    EXPECT_EQ(s.count, c.count) << c.n;
  }
}

}  // namespace
}  // namespace quarra::gpupoisson
