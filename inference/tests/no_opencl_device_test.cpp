// Without the settings that admit PoCL's CPU device, OpenCV has no OpenCL device it
// will run dnn on: the GPU import must fail rather than silently run on the CPU.
#include <cstdlib>

#include <gtest/gtest.h>

#include <opencv2/core/ocl.hpp>

#include "inference/Synaptor.h"
#include "support/SynaptorTesting.h"

namespace quarra {
namespace {

// OpenCV reads its OpenCL settings when it first uses OpenCL, after this has run.
const bool kSettingsCleared = [] {
    unsetenv("OPENCV_OPENCL_DEVICE");
    unsetenv("OPENCV_DNN_OPENCL_ALLOW_ALL_DEVICES");
    return true;
}();

TEST(NoOpenClDevice, GpuImportFailsAndTheCpuIsUsed) {
    ASSERT_TRUE(kSettingsCleared);
    if (cv::ocl::useOpenCL() &&
        (cv::ocl::Device::getDefault().type() & cv::ocl::Device::TYPE_GPU) != 0) {
        GTEST_SKIP() << "this machine has an OpenCL GPU";
    }
    testing::LogCapture log;
    Synaptor synaptor;
    ASSERT_TRUE(synaptor.Init(""));
    EXPECT_TRUE(log.Contains("Failed to load GPU, error message: "));
    EXPECT_TRUE(log.Contains("Segmentation Model Use CPU"));
    EXPECT_TRUE(log.Contains("Classification Model Use CPU"));
}

}  // namespace
}  // namespace quarra
