// Classification through tiny networks with fixed scores, and its faults.
#include <cmath>
#include <numeric>

#include <gtest/gtest.h>

#include "inference/Synaptor.h"
#include "support/SynaptorTesting.h"

namespace quarra {
namespace {

using testing::FixedScoreClassifier;
using testing::kRed;
using testing::ScopedNetworks;
using testing::Solid;

// Scores whose softmax gives classes 1 and 2 together `inVivo`, the rest the remainder.
std::vector<float> ScoresFor(double inVivo) {
    // Softmax of the logarithms of probabilities that sum to 1 gives those probabilities back. For
    // 0.31, classes 1 and 2 get 0.155 each and the other 34 share 0.69, about 0.0203 each.
    std::vector<float> scores(36, static_cast<float>(std::log((1.0 - inVivo) / 34.0)));
    scores[1] = scores[2] = static_cast<float>(std::log(inVivo / 2.0));
    return scores;
}

// The classifier replaced by one with fixed scores; segmentation on the CPU only.
ScopedNetworks WithClassifier(const std::vector<float>& scores) {
    return ScopedNetworks({{888, FixedScoreClassifier(scores)}}, {1111});
}

// Classes 1 and 2 rank first in both cases (0.145 each against about 0.021 at 0.29), so the flag
// has to follow their probability and not their rank. The two cases enclose the threshold from
// below and above.
TEST(Classification, InVivoThresholdOfTheFrame) {
    struct Case {
        double inVivo;
        bool segment;
    };
    for (const Case c : {Case{0.29, false}, Case{0.31, true}}) {
        SCOPED_TRACE(c.inVivo);
        // The networks must be replaced before the Synaptor is built, because its constructor
        // copies the blobs.
        auto networks = WithClassifier(ScoresFor(c.inVivo));
        Synaptor synaptor;
        ASSERT_TRUE(synaptor.Init(""));
        // Start from the opposite value, so the flag is seen to be set.
        synaptor.SetSegStatus(!c.segment);
        ASSERT_TRUE(synaptor.PredictClassificate(Solid(544, 240, kRed)));
        EXPECT_EQ(synaptor.IsRunSegCurrentFrame(), c.segment);
        const auto& group = synaptor.GetPredictResultGroup();
        ASSERT_EQ(group.size(), 36u);
        EXPECT_NEAR(group[0].second, c.inVivo / 2.0, 1e-5);
    }
}

// Equal probabilities stay in class order: the vote takes the first few of a group.
TEST(Classification, TiesKeepTheClassOrder) {
    auto networks = WithClassifier(ScoresFor(0.5));
    Synaptor synaptor;
    ASSERT_TRUE(synaptor.Init(""));
    ASSERT_TRUE(synaptor.PredictClassificate(Solid(64, 48, kRed)));
    const auto& group = synaptor.GetPredictResultGroup();
    ASSERT_EQ(group.size(), 36u);
    // Classes 1 and 2 tie at 0.25 and the other 34 at about 0.0147. Within each tie the lower
    // index comes first, so class 0 is third and class 35 last.
    const int expected[] = {1, 2, 0, 3, 4, 5, 35};
    const std::size_t at[] = {0, 1, 2, 3, 4, 5, 35};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(group[at[i]].first, expected[i]) << at[i];
    }
}

// The scores run from 1000 to 1008.75, and exp of such a value overflows even a double. Finite
// probabilities therefore need the scores shifted before exp is taken.
TEST(Classification, LargeScoresGiveFiniteProbabilities) {
    std::vector<float> scores(36);
    for (int i = 0; i < 36; ++i) {
        scores[i] = 1000.0f + 0.25f * static_cast<float>(i);
    }
    auto networks = WithClassifier(scores);
    Synaptor synaptor;
    ASSERT_TRUE(synaptor.Init(""));
    ASSERT_TRUE(synaptor.PredictClassificate(Solid(64, 48, kRed)));
    const auto& group = synaptor.GetPredictResultGroup();
    ASSERT_EQ(group.size(), 36u);
    double sum = 0.0;
    for (std::size_t i = 0; i < group.size(); ++i) {
        ASSERT_TRUE(std::isfinite(group[i].second));
        sum += group[i].second;
        if (i > 0) {
            EXPECT_GE(group[i - 1].second, group[i].second);
        }
    }
    EXPECT_NEAR(sum, 1.0, 1e-5);
    EXPECT_EQ(group.front().first, 35);
    // Softmax keeps score differences as ratios: the best and worst scores differ by 8.75, so
    // their probabilities differ by a factor of exp(8.75), about 6311.
    EXPECT_NEAR(group.front().second / group.back().second, std::exp(0.25 * 35), 1e-2);
}

// The network imports without error; the wrong count shows only in the set-up forward. No GPU net
// exists for classification to fall back on, so Init fails and the later prediction finds no net.
TEST(Classification, NetworkWithOtherOutputCountFailsToLoad) {
    auto networks = WithClassifier(std::vector<float>(10, 0.0f));
    testing::LogCapture log;
    Synaptor synaptor;
    EXPECT_FALSE(synaptor.Init(""));
    EXPECT_TRUE(log.Contains("Error creating for CPU: the network output has 10 values, expected 36"));
    EXPECT_FALSE(synaptor.PredictClassificate(Solid(64, 48, kRed)));
}

TEST(Classification, BadImagesAndMissingInitFail) {
    {
        testing::LogCapture log;
        Synaptor synaptor;
        EXPECT_FALSE(synaptor.PredictClassificate(Solid(64, 48, kRed)));
        EXPECT_TRUE(log.Contains("Error message: the Classification Model is not loaded"));
    }
    ScopedNetworks cpuOnly({}, {1111});
    Synaptor synaptor;
    ASSERT_TRUE(synaptor.Init(""));
    // In order: empty, one channel, float instead of 8-bit, and four channels.
    const cv::Mat bad[] = {cv::Mat(), cv::Mat(48, 64, CV_8UC1, cv::Scalar(9)),
                           cv::Mat(48, 64, CV_32FC3, cv::Scalar(1, 0, 0)),
                           cv::Mat(48, 64, CV_8UC4, cv::Scalar(255, 0, 0, 0))};
    for (const cv::Mat& image : bad) {
        SCOPED_TRACE(image.type());
        testing::LogCapture log;
        EXPECT_FALSE(synaptor.PredictClassificate(image));
        EXPECT_TRUE(log.Contains("Error message: the image to classify"));
        // The flag is true from construction and the group is empty until a classification
        // succeeds, so both checks show that a rejected image changes neither.
        EXPECT_TRUE(synaptor.IsRunSegCurrentFrame());  // kept
        EXPECT_TRUE(synaptor.GetPredictResultGroup().empty());
    }
}

}  // namespace
}  // namespace quarra
