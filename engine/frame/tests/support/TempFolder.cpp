/*
 * Creates the folders and files an engine test works on, with names built from tag, process id and
 * test name so that parallel test processes do not collide.
 */
#include "engine/frame/tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace quarra::testing {

std::filesystem::path MakeTempFolder(const std::string& tag) {
  // Null while no test is running, as in a suite's set-up; the name then ends in "x".
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  auto dir = std::filesystem::temp_directory_path() /
             ("odx-" + tag + "-" + std::to_string(::getpid()) + "-" + (info ? info->name() : "x"));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

void WriteCalibration(const std::filesystem::path& root) {
  std::filesystem::create_directories(root / "Calib");
  // The temporary stream closes at the end of this statement, so the file is complete on return.
  std::ofstream(root / "Calib" / "calibration.txt") << "Optical_Engine_SN: TEST\nSystem_Parameter_Version: TBD\n";
}

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace quarra::testing
