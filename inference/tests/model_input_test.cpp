// The allocation-free input preparation and mask clean-up against the OpenCV
// operations they replace: the results must be the same to the bit.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "inference/ModelInput.h"

namespace quarra {
namespace {

constexpr float kMean[3] = {123.675f, 116.28f, 103.53f};
constexpr float kScale[3] = {0.017125f, 0.017507f, 0.017429f};

TEST(FillPlanarInput, MatchesSplitConvertSubtractMultiply) {
    for (const cv::Size size : {cv::Size(224, 224), cv::Size(7, 3), cv::Size(1, 1)}) {
        SCOPED_TRACE(size);
        cv::Mat image(size, CV_8UC3);
        cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
        const std::size_t plane = image.total();
        std::vector<float> expected(3 * plane);
        cv::Mat channels[3];
        cv::split(image, channels);
        for (int c = 0; c < 3; ++c) {
            cv::Mat out(size, CV_32F, expected.data() + c * plane);
            channels[c].convertTo(out, CV_32F);
            cv::subtract(out, cv::Scalar(kMean[c]), out);
            cv::multiply(out, cv::Scalar(kScale[c]), out);
        }
        std::vector<float> planes(3 * plane, -1.0f);
        synaptor::FillPlanarInput(image, kMean, kScale, planes.data());
        EXPECT_EQ(std::memcmp(planes.data(), expected.data(), planes.size() * sizeof(float)), 0);
    }
}

TEST(LinearResizer, MatchesOpenCvLinearResize) {
    struct Case {
        cv::Size from;
        cv::Size to;
        int type;
    };
    // The frame's three resizes first, then odd shrinks and growths, a one-pixel
    // source and the cases handed to OpenCV (same size, exact halving).
    const Case cases[] = {
        {{544, 240}, {224, 224}, CV_8UC3}, {{544, 240}, {128, 128}, CV_8UC3},
        {{128, 128}, {544, 240}, CV_8UC1}, {{37, 23}, {11, 7}, CV_8UC3},
        {{7, 5}, {33, 19}, CV_8UC3},       {{13, 17}, {5, 29}, CV_8UC1},
        {{1, 1}, {5, 4}, CV_8UC3},         {{3, 1}, {1, 6}, CV_8UC1},
        {{13, 9}, {13, 9}, CV_8UC3},       {{40, 30}, {20, 15}, CV_8UC1},
    };
    synaptor::LinearResizer resizer;
    cv::Mat out;  // reused, as the library does
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " type " << c.type);
        cv::Mat image(c.from, c.type);
        cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
        cv::Mat expected;
        cv::resize(image, expected, c.to, 0.0, 0.0, cv::INTER_LINEAR);
        resizer.Resize(image, out, c.to);
        ASSERT_EQ(out.size(), c.to);
        ASSERT_EQ(out.type(), c.type);
        EXPECT_EQ(cv::norm(out, expected, cv::NORM_INF), 0.0);
    }
}

// One erosion with the border left alone, then the components of 8-connected pixels
// whose area is not above the limit cleared.
cv::Mat ReferenceClean(const cv::Mat& mask, int minKeptArea) {
    cv::Mat eroded;
    cv::erode(mask, eroded, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)), cv::Point(-1, -1), 1,
              cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    cv::Mat labels, stats, centroids;
    cv::connectedComponentsWithStats(eroded, labels, stats, centroids, 8, CV_32S);
    for (int r = 0; r < eroded.rows; ++r) {
        for (int c = 0; c < eroded.cols; ++c) {
            const int label = labels.at<int>(r, c);
            if (label != 0 && stats.at<int>(label, cv::CC_STAT_AREA) <= minKeptArea) {
                eroded.at<unsigned char>(r, c) = 0;
            }
        }
    }
    return eroded;
}

TEST(MaskCleaner, MatchesErodeAndConnectedComponents) {
    struct Case {
        cv::Size size;
        double density;  // share of set pixels before the blur
        int minKeptArea;
    };
    // Blurred noise makes blobs of many sizes, touching at corners, and the image
    // border; one cleaner serves every case, so stale buffers would show.
    const Case cases[] = {
        {{128, 128}, 0.5, 500}, {{128, 128}, 0.7, 20}, {{37, 11}, 0.6, 3},
        {{1, 19}, 0.8, 2},      {{19, 1}, 0.8, 0},     {{64, 64}, 0.2, 1},
    };
    cv::RNG rng(12345);
    synaptor::MaskCleaner cleaner;
    for (const Case& c : cases) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(testing::Message() << c.size << " density " << c.density << " round " << round);
            cv::Mat noise(c.size, CV_32F);
            rng.fill(noise, cv::RNG::UNIFORM, 0.0, 1.0);
            cv::blur(noise, noise, cv::Size(3, 3));
            cv::Mat mask = noise < c.density;
            const cv::Mat expected = ReferenceClean(mask, c.minKeptArea);
            cleaner.Clean(mask, c.minKeptArea);
            ASSERT_EQ(cv::countNonZero(mask != expected), 0);
        }
    }
}

}  // namespace
}  // namespace quarra
