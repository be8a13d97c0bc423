// The text calibration file: keyed sections read as three strictly ordered groups
// (optics, correction table, line tilt) and an optional colour-correction matrix.
#include <cstdint>
#include <iostream>

#include "engine/core/calibration/CalibrationModel.h"
#include "engine/core/calibration/CalibrationParameters.h"
#include "engine/core/calibration/CalibrationTokenReader.h"
#include "engine/core/util/Log.h"

namespace quarra {
namespace {

// Only the first key is searched for; each later key must be the very next token. Numbers go into
// temporaries first, so a line that fails to parse leaves its own fields unchanged.
bool ReadOptics(CalibrationTokenReader& in, CalibrationParameters::Pimpl& m) {
  if (!in.SkipTo("Camera_Resolution:")) return false;
  int w = 0, h = 0;
  if (!in.NextInt(w) || !in.NextInt(h)) return false;
  m.cameraWidth = w;
  m.cameraHeight = h;
  if (!in.Expect("Projector_Resolution:") || !in.NextInt(w) || !in.NextInt(h)) return false;
  m.projectorWidth = w;
  m.projectorHeight = h;
  float a = 0.0f, b = 0.0f, c = 0.0f;
  if (!in.Expect("Image_Center:") || !in.NextReal(a) || !in.NextReal(b)) return false;
  m.cx = a;
  m.cy = b;
  // The order of this array is the order required in the file, because Expect skips nothing.
  struct Single {
    const char* key;
    float* field;
  } singles[] = {{"Camera_Image_Distance:", &m.cameraDistance},
                 {"Projector_Image_Distance:", &m.projectorDistance},
                 {"Tangent_of_Angle:", &m.tanAngle},
                 {"Camera_Magnification:", &m.cameraMagnification},
                 {"Projector_Magnification:", &m.projectorMagnification}};
  for (const Single& s : singles) {
    if (!in.Expect(s.key) || !in.NextReal(a)) return false;
    *s.field = a;
  }
  if (!in.Expect("Distortion:") || !in.NextReal(a) || !in.NextReal(b) || !in.NextReal(c)) return false;
  m.distortion[0] = a;
  m.distortion[1] = b;
  m.distortion[2] = c;
  return true;
}

bool ReadTriple(CalibrationTokenReader& in, const char* key, float& x, float& y, float& z) {
  float a = 0.0f, b = 0.0f, c = 0.0f;
  if (!in.Expect(key) || !in.NextReal(a) || !in.NextReal(b) || !in.NextReal(c)) return false;
  x = a;
  y = b;
  z = c;
  return true;
}

bool ReadTable(CalibrationTokenReader& in, LutTable& lut) {
  if (!in.SkipTo("Lut_Size:")) return false;
  int n[3] = {0, 0, 0};
  if (!in.NextInt(n[0]) || !in.NextInt(n[1]) || !in.NextInt(n[2])) return false;
  // Every value takes a digit and a separator, so the rest of the file bounds how
  // many can follow; a size beyond that is refused before anything is allocated.
  const std::uint64_t fits = (in.Remaining() + 1) / 2 / 3;
  std::uint64_t count = 1;
  for (int size : n) {
    // Compares by division so that count cannot overflow. With 383 bytes left, fits is 64: a 4 x 4
    // x 4 table passes, while 4 x 4 x 5 stops at the last factor, since 16 exceeds 64 / 5 = 12.
    if (size < 1 || count > fits / static_cast<std::uint64_t>(size)) return false;
    count *= static_cast<std::uint64_t>(size);
  }
  lut.nx = n[0];
  lut.ny = n[1];
  lut.nz = n[2];
  // Sizes the table to exactly the number of values the loop below must read, three for each
  // sample.
  lut.values.assign(static_cast<std::size_t>(count * 3), 0.0f);
  if (!ReadTriple(in, "Lut_Index_Offset:", lut.ox, lut.oy, lut.oz)) return false;
  if (!ReadTriple(in, "Lut_Index_Scale:", lut.gx, lut.gy, lut.gz)) return false;
  if (!ReadTriple(in, "Lut_Value_Offset:", lut.vx, lut.vy, lut.vz)) return false;
  if (!ReadTriple(in, "Lut_Value_Scale:", lut.kx, lut.ky, lut.kz)) return false;
  if (!in.Expect("Lut_Value:")) return false;
  for (float& value : lut.values) {
    if (!in.NextReal(value)) return false;
  }
  return true;
}

bool ReadLineTilt(CalibrationTokenReader& in, CalibrationParameters::Pimpl& m) {
  float theta = 0.0f;
  if (!in.SkipTo("Line_Tilt:") || !in.NextReal(theta)) return false;
  m.theta = theta;
  return true;
}

// From the current position: "CCM:" and up to nine ints. A matrix cut short is
// "not present", keeping the ints read before the gap.
void ReadColourCorrection(CalibrationTokenReader& in, CalibrationParameters::Pimpl& m) {
  // When the key is missing the search runs to the end of the file, so nothing more can be read
  // after it without a Rewind.
  m.colourCorrectionPresent = in.SkipTo("CCM:");
  if (!m.colourCorrectionPresent) return;
  for (int& value : m.colourCorrectionMatrix) {
    if (!in.NextInt(value)) {
      m.colourCorrectionPresent = false;
      return;
    }
  }
}

void Report(const char* line) { std::cout << line << std::endl; }

}  // namespace

bool CalibrationParameters::Read(const std::filesystem::path& path) {
  CalibrationTokenReader in;
  if (!in.Open(path)) {
    std::cout << "CalibPara: Failed to open file " << path.string() << std::endl;
    return false;
  }
  Pimpl& m = *model_;
  auto fail = [&path] {
    QLOG_ERROR("CalibPara: Failed to read file {}", path.string());
    return false;
  };

  std::string version;
  // There is no rewind between these two searches, so the serial number must come before the
  // version. Its value is then overwritten: the key and a token after it have to exist, but that
  // token is not kept.
  if (!in.SkipTo("Optical_Engine_SN:") || !in.Next(version)) return fail();
  if (!in.SkipTo("System_Parameter_Version:") || !in.Next(version)) return fail();
  if (version == "V1") {
    // Each of the three groups is searched for from the top of the file, so they may stand in any
    // order relative to each other.
    in.Rewind();
    if (!ReadOptics(in, m)) {
      Report("CalibPara: Read file failed. Data format error.");
      return fail();
    }
    in.Rewind();
    if (!ReadTable(in, m.lut)) {
      Report("LutTable: Read file failed. Data format error.");
      return fail();
    }
    in.Rewind();
    if (!ReadLineTilt(in, m)) {
      Report("CalPara: Read file failed. Data format error.");
      return fail();
    }
    m.colourMatrix = {256.0f, 0.0f, 0.0f, 0.0f, 256.0f, 0.0f, 0.0f, 0.0f, 256.0f};
  } else if (version != "TBD") {
    return fail();
  }
  // After V1 this continues behind the tilt value, so a matrix placed earlier in the file is not
  // found. For TBD it continues behind the version, with optics, table and tilt left as the model
  // had them.
  ReadColourCorrection(in, m);

  // Must follow the reads above, since it derives values from the fields they set.
  FinishRead();
  return true;
}

}  // namespace quarra
