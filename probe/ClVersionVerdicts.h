// The two judgements of the OpenCL version probe, on texts alone, so that they can be
// checked with any text a driver might report.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rigscout {

// The NVIDIA verdict from the driver version of the platform's first GPU and the
// platform's version text: "false" below driver 527.41 or below CUDA 12, else
// "true"; nothing when it cannot be decided (no "CUDA M.m" in the version, or a
// number that cannot be read).
std::optional<std::string> nvidia_driver_verdict(std::string_view driver_version, std::string_view platform_version);

struct ClVersionReport {
  std::string version;  // $1: the highest version ("3.000000") or a message
  std::string verdict;  // $4: "true", "warn" or "false"
};

// Judges the upper-cased version texts of the marked platforms by the highest
// "OPENCL M.m" among them.
ClVersionReport opencl_version_verdict(const std::vector<std::string>& upper_versions);

}  // namespace rigscout
