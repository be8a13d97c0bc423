// The in-vivo vote through the embedded stand-in classifier.
#include <gtest/gtest.h>

#include "inference/Synaptor.h"
#include "support/SynaptorTesting.h"

namespace quarra {
namespace {

using testing::kGrey;
using testing::kRed;
using testing::Solid;

class VoteTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(synaptor.Init("")); }

    // Classifies and records one frame the way the range-imaging worker does.
    void Frame(const cv::Mat& image) {
        ASSERT_TRUE(synaptor.PredictClassificate(image));
        synaptor.AddPredictResult();
        synaptor.IsClsfResultConfirmed();
    }

    // Feeds `red` red frames, then grey ones, 41 in all.
    void Sequence(int red) {
        const cv::Mat redImage = Solid(544, 240, kRed);
        const cv::Mat greyImage = Solid(544, 240, kGrey);
        for (int i = 0; i < 41; ++i) {
            Frame(i < red ? redImage : greyImage);
        }
    }

    Synaptor synaptor;
};

TEST_F(VoteTest, FortyGroupsDoNotDecideTheFortyFirstDoes) {
    const cv::Mat red = Solid(544, 240, kRed);
    testing::LogCapture log;
    for (int i = 0; i < 40; ++i) {
        Frame(red);
    }
    EXPECT_TRUE(synaptor.IsRunClsf());
    EXPECT_FALSE(log.Contains("Finally"));
    Frame(red);
    EXPECT_FALSE(synaptor.IsRunClsf());
    EXPECT_TRUE(synaptor.IsRunSeg());
    EXPECT_TRUE(synaptor.IsRunSegCurrentFrame());
    EXPECT_TRUE(log.Contains("Finally recognized as the invivo"));
}

TEST_F(VoteTest, GreyDecidesInVitroAndTurnsSegmentationOff) {
    testing::LogCapture log;
    Sequence(0);
    EXPECT_FALSE(synaptor.IsRunClsf());
    EXPECT_FALSE(synaptor.IsRunSeg());
    EXPECT_FALSE(synaptor.IsRunSegCurrentFrame());
    EXPECT_TRUE(log.Contains("Finally recongnized as the invitro"));

    // Back to classifying with an empty history.
    synaptor.ClearPredictResult();
    synaptor.SetSegStatus(true);
    synaptor.SetClsfStatus(true);
    Frame(Solid(544, 240, kGrey));
    EXPECT_TRUE(synaptor.IsRunClsf());
    EXPECT_TRUE(synaptor.IsRunSeg());
}

// Each red frame gives classes 1 and 2 most of its probability, each grey frame gives
// class 0 only about 0.18, so the sums follow the probabilities rather than the count
// of frames: six red frames of 41 already win, five do not.
TEST_F(VoteTest, MixedSequencesFollowTheTopFiveSums) {
    Sequence(6);
    EXPECT_TRUE(synaptor.IsRunSeg());
    synaptor.ClearPredictResult();
    synaptor.SetSegStatus(true);
    synaptor.SetClsfStatus(true);
    Sequence(5);
    EXPECT_FALSE(synaptor.IsRunSeg());
}

TEST_F(VoteTest, PerFrameFlagFollowsTheFrame) {
    ASSERT_TRUE(synaptor.PredictClassificate(Solid(544, 240, kGrey)));
    EXPECT_FALSE(synaptor.IsRunSegCurrentFrame());
    EXPECT_EQ(synaptor.GetPredictResultGroup().front().first, 0);
    ASSERT_TRUE(synaptor.PredictClassificate(Solid(544, 240, kRed)));
    EXPECT_TRUE(synaptor.IsRunSegCurrentFrame());
    EXPECT_EQ(synaptor.GetPredictResultGroup().size(), 36u);
    EXPECT_EQ(synaptor.GetPredictResultGroup().front().first, 1);
}

}  // namespace
}  // namespace quarra
