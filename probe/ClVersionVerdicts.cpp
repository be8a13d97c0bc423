#include "probe/ClVersionVerdicts.h"

#include "probe/TextHelpers.h"

#include <algorithm>
#include <regex>

namespace rigscout {

std::optional<std::string> nvidia_driver_verdict(std::string_view driver_version, std::string_view platform_version) {
  if (driver_version.empty() || platform_version.empty()) {
    return std::nullopt;
  }
  static const std::regex cuda("CUDA\\s+[0-9]+\\.[0-9]+", std::regex::ECMAScript);
  std::smatch match;
  const std::string upper = to_upper_ascii(platform_version);
  if (!std::regex_search(upper, match, cuda)) {
    return std::nullopt;
  }
  const auto pieces = split_on_spaces(match.str());
  if (pieces.size() < 2) {
    return std::nullopt;
  }
  const auto driver = parse_leading_decimal(driver_version);
  if (!driver) {
    return std::nullopt;
  }
  if (*driver < 527.41) {
    return "false";
  }
  const auto cuda_version = parse_leading_decimal(pieces[1]);
  if (!cuda_version) {
    return std::nullopt;
  }
  return *cuda_version < 12.0 ? "false" : "true";
}

ClVersionReport opencl_version_verdict(const std::vector<std::string>& upper_versions) {
  if (upper_versions.empty()) {
    return {"cl platform versions is empty", "false"};
  }
  static const std::regex opencl("OPENCL\\s+[0-9]+\\.[0-9]+", std::regex::ECMAScript);
  std::vector<double> found;
  for (const std::string& entry : upper_versions) {
    std::smatch match;
    if (!std::regex_search(entry, match, opencl)) {
      continue;
    }
    const auto pieces = split_on_spaces(match.str());
    if (pieces.size() < 2) {
      return {"magical error", "false"};
    }
    // A blank before the number ("OPENCL  1.2") leaves an empty second piece: that
    // entry names no version we can read.
    if (const auto number = parse_leading_decimal(pieces[1])) {
      found.push_back(*number);
    }
  }
  if (found.empty()) {
    return {"OPENCL version not found in cl platform versions", "false"};
  }
  const double highest = *std::max_element(found.begin(), found.end());
  return {format_fixed6(highest), highest < 1.2 ? "false" : highest < 2.0 ? "warn" : "true"};
}

}  // namespace rigscout
