#pragma once
// The OpenCL program of the OpenCL stripe-enhancement back-end. Sizes and constants
// come in as preprocessor definitions from the build options; the program falls
// back to the camera's sizes when one is missing.

#include <string>

namespace quarra {

const char* ImageProcessingSource();

// The build options of the program for raw images of width x rawHeight, rows
// stretched by rate.
std::string ImageProcessingBuildOptions(int width, int rawHeight, int rate);

}  // namespace quarra
