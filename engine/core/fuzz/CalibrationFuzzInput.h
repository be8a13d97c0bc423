#pragma once
// Shared body of the calibration reader fuzz targets: the bytes go to a file, the
// reader fills a fresh model, and a model it accepts must triangulate and project
// without touching memory it does not own.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/calibration/CalibrationParameters.h"

// The readers report on standard output; thousands of runs need not show it.
inline void SilenceStandardOutput() { (void)std::freopen("/dev/null", "w", stdout); }

template <typename Reader>
void FuzzCalibrationReader(const std::uint8_t* data, std::size_t size, const char* extension, Reader read) {
  static const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                            ("odx_calibration_fuzz_" + std::to_string(::getpid()) + extension);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  quarra::CalibrationParameters calibration;
  if (read(calibration, path)) {
    quarra::Point3f p;
    calibration.Triangulate(272.0f, 120.0f, 126.0f, p);
    float column, row, code;
    calibration.Project(p, column, row, code);
  }
}
