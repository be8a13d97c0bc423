// Segmentation of one colour image into an 8-bit mask of the surface worth keeping.
#include <stdexcept>

#include <fmt/format.h>

#include "inference/Synaptor.h"
#include "inference/SynaptorLog.h"
#include "inference/SynaptorPimpl.h"

namespace quarra {
namespace {

constexpr float kThreshold = 0.9f;
// Components of the eroded mask this small or smaller are noise.
constexpr int kMinKeptArea = 500;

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
        model.resizer.Resize(image, model.resized, cv::Size(width, height));
        // Rows, columns, channels: the converted pixels are the NHWC input tensor.
        const int shape[] = {1, height, width, 3};
        model.inputTensor.create(4, shape, CV_32F);
        cv::Mat pixels(height, width, CV_32FC3, model.inputTensor.data);
        model.resized.convertTo(pixels, CV_32F, 0.003921568859368563);
        model.Infer("input_1", static_cast<std::size_t>(width) * static_cast<std::size_t>(height));

        model.binary.create(height, width, CV_8UC1);
        const float* scores = model.outputTensor.ptr<float>();
        unsigned char* out = model.binary.ptr<unsigned char>();
        const std::size_t n = model.binary.total();
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = scores[i] > kThreshold ? 255 : 0;
        }
        // Erodes once and drops the small components.
        model.cleaner.Clean(model.binary, kMinKeptArea);
        model.resizer.Resize(model.binary, mask, cv::Size(cols, rows));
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
