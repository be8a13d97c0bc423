// Driver and version texts come from whatever OpenCL and OpenGL drivers a machine has.
// Input: lines; the first is a driver version, the others platform version texts
// (also read as a GL_VERSION text).
#include "probe/ClVersionVerdicts.h"
#include "probe/GlProbe.h"
#include "probe/TextHelpers.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = input.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(input.substr(start, end - start));
  }
  lines.push_back(input.substr(start));

  const std::string driver = lines.front();
  std::vector<std::string> versions;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    (void)rigscout::nvidia_driver_verdict(driver, lines[i]);
    (void)rigscout::parse_gl_version(lines[i]);
    versions.push_back(rigscout::to_upper_ascii(lines[i]));
  }
  const auto report = rigscout::opencl_version_verdict(versions);
  if (report.verdict != "true" && report.verdict != "warn" && report.verdict != "false") {
    __builtin_trap();
  }
  return 0;
}
