#pragma once
// Calibration files for tests: a complete text file and a binary record builder.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace quarra::testing {

// A "V1" text calibration with every section, values distinct from the defaults:
// camera 544 x 480, projector 250 x 200, a 2 x 2 x 2 table valued 0..23, tilt 0.01,
// "CCM:" 1 -2 3 4 5 6 7 8 9.
std::string FullCalibrationText();

// The 968-byte binary record, valid as made: markers 100 and 200, engine id 1,
// version id 1, date 2023-5-7 9:3, camera 544 x 480, projector 250 x 200, centre
// (270.5, 239.5), Dc 3400.5, Dp 1600.25, T 0.145, Mc 0.03, Mp 0.52, distortion
// (1e-4, -2e-5, 3e-6, 7), tilt 0.02, a 4 x 4 x 4 table (offset -9 -7 -9, scale
// 6 5 6, value offset 0.01 0.02 0.03, value scale 0.001) valued i * 0.5, colour
// correction present with 11..19.
class CalibrationRecord {
 public:
  CalibrationRecord();
  CalibrationRecord& Int(std::size_t offset, std::int32_t value);
  CalibrationRecord& Real(std::size_t offset, float value);
  std::string Bytes(std::size_t size = 968) const;

 private:
  std::array<unsigned char, 968> bytes_{};
};

void WriteFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace quarra::testing
