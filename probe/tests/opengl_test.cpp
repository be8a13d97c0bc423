// The OpenGL probe on the machine's real GL (Mesa under the X server the tests run
// in), with the context version chosen through Mesa's override.
#include "probe/tests/support/Installer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace rigscout::test {
namespace {

bool have_display() { return std::getenv("DISPLAY") != nullptr; }

// scripts/test runs everything under a virtual display and sets ODONTEX_REQUIRE_DISPLAY=1:
// there a missing display is a fault of the run, not a reason to skip. A plain ctest
// outside xvfb-run still skips.
bool display_required() {
  const char* v = std::getenv("ODONTEX_REQUIRE_DISPLAY");
  return v != nullptr && std::string(v) == "1";
}

struct GlCase {
  const char* label;
  const char* mesa_override;  // nullptr: the default context
  const char* version;
  const char* verdict;
};

void PrintTo(const GlCase& c, std::ostream* os) { *os << c.label; }

class GlVersion : public testing::TestWithParam<GlCase> {};

TEST_P(GlVersion, JudgesTheContextVersion) {
  if (!have_display()) {
    if (display_required()) FAIL() << "ODONTEX_REQUIRE_DISPLAY=1 but DISPLAY is not set";
    GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  }
  const GlCase& c = GetParam();
  EnvChanges env{{"MESA_GL_VERSION_OVERRIDE", std::nullopt}};
  if (c.mesa_override != nullptr) {
    env["MESA_GL_VERSION_OVERRIDE"] = c.mesa_override;
  }
  const auto run = run_harness({"isValidGLVersion"}, env);
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.last()[2], c.version);
  EXPECT_EQ(run.last()[5], c.verdict);
}

INSTANTIATE_TEST_SUITE_P(Contexts, GlVersion,
                         testing::Values(GlCase{"gl_3_2", "3.2", "3.2", "false"},
                                         GlCase{"gl_3_3", "3.3", "3.3", "true"},
                                         GlCase{"gl_4_0", "4.0", "4.0", "true"},
                                         GlCase{"gl_2_1", "2.1", "2.1", "false"},
                                         GlCase{"mesa_default", nullptr, "4.5", "true"}),
                         [](const testing::TestParamInfo<GlCase>& info) { return std::string(info.param.label); });

TEST(GlFailures, NoDisplayMeansInitFailed) {
  const auto run = run_harness({"isValidGLVersion"}, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}},
                               {"5=unset"});
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.last()[2], "glfwInit() failed");
  EXPECT_EQ(run.last()[5], "false");
}

TEST(GlFailures, NoGlxMeansWindowCreationFailed) {
  // A display of its own whose server has no GLX: GLFW starts, the window fails.
  if (access("/usr/bin/xvfb-run", X_OK) != 0) {
    if (display_required()) FAIL() << "ODONTEX_REQUIRE_DISPLAY=1 but xvfb-run is not installed";
    GTEST_SKIP() << "xvfb-run is not installed";
  }
  const auto run = run_program(
      "/usr/bin/xvfb-run",
      {"-a", "-s", "-screen 0 64x64x24 -extension GLX", harness_path(), plugin_path(), "isValidGLVersion"},
      {{"DISPLAY", std::nullopt}});
  ASSERT_EQ(run.exit_code, 0);
  ASSERT_FALSE(run.calls.empty());
  EXPECT_EQ(run.last()[2], "glfwCreateWindow() failed");
  EXPECT_EQ(run.last()[5], "false");
}

}  // namespace
}  // namespace rigscout::test
