// Classification of one colour image into 36 class probabilities.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>
#include <opencv2/imgproc.hpp>

#include "inference/Synaptor.h"
#include "inference/SynaptorLog.h"
#include "inference/SynaptorPimpl.h"

namespace quarra {
namespace {

constexpr int kSide = 224;
constexpr std::size_t kClasses = 36;
// Per-channel mean and scale of the RGB planes the network was built for.
constexpr float kMean[3] = {123.675f, 116.28f, 103.53f};
constexpr float kScale[3] = {0.017125f, 0.017507f, 0.017429f};

// Softmax of the raw scores. The largest score is subtracted first: the
// probabilities are the same, and scores above about 88 no longer overflow.
Synaptor::PredictResultGroup Softmax(const float* scores, std::size_t n) {
    const float top = *std::max_element(scores, scores + n);
    std::vector<double> e(n);
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        e[i] = std::exp(static_cast<double>(scores[i]) - static_cast<double>(top));
        sum += e[i];
    }
    Synaptor::PredictResultGroup group(n);
    for (std::size_t i = 0; i < n; ++i) {
        group[i] = {static_cast<int>(i), static_cast<float>(e[i] / sum)};
    }
    std::stable_sort(group.begin(), group.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return group;
}

}  // namespace

bool Synaptor::PredictClassificate(const cv::Mat& image) {
    try {
        if (image.empty()) {
            throw std::invalid_argument("the image to classify is empty");
        }
        if (image.type() != CV_8UC3) {
            throw std::invalid_argument(fmt::format(
                "the image to classify is not 8-bit 3-channel (type {})", image.type()));
        }
        Pimpl& model = *classificationModel;
        cv::Mat resized;
        cv::resize(image, resized, cv::Size(kSide, kSide), 0.0, 0.0, cv::INTER_LINEAR);
        cv::Mat channels[3];
        cv::split(resized, channels);
        // The planes are written straight into the input tensor, one after another.
        const int shape[] = {1, 3, kSide, kSide};
        model.inputTensor.create(4, shape, CV_32F);
        for (int c = 0; c < 3; ++c) {
            cv::Mat plane(kSide, kSide, CV_32F, model.inputTensor.ptr<float>(0, c));
            channels[c].convertTo(plane, CV_32F);
            cv::subtract(plane, cv::Scalar(kMean[c]), plane);
            cv::multiply(plane, cv::Scalar(kScale[c]), plane);
        }
        model.Infer("input", kClasses);
        const PredictResultGroup group = Softmax(model.outputTensor.ptr<float>(), kClasses);
        double inVivo = 0.0;
        for (const auto& [index, probability] : group) {
            if (index == 1 || index == 2) {
                inVivo += static_cast<double>(probability);
            }
        }
        predictResultGroup = group;
        runSegCurrentFrame = inVivo > 0.3;
        return true;
    } catch (const std::exception& e) {
        synaptor::Log()->error("Error message: {}", e.what());
    } catch (...) {
        synaptor::Log()->error("Error message: {}", "unknown error");
    }
    return false;
}

}  // namespace quarra
