#pragma once
// The OpenCL objects of image processing that every OpenCL image back-end shares:
// copies of what the accelerator made for the ImageProcessing task.
#include "engine/imaging/gpu/OpenCLBindings.h"

namespace quarra {

class OpenCLManager {
 public:
  // Initialises the accelerator for ImageProcessing and takes its platform, device,
  // context and queue. 0 on success, -2 when no usable device is there.
  static int Initialize();

  static cl::Platform platform;
  static cl::Device device;
  static cl::Context context;
  static cl::CommandQueue queue;
};

}  // namespace quarra
