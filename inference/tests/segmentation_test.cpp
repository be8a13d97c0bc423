// Masks from the embedded stand-in segmenter (high where red exceeds blue).
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "inference/Synaptor.h"
#include "support/SynaptorTesting.h"

namespace quarra {
namespace {

using testing::kGrey;
using testing::kRed;
using testing::Solid;

// Each test gets a fresh fixture with a loaded Synaptor and a 128 x 128 model input, so a size
// changed in one test does not reach the next.
class Segmentation : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(synaptor.Init(""));
        synaptor.SetModelInputWidth(128);
        synaptor.SetModelInputHeight(128);
    }

    cv::Mat Mask(const cv::Mat& image) {
        cv::Mat mask;
        synaptor.PredictSegment(image, mask);
        return mask;
    }

    // Declared before synaptor, so id 1111 is already missing when Init runs, and the lookup is
    // put back after synaptor is destroyed.
    testing::ScopedNetworks cpuOnly{{}, {1111}};
    Synaptor synaptor;
};

// image(r) is a view on the same pixels, so setTo changes the caller's image; r must lie inside
// it.
void Paint(cv::Mat& image, cv::Rect r) {
    image(r).setTo(cv::Scalar(kRed[0], kRed[1], kRed[2]));
}

TEST_F(Segmentation, ErosionAndSmallComponents) {
    struct Case {
        const char* name;
        std::vector<cv::Rect> red;
        int keptPixels;
    };
    // A 22 x 27 rectangle erodes to 20 x 25 = 500 pixels; a 3-pixel bump on its side
    // adds one eroded pixel. At the corner only the inner sides erode: 21 x 26.
    const Case cases[] = {
        {"isolated pixel", {cv::Rect(60, 60, 1, 1)}, 0},
        {"eroded area 500", {cv::Rect(40, 40, 22, 27)}, 0},
        {"eroded area 501", {cv::Rect(40, 40, 22, 27), cv::Rect(62, 50, 1, 3)}, 501},
        {"at the corner", {cv::Rect(0, 0, 22, 27)}, 21 * 26},
    };
    // The cases with 500 and 501 eroded pixels pin the limit: a component of 500 is dropped, one
    // of 501 is kept whole.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat image = Solid(128, 128, kGrey);
        for (const cv::Rect& r : c.red) {
            Paint(image, r);
        }
        const cv::Mat mask = Mask(image);
        ASSERT_EQ(mask.size(), image.size());
        ASSERT_EQ(mask.type(), CV_8UC1);
        EXPECT_EQ(cv::countNonZero(mask), c.keptPixels);
        // Equal counts for non-zero and for 255 show that the mask holds no value in between.
        EXPECT_EQ(cv::countNonZero(mask == 255), c.keptPixels);
    }
}

TEST_F(Segmentation, MaskTakesTheInputSize) {
    cv::Mat image = Solid(544, 240, kGrey);
    Paint(image, cv::Rect(100, 40, 300, 150));
    const cv::Mat mask = Mask(image);
    ASSERT_EQ(mask.size(), cv::Size(544, 240));
    // at() takes the row, then the column: row 115, column 250 is the centre of the painted
    // rectangle (x 100 to 399, y 40 to 189).
    EXPECT_EQ(mask.at<unsigned char>(115, 250), 255);
    EXPECT_EQ(mask.at<unsigned char>(10, 10), 0);
}

TEST_F(Segmentation, FaultsKeepEverything) {
    struct Case {
        const char* name;
        cv::Mat image;
        int width;
    };
    // cv::Mat takes rows first and Solid takes columns first, so all three images are 70 wide and
    // 50 high.
    const Case cases[] = {
        {"one channel", cv::Mat(50, 70, CV_8UC1, cv::Scalar(3)), 128},
        {"float pixels", cv::Mat(50, 70, CV_32FC3, cv::Scalar(1, 0, 0)), 128},
        {"input size unset", Solid(70, 50, kGrey), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        synaptor.SetModelInputWidth(c.width);
        testing::LogCapture log;
        const cv::Mat mask = Mask(c.image);
        ASSERT_EQ(mask.size(), cv::Size(70, 50));
        EXPECT_EQ(cv::countNonZero(mask == 255), 70 * 50);
        EXPECT_TRUE(log.Contains("Error message: "));
    }
    // The last case left the width at 0, which would be a second fault beside the empty image.
    synaptor.SetModelInputWidth(128);
    // Starts non-empty, so the check shows that an empty image clears the caller's mask.
    cv::Mat mask(5, 5, CV_8UC1);
    synaptor.PredictSegment(cv::Mat(), mask);
    EXPECT_TRUE(mask.empty());
}

// The output must hold one value per input pixel; anything else is refused, never
// read past its end.
TEST(SegmentationOutput, OtherCountThanTheInputSizeKeepsEverything) {
    testing::ScopedNetworks networks({{999, testing::FixedSizeSegmenter()}}, {1111});
    Synaptor synaptor;
    ASSERT_TRUE(synaptor.Init(""));
    synaptor.SetModelInputHeight(128);
    synaptor.SetModelInputWidth(128);
    testing::LogCapture log;
    cv::Mat mask;
    synaptor.PredictSegment(Solid(70, 50, kGrey), mask);
    // Checked before the second call because the capture accumulates: 128 x 128 = 16384 matches
    // the network, 256 x 128 = 32768 does not.
    EXPECT_FALSE(log.Contains("Error message"));
    synaptor.SetModelInputWidth(256);
    synaptor.PredictSegment(Solid(70, 50, kGrey), mask);
    EXPECT_TRUE(log.Contains("Error message: the network output has 16384 values, expected 32768"));
    EXPECT_EQ(cv::countNonZero(mask == 255), 70 * 50);
}

// Init is not called, so no network is loaded; the result is still a full mask of the image's own
// size.
TEST(SegmentationBeforeInit, KeepsEverything) {
    Synaptor synaptor;
    synaptor.SetModelInputWidth(128);
    synaptor.SetModelInputHeight(128);
    testing::LogCapture log;
    cv::Mat mask;
    synaptor.PredictSegment(Solid(70, 50, kRed), mask);
    ASSERT_EQ(mask.size(), cv::Size(70, 50));
    EXPECT_EQ(cv::countNonZero(mask == 255), 70 * 50);
    EXPECT_TRUE(log.Contains("Error message: the Segmentation Model is not loaded"));
}

}  // namespace
}  // namespace quarra
