// Segmentation of one colour image into an 8-bit mask of the surface worth keeping.
#include <stdexcept>

#include <fmt/format.h>
#include <opencv2/imgproc.hpp>

#include "inference/Synaptor.h"
#include "inference/SynaptorLog.h"
#include "inference/SynaptorPimpl.h"

namespace quarra {
namespace {

constexpr float kThreshold = 0.9f;
// Components of the eroded mask this small or smaller are noise.
constexpr int kMinKeptArea = 500;

// Erodes the thresholded mask once (pixels outside it never erode) and clears every
// 8-connected component whose area is not above kMinKeptArea.
void CleanMask(cv::Mat& mask) {
    const cv::Mat source = mask.clone();
    cv::erode(source, mask, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)),
              cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    cv::Mat labels;
    cv::Mat stats;
    cv::Mat centroids;
    const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
    std::vector<unsigned char> keep(static_cast<std::size_t>(count), 0);
    for (int label = 1; label < count; ++label) {
        keep[label] = stats.at<int>(label, cv::CC_STAT_AREA) > kMinKeptArea ? 1 : 0;
    }
    for (int r = 0; r < mask.rows; ++r) {
        unsigned char* m = mask.ptr<unsigned char>(r);
        const int* l = labels.ptr<int>(r);
        for (int c = 0; c < mask.cols; ++c) {
            if (m[c] != 0 && keep[l[c]] == 0) {
                m[c] = 0;
            }
        }
    }
}

}  // namespace

void Synaptor::PredictSegment(const cv::Mat& image, cv::Mat& mask) {
    const int cols = image.cols;
    const int rows = image.rows;
    if (image.empty()) {
        synaptor::Log()->error("Error message: {}", "the image to segment is empty");
        mask.release();
        return;
    }
    try {
        if (image.type() != CV_8UC3) {
            throw std::invalid_argument(fmt::format(
                "the image to segment is not 8-bit 3-channel (type {})", image.type()));
        }
        const int width = modelInputWidth;
        const int height = modelInputHeight;
        if (width <= 0 || height <= 0) {
            throw std::invalid_argument(
                fmt::format("the segmentation input size {} x {} is not set", width, height));
        }
        Pimpl& model = *segmentationModel;
        cv::Mat resized;
        cv::resize(image, resized, cv::Size(width, height), 0.0, 0.0, cv::INTER_LINEAR);
        // Rows, columns, channels: the converted pixels are the NHWC input tensor.
        const int shape[] = {1, height, width, 3};
        model.inputTensor.create(4, shape, CV_32F);
        cv::Mat pixels(height, width, CV_32FC3, model.inputTensor.data);
        resized.convertTo(pixels, CV_32F, 0.003921568859368563);
        model.Infer("input_1", static_cast<std::size_t>(width) * static_cast<std::size_t>(height));

        cv::Mat binary(height, width, CV_8UC1);
        const float* scores = model.outputTensor.ptr<float>();
        unsigned char* out = binary.ptr<unsigned char>();
        const std::size_t n = binary.total();
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = scores[i] > kThreshold ? 255 : 0;
        }
        CleanMask(binary);
        cv::resize(binary, mask, cv::Size(cols, rows), 0.0, 0.0, cv::INTER_LINEAR);
        return;
    } catch (const std::exception& e) {
        synaptor::Log()->error("Error message: {}", e.what());
    } catch (...) {
        synaptor::Log()->error("Error message: {}", "unknown error");
    }
    // Nothing is vetoed when the mask cannot be computed.
    mask = cv::Mat(rows, cols, CV_8UC1, cv::Scalar(255));
}

}  // namespace quarra
