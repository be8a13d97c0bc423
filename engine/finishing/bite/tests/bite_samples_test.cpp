// What the bite refinement prepares before it solves: the reddish-colour filter of a
// jaw cloud, the jaw grid over the cloud and the entry's rotation centre.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine/finishing/bite/BiteCatalogEntry.h"
#include "engine/finishing/bite/BiteColourFilter.h"
#include "engine/finishing/bite/JawGrid.h"
#include "engine/finishing/tests/support/PlainBiteCatalog.h"

namespace quarra {
namespace {

struct Colour {
  std::uint8_t r, g, b;
};
constexpr Colour kPink{215, 110, 120};   // gums
constexpr Colour kIvory{235, 225, 200};  // teeth
constexpr Colour kGrey{180, 180, 180};

// `count` points of one colour on a row at height z, 0.1 apart.
void AddRow(PtCloud& cloud, int count, Colour c, float z) {
  for (int i = 0; i < count; ++i) {
    Point p(0.1f * static_cast<float>(i), 0.0f, z, 0.0f, 0.0f, 1.0f);
    p.red = c.r, p.green = c.g, p.blue = c.b;
    cloud.Insert(p);
  }
}

std::array<int, 3> CountColours(PtCloud& cloud) {
  std::array<int, 3> n{0, 0, 0};
  for (const Point* p : cloud.GetPoints()) {
    n[0] += p->red == kPink.r && p->green == kPink.g;
    n[1] += p->red == kIvory.r && p->green == kIvory.g;
    n[2] += p->red == kGrey.r && p->green == kGrey.g;
  }
  return n;
}

TEST(BiteSamples, TheReddishPeakAndWhatLiesNearIt) {
  // Hue 359° is bin 255: 253 bins from a peak at bin 2, wrapped to -3.
  EXPECT_TRUE(IsNearPeak({2, 31}, 255, 0, 3));
  EXPECT_FALSE(IsNearPeak({20, 31}, 255, 0, 3));
  EXPECT_FALSE(IsNearPeak({2, 10}, 255, 0, 3)) << "saturation bins too far apart";

  std::vector<std::int32_t> histogram(kHueBins * kSaturationBins, 0);
  HueSaturationPeak peak;
  FindReddishPeak(peak, histogram.data());
  EXPECT_EQ(peak.hue, -1);
  histogram[100 + kHueBins * 5] = 50;  // not reddish
  histogram[3 + kHueBins * 7] = 4;
  histogram[230 + kHueBins * 2] = 9;
  histogram[231 + kHueBins * 1] = 9;  // equal: the first scanned stays
  FindReddishPeak(peak, histogram.data());
  EXPECT_EQ(peak.hue, 230);
  EXPECT_EQ(peak.saturation, 2);

  // Saturation 1.0 is bin 32: never counted, though near a peak at bin 25 or more.
  PtCloud pure(PtCloudParameters{0.05f, 5});
  AddRow(pure, 10, {255, 0, 0}, 0.0f);
  HueSaturationPeak none;
  BuildHueSaturationPeak(none, pure);
  EXPECT_EQ(none.hue, -1);
  EXPECT_TRUE(IsNearPeak({0, 25}, 255, 0, 0));
}

TEST(BiteSamples, GumsGoTeethAndGreysStay) {
  PtCloud jaw(PtCloudParameters{0.05f, 5});
  AddRow(jaw, 300, kPink, 0.0f);
  AddRow(jaw, 200, kIvory, 1.0f);
  AddRow(jaw, 100, kGrey, 2.0f);
  RemoveDominantRedPoints(jaw);
  EXPECT_EQ(CountColours(jaw), (std::array<int, 3>{0, 200, 100}));

  // Greys have hue 0: they neither make the peak nor go with it. Pale gums (saturation
  // bin 2) are the peak; deeper ones (bin 8) lie near it, not near a grey peak.
  PtCloud pale(PtCloudParameters{0.05f, 5});
  AddRow(pale, 400, kGrey, 0.0f);
  AddRow(pale, 100, {200, 185, 185}, 1.0f);
  AddRow(pale, 60, {200, 145, 145}, 2.0f);
  RemoveDominantRedPoints(pale);
  EXPECT_EQ(pale.GetPointCount(), 400);
  EXPECT_EQ(CountColours(pale)[2], 400);

  // A white or grey jaw has no reddish peak at all and keeps everything.
  PtCloud grey(PtCloudParameters{0.05f, 5});
  AddRow(grey, 400, kGrey, 0.0f);
  AddRow(grey, 50, kIvory, 1.0f);
  RemoveDominantRedPoints(grey);
  EXPECT_EQ(CountColours(grey), (std::array<int, 3>{0, 50, 400}));
}

TEST(BiteSamples, TheJawGridCoversTheCloudWithItsMargin) {
  PtCloud jaw(PtCloudParameters{0.05f, 5});
  AddRow(jaw, 31, kIvory, 0.5f);  // x 0..3, y 0, z 0.5
  AddRow(jaw, 20, kPink, 0.0f);   // taken out before the grid is made
  JawGrid grid;
  BuildJawGrid(&jaw, &grid, BiteGridParameters{});
  ASSERT_TRUE(grid.IsReady());
  EXPECT_EQ(jaw.GetPointCount(), 31);
  EXPECT_FLOAT_EQ(grid.Truncation(), 0.8f);
  const auto& origin = grid.Grid().GetOrigin();
  EXPECT_NEAR(origin[0], -1.1f, 1e-5f);
  EXPECT_NEAR(origin[1], -1.1f, 1e-5f);
  EXPECT_NEAR(origin[2], 0.5f - 1.1f, 1e-5f);
  const auto& dims = grid.Grid().GetDims();
  EXPECT_EQ(dims[0], static_cast<int>((3.0f + 2.2f) / 0.1f) + 1);
  EXPECT_EQ(dims[1], static_cast<int>(2.2f / 0.1f) + 1);
  EXPECT_EQ(dims[2], static_cast<int>(2.2f / 0.1f) + 1);
  EXPECT_FLOAT_EQ(grid.Grid().GetVoxelSize()[2], 0.1f);

  BuildJawGrid(nullptr, &grid, BiteGridParameters{});  // nothing happens
  BuildJawGrid(&jaw, nullptr, BiteGridParameters{});
  EXPECT_EQ(jaw.GetPointCount(), 31);
}

TEST(BiteSamples, TheEntryCentreIsTheMeanOfTheViewPoints) {
  BiteCatalogEntry entry;
  entry.centre = {7.0f, 7.0f, 7.0f};
  ComputeEntryCentre(entry);  // no catalog: unchanged
  EXPECT_EQ(entry.centre, (BitePoint{7.0f, 7.0f, 7.0f}));
  testing::PlainBiteCatalog catalog;
  entry.views = &catalog;
  ComputeEntryCentre(entry);  // no points: the count is taken as 1
  EXPECT_EQ(entry.centre, (BitePoint{0.0f, 0.0f, 0.0f}));
  catalog.points = {{1, 2, 3}, {3, 2, 1}, {2, 5, 2}};
  ComputeEntryCentre(entry);
  EXPECT_EQ(entry.centre, (BitePoint{2.0f, 3.0f, 2.0f}));
}

}  // namespace
}  // namespace quarra
