/*
 * Tests PatternProcessing first against a recording back-end, then against the real CPU one. The
 * recorder enters the manager through the OpenCL factory and shows which images and parameters
 * EnhanceImages passes on in each mode, and that failures reach the caller. The last test enhances
 * synthetic stripe images in place, runs the peak detector on them and compares the peaks with the
 * known columns.
 */
#include "engine/imaging/enhancement/PatternProcessing.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/tests/support/LogCapture.h"
#include "engine/imaging/peaks/DetectPeaks.h"
#include "engine/imaging/peaks/StripePeak.h"
#include "engine/imaging/enhancement/tests/stripe_fixture.h"

namespace quarra {
namespace {

using testing::MakeStripeFrame;
using testing::StripeFrame;

// Records what the back-end is asked to do.
class RecordingBackEnd : public ImageProcessor {
 public:
  bool Run(const std::vector<TImage<float, 2>*>& images, const std::vector<EnhanceParam>& params,
           bool adaptive) override {
    // Only the pointers are kept and no pixel is read, so the tests can pass images that were
    // never allocated.
    seenImages = images;
    seenParams = params;
    seenAdaptive = adaptive;
    return succeed;
  }
  bool Init(const std::array<int, 2>&, int) override { return true; }
  std::vector<TImage<float, 2>*> seenImages;
  std::vector<EnhanceParam> seenParams;
  bool seenAdaptive = false;
  bool succeed = true;
};

// Gives the holder a RecordingBackEnd and the caller a raw pointer to it. The holder owns the
// object, so the pointer is good only as long as the holder keeps it. The stored factory refers to
// the caller's backEnd variable, which must therefore outlive any further Initialize on this
// holder. AMD is the vendor because it leads to the OpenCL factory, the only one set here.
ImageProcessorManager& HolderWith(ImageProcessorManager& holder, RecordingBackEnd*& backEnd) {
  holder.SetFactory(ImageProcessorKind::OpenCL, [&](std::span<const float>) {
    auto made = std::make_unique<RecordingBackEnd>();
    backEnd = made.get();
    return made;
  });
  const float sigma = 2.0f;
  ImageProcessorManager::Initialize(holder, PlatformDevice{PlatformVendor::AMD, 0}, {&sigma, 1}, {544, 240}, 2);
  return holder;
}

// Exact float comparison is right here: the expected values are the stored parameters themselves,
// not results of arithmetic.
bool Same(const EnhanceParam& a, const EnhanceParam& b) {
  return a.smoothFactor == b.smoothFactor && a.rangeLimit == b.rangeLimit && a.templateSize == b.templateSize;
}

TEST(PatternProcessing, ParameterListsPerMode) {
  ImageProcessorManager holder;
  RecordingBackEnd* backEnd = nullptr;
  PatternProcessing processing(HolderWith(holder, backEnd));
  ASSERT_NE(backEnd, nullptr);
  // This is a reference to the live parameters, so the changes below take effect at the next
  // EnhanceImages call.
  RangeImageParameters& p = processing.Parameters();
  p.adaptiveRangeLimit = 33;
  p.adaptiveTemplateSize = 21;
  p.fineTemplateSize = 9;
  std::vector<TImage<float, 2>> images(10);
  std::vector<TImage<float, 2>*> pattern, fine;
  for (int i = 0; i < 10; ++i) (i < 6 ? pattern : fine).push_back(&images[i]);

  ASSERT_TRUE(processing.EnhanceImages(pattern, fine, false));
  ASSERT_EQ(backEnd->seenParams.size(), 10u);
  EXPECT_FALSE(backEnd->seenAdaptive);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    // Comparing addresses proves both the order, six pattern images and then the fine ones, and
    // that the caller's own images are passed. For example, fine[0] must arrive at position 6.
    EXPECT_EQ(backEnd->seenImages[i], &images[i]);
    // Global mode: no range limit and a 7 window whatever the block holds.
    const EnhanceParam want = i < 6 ? EnhanceParam{p.globalSmoothFactors[i], 0, 7}
                                    : EnhanceParam{p.fineSmoothFactor, p.fineRangeLimit, 9};
    EXPECT_TRUE(Same(backEnd->seenParams[i], want));
  }

