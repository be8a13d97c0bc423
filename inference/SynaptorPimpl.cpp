#include "inference/SynaptorPimpl.h"

#include <cctype>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <opencv2/core/ocl.hpp>

#include "inference/DeviceClock.h"
#include "inference/NetworkResources.h"
#include "inference/SynaptorLog.h"

namespace quarra {
namespace {

// What each network looks like from outside. The set-up forward uses the input shape
// the networks are built for; the output count is checked before any read.
struct NetworkShape {
    int cpuId;
    int gpuId;
    const char* inputName;
    int inputShape[4];
    std::size_t outputCount;
};

constexpr NetworkShape kClassification{888, 2222, "input", {1, 3, 224, 224}, kClassificationClasses};
constexpr NetworkShape kSegmentation{999, 1111, "input_1", {1, 128, 128, 3}, 128 * 128};

const NetworkShape* ShapeOf(int modelType) {
    switch (modelType) {
    case 0: return &kClassification;
    case 1: return &kSegmentation;
    default: return nullptr;
    }
}

const char* ModelTypeName(int modelType) {
    switch (modelType) {
    case 0: return "Classification Model";
    case 1: return "Segmentation Model";
    default: return "Unknown model type";
    }
}

bool CopyResource(int id, std::vector<unsigned char>& blob) {
    const std::span<const unsigned char> bytes = synaptor::FindNetworkResource(id);
    if (bytes.data() == nullptr || bytes.empty()) {
        return false;
    }
    blob.assign(bytes.begin(), bytes.end());
    return true;
}

// OpenCV's dnn module quietly runs an OpenCL-target net on the CPU unless it has a
// default OpenCL device it trusts: a GPU, or any device when its
// OPENCV_DNN_OPENCL_ALLOW_ALL_DEVICES setting is on. A GPU that would silently be
// the CPU must count as not loaded, so the same conditions are checked here.
bool AllowAllOpenClDevices() {
    const char* value = std::getenv("OPENCV_DNN_OPENCL_ALLOW_ALL_DEVICES");
    if (value == nullptr) {
        return false;
    }
    std::string v(value);
    for (char& c : v) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return v == "1" || v == "true" || v == "on";
}

void RequireDnnOpenClDevice() {
    if (!cv::ocl::haveOpenCL()) {
        throw std::runtime_error("no OpenCL runtime is available");
    }
    if (!cv::ocl::useOpenCL()) {
        throw std::runtime_error("OpenCV has no OpenCL device in use");
    }
    const cv::ocl::Device& device = cv::ocl::Device::getDefault();
    if (!device.available()) {
        throw std::runtime_error("the default OpenCL device is not available");
    }
    if ((device.type() & cv::ocl::Device::TYPE_GPU) == 0 && !AllowAllOpenClDevices()) {
        throw std::runtime_error(
            fmt::format("the OpenCL device '{}' is not a GPU", device.name()));
    }
}

cv::dnn::Net ImportNet(const std::vector<unsigned char>& blob, int target) {
    if (blob.empty()) {
        throw std::runtime_error("the network resource is missing");
    }
    cv::dnn::Net net =
        cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(blob.data()), blob.size());
    if (net.empty()) {
        throw std::runtime_error("the network holds no layers");
    }
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(target);
    return net;
}

void CheckOutput(const cv::Mat& output, std::size_t expected) {
    if (output.depth() != CV_32F || output.channels() != 1) {
        throw std::runtime_error("the network output is not single-channel 32-bit float");
    }
    if (output.total() != expected) {
        throw std::runtime_error(fmt::format("the network output has {} values, expected {}",
                                             output.total(), expected));
    }
}

// OpenCV sets a net up (and builds its OpenCL kernels) on the first forward, so that
// forward runs untimed on a zero input; it also proves the output has the right size.
void SetUp(cv::dnn::Net& net, const NetworkShape& shape) {
    cv::Mat zeros(4, shape.inputShape, CV_32F, cv::Scalar(0));
    net.setInput(zeros, shape.inputName);
    CheckOutput(net.forward(), shape.outputCount);
}

double TimedForwardMs(cv::dnn::Net& net) {
    const std::int64_t start = synaptor::NowNanoseconds();
    net.forward();
    const std::int64_t end = synaptor::NowNanoseconds();
    return static_cast<double>(end - start) / 1e6;
}

}  // namespace

