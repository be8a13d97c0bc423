/*
 * Builds one sound and one broken kernel on a device found at run time, then checks the rule that
 * tells compiler diagnostics from other failures by their text. BuildProgram raises on failure,
 * and ProgramBuildLogs reads the reason from the same program object afterwards.
 */
#include "engine/imaging/gpu/BuildProgram.h"

#include <gtest/gtest.h>

#include "engine/imaging/gpu/ProgramBuildLogs.h"

namespace quarra {
namespace {

// Takes the first device of the first platform that has one; a platform that raises or lists
// nothing is passed over. With none found, the null device makes the caller's ASSERT fail.
cl::Device AnyDevice() {
  std::vector<cl::Platform> platforms;
  cl::Platform::get(&platforms);
  for (const cl::Platform& platform : platforms) {
    std::vector<cl::Device> devices;
    try {
      platform.getDevices(CL_DEVICE_TYPE_ALL, &devices);
    } catch (const cl::Error&) {
      continue;
    }
    if (!devices.empty()) return devices.front();
  }
  return cl::Device();
}

TEST(BuildProgram, SoundSourceBuildsAndABrokenOneKeepsItsLog) {
  const cl::Device device = AnyDevice();
  ASSERT_TRUE(device()) << "no OpenCL device";
  const cl::Context context(device);

  // SCALE is defined only by the build options, so this source compiles only if they are passed
  // on.
  cl::Program good(context, std::string("__kernel void k(__global float* v) { v[0] = SCALE; }"));
  ASSERT_NO_THROW(BuildProgram(good, device, "-D SCALE=2.0f"));
  EXPECT_NO_THROW(cl::Kernel(good, "k"));

  // A compiler diagnostic is the source's fault: raised at once, and the program left in
  // the caller's hands is the one whose log tells why.
  cl::Program broken(context, std::string("__kernel void k(__global float* v) { v[0] = undeclared; }"));
  try {
    BuildProgram(broken, device, "");
    FAIL() << "a broken source built";
  } catch (const cl::Error& error) {
    EXPECT_EQ(error.err(), CL_BUILD_PROGRAM_FAILURE);
  }
  const std::string logs = ProgramBuildLogs(broken);
  EXPECT_NE(logs.find("undeclared"), std::string::npos) << logs;
  EXPECT_TRUE(HasCompilerDiagnostic(logs)) << logs;
}

TEST(BuildProgram, OnlyAFailureWithoutDiagnosticIsRetried) {
  struct Case {
    const char* logs;
    bool diagnostic;
  };
  // The two texts with "error:", in either letter case, count as diagnostics; a bare "failed to
  // build" and an empty log do not.
  const Case cases[] = {
      {"Device pthread-haswell failed to build the program\n\n", false},
      {"", false},
      {"<source>:1:44: error: use of undeclared identifier 'x'\n", true},
      {"Error: the program could not be linked\n", true},
  };
  for (const Case& c : cases) EXPECT_EQ(HasCompilerDiagnostic(c.logs), c.diagnostic) << c.logs;
}

}  // namespace
}  // namespace quarra
