#pragma once
// The OpenCL program of the OpenCL stripe-enhancement back-end. Sizes and constants
// come in as preprocessor definitions from the build options; the program falls
// back to the camera's sizes when one is missing.

namespace quarra {

const char* ImageProcessingSource();

}  // namespace quarra
