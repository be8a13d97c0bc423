// Text calibration files of any content.
#include "engine/core/fuzz/CalibrationFuzzInput.h"

// libFuzzer calls this once before the first input, so the redirection covers all runs that follow
// in the process.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SilenceStandardOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzCalibrationReader(data, size, ".txt", [](quarra::CalibrationParameters& c, const auto& path) { return c.Read(path); });
  return 0;
}
