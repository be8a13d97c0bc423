// Classification of one colour image into 36 class probabilities.
#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "inference/Synaptor.h"
#include "inference/SynaptorLog.h"
#include "inference/SynaptorPimpl.h"

namespace quarra {
namespace {

constexpr int kSide = 224;
// Per-channel mean and scale of the RGB planes the network was built for.
constexpr float kMean[3] = {123.675f, 116.28f, 103.53f};
constexpr float kScale[3] = {0.017125f, 0.017507f, 0.017429f};

// Softmax of the raw scores into `group`, by descending probability (ties keep the
// class order). The largest score is subtracted first: the probabilities are the
// same, and scores above about 88 no longer overflow.
void Softmax(const float* scores, Synaptor::PredictResultGroup& group) {
    const float top = *std::max_element(scores, scores + kClassificationClasses);
    std::array<double, kClassificationClasses> e;
    double sum = 0.0;
    for (std::size_t i = 0; i < kClassificationClasses; ++i) {
        e[i] = std::exp(static_cast<double>(scores[i]) - static_cast<double>(top));
        sum += e[i];
    }
    group.resize(kClassificationClasses);
    // A stable insertion sort: std::stable_sort would take a buffer from the heap.
    for (std::size_t i = 0; i < kClassificationClasses; ++i) {
        const Synaptor::PredictResult next{static_cast<int>(i), static_cast<float>(e[i] / sum)};
        std::size_t j = i;
        for (; j > 0 && group[j - 1].second < next.second; --j) {
            group[j] = group[j - 1];
        }
        group[j] = next;
    }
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
        model.resizer.Resize(image, model.resized, cv::Size(kSide, kSide));
        // The planes are written straight into the input tensor, one after another.
        const int shape[] = {1, 3, kSide, kSide};
        model.inputTensor.create(4, shape, CV_32F);
        synaptor::FillPlanarInput(model.resized, kMean, kScale, model.inputTensor.ptr<float>());
        model.Infer("input", kClassificationClasses);
        Softmax(model.outputTensor.ptr<float>(), predictResultGroup);
        double inVivo = 0.0;
        for (const auto& [index, probability] : predictResultGroup) {
            if (index == 1 || index == 2) {
                inVivo += static_cast<double>(probability);
            }
        }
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
