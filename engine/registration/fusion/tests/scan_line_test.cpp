/*
 * Checks how runs of voxels merge into a column of fixed length, first on single cells, then on
 * whole lines. A cell holds a run length and sums already multiplied by the weight, so an average
 * is a sum divided by the weight. The line tests start from one empty run of 20 voxels, add run
 * lists whose boundaries cut it, and read back lengths, weights and averages. Two tests capture
 * the log, because bad lengths are reported there while the data is still added.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "engine/registration/tests/support/GridFixtures.h"
#include "engine/core/tests/support/LogCapture.h"
#include "engine/registration/fusion/ScanLine.h"

namespace quarra {
namespace {

constexpr std::uint32_t kDepth = 20;

ScanLine FreshLine() {
  ScanLine line;
  line.Assign(ScanCell(kDepth, 0, 0, 0, 0, 0));
  return line;
}

ScanCell Empty(std::uint32_t length) { return ScanCell(length, 0, 0, 0, 0, 0); }
ScanCell Seen(std::uint32_t length, std::int32_t value, std::int32_t weight) {
  return ScanCell(length, value, weight, 200, 100, 50);
}

std::uint32_t TotalLength(const ScanLine& line) {
  std::uint32_t total = 0;
  for (const ScanCell& c : line.Cells()) total += c.length;
  return total;
}

TEST(ScanCell, AveragesAndAccumulation) {
  ScanCell a = Seen(1, -700, 30);
  EXPECT_EQ(a.valueSum, -21000);
  EXPECT_EQ(a.ValueAverage(), -700);
  EXPECT_EQ(a.ColorAverage(0), 200u);
  a += Seen(1, -701, 30);
  EXPECT_EQ(a.weight, 60);
  EXPECT_EQ(a.ValueAverage(), -700);  // -42030 / 60 truncates toward zero
  // Without weight the averages are 0 rather than a division by zero.
  EXPECT_EQ(ScanCell().ValueAverage(), 0);
  EXPECT_EQ(ScanCell().ColorAverage(2), 0u);
}

TEST(ScanCell, WithdrawingRestoresExactly) {
  const ScanCell before = Seen(1, 1500, 80);
  ScanCell c = before;
  c += ScanCell(1, -2023, 37, 9, 250, 0);
  // The same observation with its weight negated cancels the sums: -2023 * 37 and -2023 * -37 add
  // up to 0.
  c += ScanCell(1, -2023, -37, 9, 250, 0);
  EXPECT_TRUE(testing::SameSums(c, before));
}

TEST(ScanCell, SumsSaturateInsteadOfWrapping) {
  ScanCell c = Seen(1, 2023, 1000000);
  // One sum of 2023000000 still fits in 32 bits, but the first addition would reach 4046000000, so
  // the clamp acts from there on.
  for (int i = 0; i < 5; ++i) c += Seen(1, 2023, 1000000);
  EXPECT_EQ(c.valueSum, std::numeric_limits<std::int32_t>::max());
  EXPECT_GT(c.ValueAverage(), 0);  // the sign of the surface side survives
  EXPECT_EQ(c.weight, 6000000);
}

TEST(ScanLine, MergeTable) {
  struct Case {
    const char* name;
    std::vector<std::vector<ScanCell>> merges;  // run lists merged in order into a fresh line
    std::vector<std::uint32_t> lengths;          // resulting runs
    std::vector<std::int32_t> weights;
  };
  // In the last row the boundaries of 5, 1, 14 and 3, 4, 13 combine at 3, 5, 6 and 7, which leaves
  // runs of 3, 2, 1, 1 and 13. Only the voxel at 5 is seen by both lists, hence 100 + 10.
  const std::vector<Case> cases = {
      {"only empty runs", {{Empty(5), Empty(15)}}, {20}, {0}},
      {"one voxel in the middle", {{Empty(5), Seen(1, 300, 100), Empty(14)}}, {5, 1, 14}, {0, 100, 0}},
      {"one full run", {{Seen(kDepth, -50, 40)}}, {20}, {40}},
      {"same voxel twice", {{Empty(5), Seen(1, 300, 100), Empty(14)}, {Empty(5), Seen(1, 300, 100), Empty(14)}},
       {5, 1, 14}, {0, 200, 0}},
      {"incoming run longer than the line run",
       {{Empty(5), Seen(1, 300, 100), Empty(14)}, {Empty(3), Seen(4, 10, 10), Empty(13)}},
       {3, 2, 1, 1, 13}, {0, 10, 110, 10, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScanLine line = FreshLine();
    for (auto runs : c.merges) line.Add(runs);
    // Must stop the test on a mismatch, because the loop below indexes the line by the expected
    // count.
    ASSERT_EQ(line.CellCount(), c.lengths.size());
    for (std::size_t i = 0; i < c.lengths.size(); ++i) {
      EXPECT_EQ(line.Cells()[i].length, c.lengths[i]) << i;
      EXPECT_EQ(line.Cells()[i].weight, c.weights[i]) << i;
    }
    EXPECT_EQ(TotalLength(line), kDepth);
  }
}

TEST(ScanLine, SameVoxelTwiceDoublesSumsKeepsAverage) {
  ScanLine line = FreshLine();
  for (int k = 0; k < 2; ++k) {
    std::vector<ScanCell> runs = {Empty(5), Seen(1, -1234, 70), Empty(14)};
    line.Add(runs);
  }
  const ScanCell& voxel = line.Cells()[1];
  EXPECT_EQ(voxel.valueSum, 2 * -1234 * 70);
  EXPECT_EQ(voxel.colorSum[0], 2u * 200 * 70);
  EXPECT_EQ(voxel.ValueAverage(), -1234);
}

TEST(ScanLine, SplitCopiesTheSums) {
  ScanLine line = FreshLine();
  std::vector<ScanCell> first = {Empty(6), Seen(4, 900, 50), Empty(10)};
  line.Add(first);
  // A later observation starting at the run's second voxel splits it there.
  std::vector<ScanCell> second = {Empty(7), Seen(1, -100, 50), Empty(12)};
  line.Add(second);
  // The cuts at 6, 7, 8 and 10 give runs of 6, 1, 1, 2 and 10.
  ASSERT_EQ(line.CellCount(), 5u);
  EXPECT_EQ(line.Cells()[1].length, 1u);
  EXPECT_EQ(line.Cells()[1].ValueAverage(), 900);
  EXPECT_EQ(line.Cells()[3].length, 2u);
  EXPECT_EQ(line.Cells()[3].ValueAverage(), 900);
  EXPECT_EQ(line.Cells()[3].ColorAverage(1), 100u);
  // The shared voxel averages (900 * 50 - 100 * 50) / 100 = 400.
  EXPECT_EQ(line.Cells()[2].ValueAverage(), 400);
}

TEST(ScanLine, LengthMismatchLogsOnceAndStillAdds) {
  testing::LogCapture log;
  ScanCell cell = Seen(3, 100, 10);
  cell += Seen(2, 100, 10);
  EXPECT_EQ(log.Count("cells don't have same length (3 vs 2)"), 1);
  EXPECT_EQ(cell.weight, 20);
}

TEST(ScanLine, RunsBeyondTheColumnStopTheMergeAndKeepTheLineWhole) {
  testing::LogCapture log;
  ScanLine line = FreshLine();
  // These runs cover 22 voxels of a column of 20, so the second one is merged for 18 voxels.
  std::vector<ScanCell> runs = {Empty(2), Seen(kDepth, 500, 20)};
  line.Add(runs);
  EXPECT_EQ(log.Count("[Bug]"), 1);
  EXPECT_EQ(TotalLength(line), kDepth);
  ASSERT_EQ(line.CellCount(), 2u);
  EXPECT_EQ(line.Cells()[1].weight, 20);  // what fitted was merged
}

}  // namespace
}  // namespace quarra
