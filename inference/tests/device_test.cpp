// Device choice and resources. The test environment admits PoCL's CPU device as
// OpenCV's OpenCL device, so the GPU path runs for real.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "inference/Synaptor.h"
#include "support/SynaptorTesting.h"

namespace quarra {
namespace {

using testing::kGrey;
using testing::kRed;
using testing::LogCapture;
using testing::ScopedClock;
using testing::ScopedNetworks;
using testing::Solid;

// One millisecond in the nanoseconds that the clock counts.
constexpr std::int64_t kMs = 1000000;

// Feeds the timing code scripted clock readings, so the choice does not depend on the speed of the
// machine. In the tie both forwards take 5 ms; the CPU must be strictly faster to win, so the GPU
// is kept.
TEST(DeviceChoice, TimedForwardPicksTheDevice) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> clock;  // CPU start, CPU end, GPU start, GPU end
        const char* chosen;
    };
    const Case cases[] = {
        {"tie keeps the GPU", {0, 5 * kMs, 10 * kMs, 15 * kMs}, "Segmentation Model Use GPU"},
        {"faster CPU", {0, 4 * kMs, 10 * kMs, 15 * kMs}, "Segmentation Model Use CPU"},
        {"faster GPU", {0, 5 * kMs, 10 * kMs, 14 * kMs}, "Segmentation Model Use GPU"},
    };
    // A broken classification GPU blob must not matter: that network is never
    // imported for the GPU.
    ScopedNetworks networks({{2222, {1, 2, 3}}}, {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedClock clock(c.clock);
        LogCapture log;
        Synaptor synaptor;
        ASSERT_TRUE(synaptor.Init(""));
        EXPECT_TRUE(log.Contains(c.chosen));
        EXPECT_TRUE(log.Contains("Classification Model Use CPU"));
        EXPECT_FALSE(log.Contains("Classification Model Use GPU"));
        EXPECT_FALSE(log.Contains("Failed to load"));
        // Only the segmentation network has two devices to time.
        EXPECT_EQ(clock.Reads(), 4);
    }
}

// Runs the same image through the net of each device and demands identical masks. The coloured
// patches on grey give the network something to keep and something to veto.
TEST(DeviceChoice, GpuMaskEqualsCpuMask) {
    cv::Mat image = Solid(544, 240, kGrey);
    image(cv::Rect(60, 30, 200, 120)).setTo(cv::Scalar(kRed[0], kRed[1], kRed[2]));
    image(cv::Rect(300, 100, 150, 110)).setTo(cv::Scalar(230, 90, 40));
    image(cv::Rect(480, 10, 40, 40)).setTo(cv::Scalar(200, 60, 180));
    cv::Mat masks[2];
    // The first script is a 5 ms tie, which selects the GPU; the second gives the CPU 1 ms against
    // 5 ms.
    const std::vector<std::int64_t> clocks[2] = {{0, 5 * kMs, 10 * kMs, 15 * kMs},
                                                 {0, 1 * kMs, 10 * kMs, 15 * kMs}};
    const char* chosen[2] = {"Segmentation Model Use GPU", "Segmentation Model Use CPU"};
    for (int i = 0; i < 2; ++i) {
        ScopedClock clock(clocks[i]);
        LogCapture log;
        Synaptor synaptor;
        ASSERT_TRUE(synaptor.Init(""));
        ASSERT_TRUE(log.Contains(chosen[i]));
        // The input size starts at 0 by 0, and PredictSegment would then write its all-255 mask
        // instead of running the network.
        synaptor.SetModelInputWidth(128);
        synaptor.SetModelInputHeight(128);
        synaptor.PredictSegment(image, masks[i]);
    }
    ASSERT_EQ(masks[0].size(), image.size());
    // A failed prediction gives an all-255 mask on either device, and two of those would compare
    // equal. Requiring a mask that is neither empty nor full rules that out.
    EXPECT_GT(cv::countNonZero(masks[0]), 0);
    EXPECT_LT(cv::countNonZero(masks[0]), 544 * 240);
    EXPECT_EQ(cv::norm(masks[0], masks[1], cv::NORM_INF), 0.0);
}

// The constructor reports missing resources only when a network has neither blob, so the CPU blobs
// alone keep that message out of the log. With a single device ready, no timing takes place.
TEST(Resources, WithoutGpuBlobsBothRunOnTheCpu) {
    ScopedNetworks networks({}, {2222, 1111});
    LogCapture log;
    Synaptor synaptor;
    ASSERT_TRUE(synaptor.Init(""));
    EXPECT_TRUE(log.Contains("Segmentation Model Use CPU"));
    EXPECT_TRUE(log.Contains("Classification Model Use CPU"));
    EXPECT_FALSE(log.Contains("Failed to load resources"));
    EXPECT_TRUE(synaptor.PredictClassificate(Solid(64, 48, kRed)));
}

TEST(Resources, WithoutAnyBlobInitFails) {
    ScopedNetworks networks({}, {888, 2222, 999, 1111});
    LogCapture log;
    // The capture must exist before this object, since the constructor itself logs the missing
    // resources.
    Synaptor synaptor;
    EXPECT_TRUE(log.Contains("Failed to load resources"));
    EXPECT_FALSE(synaptor.Init(""));
    EXPECT_TRUE(log.Contains("Failed to load CPU, error message: the network resource is missing"));
}

// The blob is not empty, so the constructor accepts it and the fault appears only at import. That
// failure rules out the CPU alone, and the GPU net is used without being timed.
TEST(Resources, CorruptCpuBlobLeavesTheGpu) {
    ScopedNetworks networks({{999, {0x0a, 0xff, 0xff, 0xff, 0x0f}}}, {});
    LogCapture log;
    Synaptor synaptor;
    ASSERT_TRUE(synaptor.Init(""));
    EXPECT_TRUE(log.Contains("Failed to load CPU, error message: "));
    EXPECT_TRUE(log.Contains("Segmentation Model Use GPU"));
}

}  // namespace
}  // namespace quarra