Synaptor::Pimpl::Pimpl(int type) : modelType(type) {
    const NetworkShape* shape = ShapeOf(modelType);
    bool found = false;
    if (shape != nullptr) {
        found = CopyResource(shape->cpuId, cpuBlob);
        found = CopyResource(shape->gpuId, gpuBlob) || found;
    }
    if (!found) {
        synaptor::Log()->error("Failed to load resources");
    }
}

bool Synaptor::Pimpl::LoadModel() {
    try {
        const NetworkShape* shape = ShapeOf(modelType);
        if (shape == nullptr) {
            throw std::runtime_error("no network of this type");
        }
        // Imports one blob for one device; a failure only rules that device out.
        auto import = [](const std::vector<unsigned char>& blob, int target, const char* device,
                         cv::dnn::Net& net) {
            try {
                if (target == cv::dnn::DNN_TARGET_OPENCL) {
                    RequireDnnOpenClDevice();
                }
                net = ImportNet(blob, target);
                return true;
            } catch (const std::exception& e) {
                synaptor::Log()->error("Failed to load {}, error message: {}", device, e.what());
            } catch (...) {
                synaptor::Log()->error("Failed to load {}", device);
            }
            return false;
        };
        cv::dnn::Net cpuModel;
        cv::dnn::Net gpuModel;
        const bool cpuLoaded = import(cpuBlob, cv::dnn::DNN_TARGET_CPU, "CPU", cpuModel);
        // The classification network only ever runs on the CPU.
        const bool gpuLoaded =
            modelType == 1 && import(gpuBlob, cv::dnn::DNN_TARGET_OPENCL, "GPU", gpuModel);
        if (!cpuLoaded && !gpuLoaded) {
            return false;
        }
        return ChooseBestDevice(cpuModel, cpuLoaded, gpuModel, gpuLoaded);
    } catch (const std::exception& e) {
        synaptor::Log()->error("Failed to load model: {}, error message: {}",
                               ModelTypeName(modelType), e.what());
        return false;
    }
}

bool Synaptor::Pimpl::ChooseBestDevice(cv::dnn::Net& cpuModel, bool cpuLoaded,
                                       cv::dnn::Net& gpuModel, bool gpuLoaded) {
    const NetworkShape* shape = ShapeOf(modelType);
    if (shape == nullptr) {
        return false;
    }
    auto setUp = [&](cv::dnn::Net& net, const char* device) {
        try {
            SetUp(net, *shape);
            return true;
        } catch (const std::exception& e) {
            synaptor::Log()->error("Error creating for {}: {}", device, e.what());
            return false;
        }
    };
    const bool cpuReady = cpuLoaded && setUp(cpuModel, "CPU");
    const bool gpuReady = gpuLoaded && setUp(gpuModel, "GPU");
    if (!cpuReady && !gpuReady) {
        return false;
    }
    bool useCpu = cpuReady;
    if (cpuReady && gpuReady) {
        // Both were set up, so a failure here is unexpected; a device that fails
        // drops out and the other one is kept.
        auto timed = [](cv::dnn::Net& net, const char* device, double& ms) {
            try {
                ms = TimedForwardMs(net);
                return true;
            } catch (const std::exception& e) {
                synaptor::Log()->error("Error creating for {}: {}", device, e.what());
                return false;
            }
        };
        double cpuMs = 0.0;
        double gpuMs = 0.0;
        const bool cpuTimed = timed(cpuModel, "CPU", cpuMs);
        const bool gpuTimed = timed(gpuModel, "GPU", gpuMs);
        if (!cpuTimed && !gpuTimed) {
            return false;
        }
        useCpu = cpuTimed && (!gpuTimed || cpuMs < gpuMs);
    }
    inferRequest = useCpu ? cpuModel : gpuModel;
    outputLayer = inferRequest.getLayerNames().back();
    synaptor::Log()->info("{} Use {}", ModelTypeName(modelType), useCpu ? "CPU" : "GPU");
    return true;
}

void Synaptor::Pimpl::Infer(const char* inputName, std::size_t expectedOutputs) {
    if (inferRequest.empty()) {
        throw std::runtime_error(
            fmt::format("the {} is not loaded (Init has not succeeded)", ModelTypeName(modelType)));
    }
    inferRequest.setInput(inputTensor, inputName);
    cv::Mat output = inferRequest.forward(outputLayer);
    CheckOutput(output, expectedOutputs);
    outputTensor = output.isContinuous() ? output : output.clone();
}

}  // namespace quarra
