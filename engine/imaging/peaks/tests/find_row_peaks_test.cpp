/*
 * Checks the single-row stripe search on synthetic rows whose answers can be worked out by hand.
 * Small helpers build a row and run the search with ample buffers, and many cases sit just inside
 * or outside one limit. The last test passes short buffers of its own.
 */
#include "engine/imaging/peaks/FindRowPeaks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace quarra {
namespace {

// Gives the search exactly the scratch it needs and more slots than these rows can fill, then cuts
// the vector to the number found.
std::vector<StripePeak> Find(const std::vector<float>& row, int type = 2) {
  std::vector<float> scratch(2 * row.size());
  std::vector<StripePeak> peaks(544);
  peaks.resize(FindRowPeaks(row, type, peaks, scratch));
  return peaks;
}

// A row of `width` pixels from a profile over the column.
std::vector<float> Row(int width, const std::function<float(int)>& profile) {
  std::vector<float> row(width);
  for (int x = 0; x < width; ++x) row[x] = profile(x);
  return row;
}

// Between dark sides, a box of 4 or more pixels measures one wider than its count: for first 16
// and count 4 the difference is lowest at column 15 and highest at 20.
std::vector<float> Box(int first, int count, float height, float left = 0.0f, float right = 0.0f) {
  return Row(48, [=](int x) { return x < first ? left : (x < first + count ? height : right); });
}

TEST(FindRowPeaks, AcceptanceTable) {
  struct Case {
    const char* name;
    std::vector<float> row;
    int type;
    int peaks;
    float width;  // of the first peak, in pixels
  };
  // A level of 17 on 10 swings by 2 x (68 - 40) = 56, above the pattern limit 8 x 6 = 48 but not
  // above the fine limit 8 x 7 = 56, as the test is strict. The box of height 7 also swings by 56,
  // so it is its sum of 28, under 30, that rejects it.
  const Case cases[] = {
      {"period-7 stripes are 4 wide", Row(64, [](int x) { return x % 7 < 3 ? 100.0f : 0.0f; }), 2, 0, 0},
      {"4-pixel box is 5 wide", Box(16, 4, 100.0f), 2, 1, 5},
      {"14-pixel box is 15 wide", Box(16, 14, 100.0f), 2, 1, 15},
      {"15-pixel box is 16 wide", Box(16, 15, 100.0f), 2, 0, 0},
      {"width 13 passes the other types", Box(16, 12, 100.0f), 0, 1, 13},
      {"width 14 fails the other types", Box(16, 13, 100.0f), 0, 0, 0},
      {"falling flank 2.5 times the rising one", Box(16, 4, 100.0f, 60.0f), 2, 1, 5},
      {"falling flank 3.3 times the rising one", Box(16, 4, 100.0f, 70.0f), 2, 0, 0},
      {"rising flank 3.3 times the falling one", Box(16, 4, 100.0f, 0.0f, 70.0f), 2, 0, 0},
      {"4-pixel sum 32", Box(16, 4, 8.0f), 2, 1, 5},
      {"4-pixel sum 28", Box(16, 4, 7.0f), 2, 0, 0},
      {"contrast 56 passes pattern images", Box(16, 4, 17.0f, 10.0f, 10.0f), 2, 1, 5},
      {"contrast 56 fails fine images", Box(16, 4, 17.0f, 10.0f, 10.0f), 1, 0, 0},
      {"8 pixels are too short", Row(8, [](int x) { return x == 4 ? 200.0f : 0.0f; }), 2, 0, 0},
      {"flat row", Row(48, [](int) { return 90.0f; }), 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto peaks = Find(c.row, c.type);
    ASSERT_EQ(static_cast<int>(peaks.size()), c.peaks);
    if (c.peaks == 0) continue;
    const StripePeak& p = peaks[0];
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.code, -1.0f);
    EXPECT_EQ(p.label, -1);
    EXPECT_EQ(p.valid, 1);
  }
}

TEST(FindRowPeaks, ContrastAndCentre) {
  // A 4-pixel box of 100: the difference swings from -400 to +400, contrast 800 / 8.
  const auto box = Find(Box(16, 4, 100.0f));
  // The difference is -100 at column 17 and +100 at 18, so the fraction is 0.5, which the
  // correction leaves as it is.
  ASSERT_EQ(box.size(), 1u);
  EXPECT_FLOAT_EQ(box[0].strength, 100.0f);
  EXPECT_NEAR(box[0].col, 17.5f, 1e-5f);

  // Symmetric stripes centred between pixels come out exactly; a quarter pixel off
  // the grid is within the interpolation's small bias.
  for (double centre : {30.5, 30.25, 29.75}) {
    SCOPED_TRACE(centre);
    const auto peaks =
        Find(Row(64, [&](int x) { return static_cast<float>(200.0 * std::exp(-(x - centre) * (x - centre) / 4.5)); }));
    ASSERT_EQ(peaks.size(), 1u);
    EXPECT_NEAR(peaks[0].col, centre, centre == 30.5 ? 1e-4 : 0.05);
  }
}

TEST(FindRowPeaks, StopsAtCapacityAndNeedsScratch) {
  const auto row = Row(200, [](int x) { return x % 10 < 5 ? 100.0f : 0.0f; });
  ASSERT_GT(Find(row).size(), 10u);
  std::vector<float> scratch(2 * row.size());
  std::vector<StripePeak> three(3);
  EXPECT_EQ(FindRowPeaks(row, 2, three, scratch), 3);
  // 200 floats are half of the 400 this row needs, so the search returns before reading a pixel.
  std::vector<float> small(row.size());
  EXPECT_EQ(FindRowPeaks(row, 2, three, small), 0);
}

}  // namespace
}  // namespace quarra
