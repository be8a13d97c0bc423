/*
 * Takes the platform, device, context and queue that the accelerator made for image processing and
 * keeps them in static members for the back-ends. They are to be used only after Initialize has
 * returned 0.
 */
#include "engine/imaging/enhancement/opencl/OpenCLManager.h"

#include "engine/core/util/Log.h"
#include "engine/imaging/gpu/OpenCLAccelerator.h"

namespace quarra {

cl::Platform OpenCLManager::platform;
cl::Device OpenCLManager::device;
cl::Context OpenCLManager::context;
cl::CommandQueue OpenCLManager::queue;

int OpenCLManager::Initialize() {
  OpenCLAccelerator& accelerator = OpenCLAccelerator::Instance();
  if (!accelerator.Init(TaskType::ImageProcessing)) {
    QLOG_ERROR("Opencl initialized failed : {}", "No sufficient opencl device is available.");
    return -2;
  }
  platform = accelerator.GetPlatform(TaskType::ImageProcessing);
  device = accelerator.GetDevice(TaskType::ImageProcessing);
  context = accelerator.GetContext(TaskType::ImageProcessing);
  queue = accelerator.GetCommandQueue(TaskType::ImageProcessing);
  // Calling a wrapper yields its raw handle, null for an empty one. The test has to precede the
  // getInfo calls below, which need valid objects.
  if (!platform() || !device() || !context() || !queue()) return -2;
  try {
    QLOG_INFO("GPU selected platform : [{}]", platform.getInfo<CL_PLATFORM_NAME>());
    QLOG_INFO("GPU selected device   : [{}]", device.getInfo<CL_DEVICE_NAME>());
  } catch (const cl::Error& error) {
    QLOG_ERROR("Opencl initialized failed : {} ({})", error.what(), OpenCLErrorName(error.err()));
    return -2;
  }
  return 0;
}

}  // namespace quarra