  ASSERT_TRUE(processing.EnhanceImages(pattern, fine, true));
  EXPECT_TRUE(backEnd->seenAdaptive);
  for (int i = 0; i < 10; ++i) {
    // In adaptive mode the six pattern images share one smooth factor, range limit and window. The
    // fine images keep the parameters they have in global mode.
    const EnhanceParam want = i < 6 ? EnhanceParam{p.adaptiveSmoothFactor, 33, 21}
                                    : EnhanceParam{p.fineSmoothFactor, p.fineRangeLimit, 9};
    EXPECT_TRUE(Same(backEnd->seenParams[i], want)) << i;
  }
}

TEST(PatternProcessing, FailuresAreReported) {
  std::vector<TImage<float, 2>> images(7);
  std::vector<TImage<float, 2>*> six{&images[0], &images[1], &images[2], &images[3], &images[4], &images[5]};
  // This holder is never initialised, so it has no processor to run.
  ImageProcessorManager empty;
  PatternProcessing none(empty);
  testing::LogCapture log;
  EXPECT_FALSE(none.EnhanceImages(six, {}, false));
  EXPECT_EQ(log.Count("EnhanceImages fail"), 1);

  ImageProcessorManager holder;
  RecordingBackEnd* backEnd = nullptr;
  PatternProcessing processing(HolderWith(holder, backEnd));
  // The back-end would still succeed here, so the failure comes from the seventh pattern image
  // alone.
  six.push_back(&images[6]);
  EXPECT_FALSE(processing.EnhanceImages(six, {}, false));
  six.pop_back();
  // With six images again, the only cause left is the back-end's own result.
  backEnd->succeed = false;
  EXPECT_FALSE(processing.EnhanceImages(six, {}, false));
  EXPECT_EQ(log.Count("EnhanceImages fail"), 3);
}

TEST(PatternProcessing, EnhancedStripesAreFoundAtTheirColumns) {
  StripeFrame frame = MakeStripeFrame();
  ImageProcessorManager holder;
  const float sigmas[] = {2.0f, 4.0f};
  ASSERT_TRUE(ImageProcessorManager::Initialize(holder, PlatformDevice{PlatformVendor::CPU, 0}, sigmas,
                                                {StripeFrame::kWidth, StripeFrame::kHeight}, 2));
  PatternProcessing processing(holder);
  ASSERT_TRUE(processing.EnhanceImages(frame.Pointers(0, 6), frame.Pointers(6, 4), false));

  auto tables = std::make_unique<PeakTables>();
  auto detector = CreatePeakDetector();
  detector->Prepare();
  const int n = detector->Detect(frame.Pointers(), tables->allPeaks, tables->listA, tables->listB, tables->counts);

  // Every row of every image yields exactly its stripes, in order.
  std::size_t expected = 0;
  for (const auto& cols : frame.columns) expected += cols.size() * StripeFrame::kHeight;
  // This has to be an ASSERT: the loops below read allPeaks up to this count.
  ASSERT_EQ(static_cast<std::size_t>(n), expected);
  // Stripes with neighbours on both sides come out within 0.06 px (measured: 0.05);
  // the first and last fine stripes of a row, which lack a neighbour and which the
  // detector marks invalid, within 0.2 px (measured: 0.15).
  double worstValid = 0.0, worst = 0.0;
  int k = 0;
  // k advances once per expected stripe, so the nesting of image, row and stripe also checks the
  // order in which the detector writes its peaks.
  for (int i = 0; i < StripeFrame::kImages; ++i)
    for (int y = 0; y < StripeFrame::kHeight; ++y)
      for (std::size_t s = 0; s < frame.columns[i].size(); ++s, ++k) {
        const StripePeak& p = tables->allPeaks[k];
        ASSERT_EQ(p.label, i);
        ASSERT_EQ(p.row, y);
        const double error = std::fabs(p.col - frame.columns[i][s]);
        const bool end = s == 0 || s + 1 == frame.columns[i].size();
        // Only the fine images lose their end stripes; the first and last stripes of a pattern
        // image stay valid.
        ASSERT_EQ(p.valid, i >= 6 && end ? 0 : 1);
        worst = std::max(worst, error);
        if (p.valid) worstValid = std::max(worstValid, error);
      }
  EXPECT_LT(worstValid, 0.06);
  EXPECT_LT(worst, 0.2);
  for (int i = 0; i < StripeFrame::kImages; ++i) {
    // The counts cover valid peaks only. Image 6 has 40 stripes per row, from 14.22 in steps of
    // 13.1, so 38 are valid and its count is 38 * 240 = 9120. Image 0 keeps all 12, giving 2880.
    const int valid = static_cast<int>(frame.columns[i].size()) - (i >= 6 ? 2 : 0);
    EXPECT_EQ(tables->counts[i], valid * StripeFrame::kHeight) << i;
  }
}

}  // namespace
}  // namespace quarra
