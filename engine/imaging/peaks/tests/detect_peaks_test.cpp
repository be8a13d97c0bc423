#include "engine/imaging/peaks/DetectPeaks.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/tests/support/LogCapture.h"
#include "engine/imaging/peaks/DetectPeaksCPU.h"

namespace quarra {
namespace {

// Ten images of one size, black unless drawn on.
struct Frame {
  std::vector<std::unique_ptr<TImage<float, 2>>> images;
  int width;

  explicit Frame(int width = 544, int height = 4) : width(width) {
    for (int i = 0; i < 10; ++i) {
      images.push_back(std::make_unique<TImage<float, 2>>());
      images.back()->Allocate({width, height}, {1.0f, 1.0f});
    }
  }
  // A 5-pixel stripe centred on `column` (a whole number) in one row.
  void Stripe(int image, int row, int column) {
    for (int x = column - 2; x <= column + 2; ++x) images[image]->GetData()[row * width + x] = 100.0f;
  }
  std::vector<TImage<float, 2>*> Pointers() const {
    std::vector<TImage<float, 2>*> out;
    for (const auto& image : images) out.push_back(image.get());
    return out;
  }
};

struct Tables : PeakTables {
  int Detect(DetectPeaks& detector, const Frame& frame) {
    counts.fill(0);
    return detector.Detect(frame.Pointers(), allPeaks, listA, listB, counts);
  }
};

TEST(DetectPeaks, RecordsAndFineImageRules) {
  Frame frame;
  // Row 0: one fine stripe. Row 1: a 65-column gap. Row 2: a 64-column gap. Row 3:
  // the same columns in a pattern image, where no fine rule applies.
  frame.Stripe(7, 0, 300);
  for (int c : {100, 150, 215, 260}) frame.Stripe(8, 1, c);
  for (int c : {100, 150, 214, 260}) frame.Stripe(9, 2, c);
  for (int c : {100, 150, 215, 260}) frame.Stripe(2, 3, c);
  auto detector = CreatePeakDetector();
  detector->Prepare();
  Tables t;
  ASSERT_EQ(t.Detect(*detector, frame), 13);

  // Image order, then row order.
  struct Want {
    int label, row;
    float col;
    int valid;
  };
  const Want want[] = {{2, 3, 100, 1}, {2, 3, 150, 1}, {2, 3, 215, 1}, {2, 3, 260, 1}, {7, 0, 300, 0},
                       {8, 1, 100, 0}, {8, 1, 150, 0}, {8, 1, 215, 0}, {8, 1, 260, 0}, {9, 2, 100, 0},
                       {9, 2, 150, 1}, {9, 2, 214, 1}, {9, 2, 260, 0}};
  for (int k = 0; k < 13; ++k) {
    SCOPED_TRACE(k);
    const StripePeak& p = t.allPeaks[k];
    EXPECT_EQ(p.label, want[k].label);
    EXPECT_EQ(p.row, want[k].row);
    EXPECT_NEAR(p.col, want[k].col, 1e-4f);
    EXPECT_EQ(p.valid, want[k].valid);
    EXPECT_EQ(p.code, -1.0f);
    EXPECT_EQ(p.confirmed, 0);
    EXPECT_FLOAT_EQ(p.width, 60.0f);      // 10 x 6 pixels
    EXPECT_FLOAT_EQ(p.strength, 1000.0f);  // 10 x (400 + 400) / 8
  }
  // Valid ones only: four of label 2 in list A, two of label 9 in list B.
  EXPECT_EQ(t.counts[2], 4);
  EXPECT_EQ(t.counts[9], 2);
  EXPECT_EQ(t.counts[7] + t.counts[8], 0);
  EXPECT_EQ(t.listA[3].col, t.allPeaks[3].col);
  EXPECT_EQ(t.listB[1].col, t.allPeaks[11].col);
}

TEST(SplitPeaks, ListsByLabelAndRoom) {
  std::vector<StripePeak> peaks;
  for (int label : {0, 6, 7, 6, 9, 5, -1, 6}) {
    StripePeak p;
    p.label = static_cast<std::int8_t>(label);
    p.valid = 1;
    p.col = static_cast<float>(peaks.size());
    peaks.push_back(p);
  }
  peaks[5].valid = 0;
  std::vector<StripePeak> a(10), b(10);
  std::vector<int> counts(10, 0);
  EXPECT_TRUE(SplitPeaks(peaks, a, b, counts));
  EXPECT_EQ(counts, (std::vector<int>{1, 0, 0, 0, 0, 0, 3, 1, 0, 1}));
  for (int k : {0, 1, 2, 3}) EXPECT_EQ(a[k].col, std::vector<float>({0, 1, 3, 7})[k]);
  for (int k : {0, 1, 2, 3, 4}) EXPECT_EQ(b[k].col, std::vector<float>({1, 2, 3, 4, 7})[k]);

  // List B holds two: the later label 6 peaks go to neither list, label 9 is
  // dropped, and the counts describe what the lists hold.
  std::vector<StripePeak> smallB(2);
  counts.assign(10, 0);
  EXPECT_FALSE(SplitPeaks(peaks, a, smallB, counts));
  EXPECT_EQ(counts, (std::vector<int>{1, 0, 0, 0, 0, 0, 1, 1, 0, 0}));
  EXPECT_EQ(a[1].col, 1.0f);
  EXPECT_EQ(smallB[0].col, 1.0f);
  EXPECT_EQ(smallB[1].col, 2.0f);
}

TEST(DetectPeaks, FullTablesDropFurtherPeaks) {
  // Stripes every 10 columns in every row of all ten images of the largest size.
  Frame frame(544, 240);
  for (int i = 0; i < 10; ++i)
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 544; ++x) frame.images[i]->GetData()[y * 544 + x] = x % 10 < 5 ? 100.0f : 0.0f;
  DetectPeaksCPU detector;
  Tables full;
  const int all = full.Detect(detector, frame);
  ASSERT_GT(all, 100000);

