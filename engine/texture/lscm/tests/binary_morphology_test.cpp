/*
 * Compares dilation and erosion with OpenCV pixel by pixel, over every combination of structuring
 * element, mask density and image size listed. Random images go into a PaddedMask, through the
 * operation, and back out as an image for the comparison. Two further tests pin down which element
 * sizes are refused, with the destination left unwritten, and what border replication puts into
 * each margin cell.
 */
#include "engine/texture/lscm/BinaryMorphology.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <random>

#include "engine/texture/lscm/tests/PaddedMask.h"

namespace quarra {
namespace {

using testing::PaddedMask;

struct Element {
  const char* name;
  int width, height;
  std::vector<std::uint8_t> cells;
};

std::vector<Element> Elements() {
  std::vector<Element> elements;
  elements.push_back({"disc 7x7", 7, 7, {kDiscElement7.begin(), kDiscElement7.end()}});
  elements.push_back({"cross 3x3", 3, 3, {0, 1, 0, 1, 1, 1, 0, 1, 0}});
  Element region{"region 31x31", 31, 31, std::vector<std::uint8_t>(31 * 31)};
  // Cuts a triangle off each corner: row 0 keeps columns 8 to 22, and row 8 is the first one kept
  // whole. Each triangle has 8 + 7 + ... + 1 = 36 cells, so 961 - 144 = 817 remain set. The
  // symmetric octagon has half size 15, one less than the largest accepted.
  for (int r = 0; r < 31; ++r)
    for (int c = 0; c < 31; ++c) region.cells[r * 31 + c] = std::min(r, 30 - r) + std::min(c, 30 - c) >= 8;
  elements.push_back(region);
  return elements;
}

// The generator is seeded explicitly, so a failing case can be repeated from its seed with the
// same standard library.
cv::Mat RandomMask(int w, int h, double density, unsigned seed) {
  std::mt19937 rng(seed);
  std::bernoulli_distribution on(density);
  cv::Mat image(h, w, CV_8U);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) image.at<std::uint8_t>(r, c) = on(rng) ? 1 : 0;
  return image;
}

// Both operations against OpenCV's with the border replicated, on the image part.
TEST(BinaryMorphology, DilateAndErodeMatchOpenCvWithReplicatedBorder) {
  // One object serves all 24 cases, so results must not depend on the element or image size of an
  // earlier call.
  BinaryMorphology morphology;
  unsigned seed = 1;
  for (const Element& e : Elements())
    for (double density : {0.02, 0.3, 0.7, 0.97})
      for (auto [w, h] : {std::pair{57, 43}, std::pair{8, 70}}) {
        // The 8-pixel-wide image is narrower than the 31-wide element, whose window then hangs
        // over both sides at once and depends on replicated pixels there.
        SCOPED_TRACE(::testing::Message() << e.name << " density " << density << " " << w << "x" << h);
        const cv::Mat image = RandomMask(w, h, density, seed++);
        // Wraps the cells without copying them; the cast is needed because cv::Mat takes a mutable
        // pointer. The element must outlive the kernel.
        const cv::Mat kernel(e.height, e.width, CV_8U, const_cast<std::uint8_t*>(e.cells.data()));
        cv::Mat dilated, eroded;
        cv::dilate(image, dilated, kernel, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        cv::erode(image, eroded, kernel, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);

        PaddedMask source(w, h), destination(w, h), work(w, h);
        source.Set(image);
        ASSERT_TRUE(morphology.Dilate(source.data(), e.cells.data(), w, h, source.stride, e.width, e.height,
                                      destination.data(), work.data()));
        // The comparison yields 255 wherever two pixels differ, so a count of 0 means equality.
        // Both sides hold 0 and 1, as Image() writes 1 for set pixels by default.
        EXPECT_EQ(cv::countNonZero(destination.Image() != dilated), 0);
        // Reloads the interior, so that erosion starts from the same pixels whatever dilation did
        // to its source.
        source.Set(image);
        ASSERT_TRUE(morphology.Erode(source.data(), e.cells.data(), w, h, source.stride, e.width, e.height,
                                     destination.data(), work.data()));
        EXPECT_EQ(cv::countNonZero(destination.Image() != eroded), 0);
      }
}

TEST(BinaryMorphology, RefusesEvenElementsAndElementsWiderThanTheMargin) {
  BinaryMorphology morphology;
  // Large enough for the biggest case in either direction; smaller elements read a leading part of
  // it.
  const std::vector<std::uint8_t> cells(35 * 35, 1);
  PaddedMask source(20, 20), destination(20, 20), work(20, 20);
  source.Set(RandomMask(20, 20, 0.5, 7));
  // 9 is a value no binary result contains, so any write of a 0 or 1 shows up, in the margin as
  // well.
  destination.bytes.assign(destination.bytes.size(), 9);
  const std::vector<std::uint8_t> untouched = destination.bytes;
  struct Case {
    int width, height;
    bool accepted;
  };
  // Half size 16 fills the margin exactly; 17 would write past the buffer.
  for (const Case& c : {Case{4, 3, false}, Case{3, 6, false}, Case{33, 33, true}, Case{35, 3, false},
                        Case{3, 35, false}}) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    // The accepted 33x33 case overwrites the destination, so the marker has to be restored before
    // each case.
    destination.bytes = untouched;
    EXPECT_EQ(morphology.Dilate(source.data(), cells.data(), 20, 20, source.stride, c.width, c.height,
                                destination.data(), work.data()),
              c.accepted);
    EXPECT_EQ(morphology.Erode(source.data(), cells.data(), 20, 20, source.stride, c.width, c.height,
                               destination.data(), work.data()),
              c.accepted);
    if (!c.accepted) {
      // Checked once after both calls: neither the refused dilation nor the refused erosion may
      // have written a byte.
      EXPECT_EQ(destination.bytes, untouched);
    }
  }
}

TEST(BinaryMorphology, ReplicateBorderCopiesEdgePixelsIntoTheMargin) {
  // Margin 2 makes the stride 3 + 2 * 2 = 7 and the buffer 6 rows high. The distinct pixel values
  // show which source pixel each margin cell was copied from.
  PaddedMask mask(3, 2, 2);
  const std::uint8_t image[2][3] = {{1, 2, 3}, {4, 5, 6}};
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) mask.at(c, r) = image[r][c];
  BinaryMorphology::ReplicateBorder(mask.data(), 3, 2, mask.stride, 2);
  // The image sits in rows 2 and 3, columns 2 to 4. Corner blocks repeat the nearest corner pixel,
  // so the top left 2 x 2 block is all 1.
  const std::vector<std::uint8_t> expected = {
      1, 1, 1, 2, 3, 3, 3,  //
      1, 1, 1, 2, 3, 3, 3,  //
      1, 1, 1, 2, 3, 3, 3,  //
      4, 4, 4, 5, 6, 6, 6,  //
      4, 4, 4, 5, 6, 6, 6,  //
      4, 4, 4, 5, 6, 6, 6,
  };
  EXPECT_EQ(mask.bytes, expected);
}

}  // namespace
}  // namespace quarra
