#pragma once
// One network of Synaptor: its blobs, the net chosen to run it and the tensors of the
// last prediction. Internal to the library.
#include <cstddef>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/dnn/dnn.hpp>

#include "inference/ModelInput.h"
#include "inference/Synaptor.h"

namespace quarra {

// Class probabilities of one classification.
constexpr std::size_t kClassificationClasses = 36;

class Synaptor::Pimpl {
public:
    // 0 classification, 1 segmentation. Copies the network's CPU and GPU blobs.
    explicit Pimpl(int modelType);

    // Imports the blobs (the GPU one for segmentation only) and keeps the faster net.
    bool LoadModel();
    // Sets each loaded net up, times one forward on each and keeps the faster one
    // (a tie keeps the GPU).
    bool ChooseBestDevice(cv::dnn::Net& cpuModel, bool cpuLoaded, cv::dnn::Net& gpuModel,
                          bool gpuLoaded);

    // Runs the chosen net on inputTensor, bound to the named input, into outputTensor
    // and checks that the output holds expectedOutputs floats. Throws on any fault.
    void Infer(const char* inputName, std::size_t expectedOutputs);

    cv::Mat inputTensor;
    cv::Mat outputTensor;
    cv::dnn::Net inferRequest;  // empty until ChooseBestDevice succeeds
    // The layer whose blob is the output (the net's last), named so that a forward
    // does not list every layer to find it.
    std::string outputLayer;
    // Kept from one prediction to the next: the resized image, the thresholded mask
    // and the buffers of the resize and of the clean-up.
    cv::Mat resized;
    cv::Mat binary;
    synaptor::LinearResizer resizer;
    synaptor::MaskCleaner cleaner;
    std::vector<unsigned char> cpuBlob;
    std::vector<unsigned char> gpuBlob;
    int modelType;
};

}  // namespace quarra