  // Tables a fraction of that size: each stops where it is full.
  std::vector<StripePeak> allPeaks(5000), listA(3000), listB(1000);
  std::array<int, 10> counts{};
  testing::LogCapture log;
  EXPECT_EQ(detector.Detect(frame.Pointers(), allPeaks, listA, listB, counts), 5000);
  EXPECT_EQ(log.Count("peak table is full"), 1);
  int nA = 0, nB = 0;
  for (int label = 0; label < 10; ++label) {
    nA += label <= 6 ? counts[label] : 0;
    nB += label >= 6 ? counts[label] : 0;
  }
  EXPECT_LE(nA, 3000);
  EXPECT_LE(nB, 1000);
  for (int k = 0; k < 5000; ++k) {
    ASSERT_EQ(allPeaks[k].col, full.allPeaks[k].col) << k;
    ASSERT_EQ(allPeaks[k].label, full.allPeaks[k].label) << k;
  }
}

TEST(DetectPeaks, RefusesImagesLargerThanItsBuffers) {
  for (auto [width, height] : {std::pair{544, 241}, std::pair{545, 4}}) {
    Frame frame(width, height);
    frame.Stripe(0, 0, 100);
    Frame fits;
    fits.Stripe(1, 0, 100);
    frame.images[1] = std::move(fits.images[1]);
    DetectPeaksCPU detector;
    Tables t;
    testing::LogCapture log;
    // Image 0 is skipped with a log line; image 1 is of a size the detector takes.
    EXPECT_EQ(t.Detect(detector, frame), 1);
    EXPECT_EQ(t.allPeaks[0].label, 1);
    EXPECT_GE(log.Count("larger than 544x240"), 1);
  }
}

}  // namespace
}  // namespace quarra
