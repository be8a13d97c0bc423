/*
 * Builds calibration input for tests in two forms, a text and a fixed-layout binary record, and
 * writes bytes to disk. The record's constructor fills in a complete record through Int and Real;
 * a test can then overwrite single fields by offset before taking the Bytes.
 */
#include "engine/core/tests/support/CalibrationFixtures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace quarra::testing {

// The text deliberately varies its form: a tab after one colon, one CR LF line end, explicit plus
// signs and both cases of exponent.
std::string FullCalibrationText() {
  std::string values;
  // 2 x 2 x 2 nodes with three values each make 24, written as three lines of eight.
  for (int i = 0; i < 24; ++i) values += std::to_string(i) + (i % 8 == 7 ? "\n" : " ");
  return "Optical_Engine_SN: OE-2207\n"
         "System_Parameter_Version: V1\n"
         "Camera_Resolution: 544 480\n"
         "Projector_Resolution: 250 200\n"
         "Image_Center: 270.5 238.25\n"
         "Camera_Image_Distance: 3500.5\n"
         "Projector_Image_Distance:\t1650.25\n"
         "Tangent_of_Angle: 0.15\n"
         "Camera_Magnification: 0.03\n"
         "Projector_Magnification: 0.5\n"
         "Distortion: 1e-4 -2E-5 +3.5e-6\n"
         "Lut_Size: 2 2 2\n"
         "Lut_Index_Offset: -8 -6 -8\n"
         "Lut_Index_Scale: 8 6 8\n"
         "Lut_Value_Offset: 0.1 0.2 0.3\n"
         "Lut_Value_Scale: 0.002 0.002 0.002\n"
         "Lut_Value:\n" +
         values +
         "Line_Tilt: 0.01\r\n"
         "CCM: 1 -2 3 4 5 6 7 8 +9\n";
}

CalibrationRecord::CalibrationRecord() {
  Int(0, 100).Int(964, 200).Int(4, 1).Int(8, 1);
  const std::int32_t date[5] = {2023, 5, 7, 9, 3};
  for (int i = 0; i < 5; ++i) Int(12 + 4 * i, date[i]);
  Int(32, 544).Int(36, 480).Int(40, 250).Int(44, 200);
  Real(48, 270.5f).Real(52, 239.5f).Real(56, 3400.5f).Real(60, 1600.25f).Real(64, 0.145f);
  Real(68, 0.03f).Real(72, 0.52f);
  Real(76, 1e-4f).Real(80, -2e-5f).Real(84, 3e-6f).Real(88, 7.0f).Real(92, 0.02f);
  Int(96, 4).Int(100, 4).Int(104, 4);
  const float triples[4][3] = {{-9, -7, -9}, {6, 5, 6}, {0.01f, 0.02f, 0.03f}, {0.001f, 0.001f, 0.001f}};
  // The last triple ends at 108 + 36 + 8 + 4 = 156, where the table begins.
  for (int t = 0; t < 4; ++t)
    for (int c = 0; c < 3; ++c) Real(108 + 12 * t + 4 * c, triples[t][c]);
  // 4 x 4 x 4 nodes with three values each make 192 floats, filling offsets 156 to 923.
  for (int i = 0; i < 192; ++i) Real(156 + 4 * i, static_cast<float>(i) * 0.5f);
  Int(924, 1);
  for (int i = 0; i < 9; ++i) Int(928 + 4 * i, 11 + i);
}

// Stores the low byte first whatever the host's byte order: 544 becomes 0x20, 0x02, 0, 0. The
// offset is not checked, so offset + 3 must stay below 968.
CalibrationRecord& CalibrationRecord::Int(std::size_t offset, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<unsigned char>(v >> (8 * i));
  return *this;
}

CalibrationRecord& CalibrationRecord::Real(std::size_t offset, float value) {
  std::int32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return Int(offset, bits);
}

// A smaller size cuts the record short and a larger one pads it with zero bytes, which gives files
// of the wrong length.
std::string CalibrationRecord::Bytes(std::size_t size) const {
  std::string out(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
  out.resize(size, '\0');
  return out;
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  // Binary mode keeps line ends and record bytes exactly as given.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace quarra::testing
