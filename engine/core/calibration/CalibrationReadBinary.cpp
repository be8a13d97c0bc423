// The binary calibration record: 968 bytes, little-endian, framed by the markers
// 100 and 200, holding one 4 x 4 x 4 correction table.
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "engine/core/calibration/CalibrationModel.h"
#include "engine/core/calibration/CalibrationParameters.h"
#include "engine/core/util/Log.h"

namespace quarra {
namespace {

constexpr std::size_t kRecordSize = 968;
// Layout in bytes: the table's 192 floats fill 156 to 923, the colour-correction flag sits at 924,
// nine ints run from 928 to 963, and the end marker takes 964 to 967.
constexpr std::size_t kTableOffset = 156;
constexpr std::size_t kTableValues = 192;

class Record {
 public:
  std::array<unsigned char, kRecordSize> bytes{};

  // Builds the value from its highest byte down, so the result does not depend on the host's byte
  // order: bytes 100, 0, 0, 0 give 100. The caller must keep offset + 3 inside the record.
  std::int32_t Int(std::size_t offset) const {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | bytes[offset + static_cast<std::size_t>(i)];
    return static_cast<std::int32_t>(v);
  }
  // Copies the bits into a float instead of converting the number, which relies on a 32-bit float
  // in the record's format.
  float Real(std::size_t offset) const {
    const std::uint32_t v = static_cast<std::uint32_t>(Int(offset));
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
  }
};

std::string EngineName(std::int32_t id) { return id == 1 ? "Optical_Engine_SN: TEST" : ""; }

std::string VersionName(std::int32_t id) {
  switch (id) {
    case 1: return "V1";
    case 2: return "V2";
    default: return "";
  }
}

}  // namespace

bool CalibrationParameters::ReadBinary(const std::filesystem::path& path) {
  // Opened for reading only: a read-only record (a write-protected calibration or
  // its cached copy) is read like any other.
  Record r;
  {
    std::error_code error;
    std::ifstream in;
    if (std::filesystem::is_regular_file(path, error)) in.open(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
      std::cout << "Cannot open file !" << std::endl;
      return false;
    }
    // A short file leaves the rest zero, so its end marker reads as 0.
    in.read(reinterpret_cast<char*>(r.bytes.data()), static_cast<std::streamsize>(kRecordSize));
  }
  if (r.Int(0) != 100 || r.Int(964) != 200) return false;

  // The record holds 192 values: a table needing more cannot come from it.
  const std::int32_t nx = r.Int(96), ny = r.Int(100), nz = r.Int(104);
  constexpr std::int32_t kMaxSamples = kTableValues / 3;
  auto inRange = [](std::int32_t n) { return n >= 1 && n <= kMaxSamples; };
  // Each size is limited to 64 before the product is formed, so the product is at most 262,144 and
  // cannot overflow. 4 x 4 x 4 just fits; 8 x 8 x 2 makes 128 and is refused.
  const bool sized = inRange(nx) && inRange(ny) && inRange(nz) && nx * ny * nz <= kMaxSamples;
  if (!sized) {
    QLOG_ERROR("CalibPara: unsupported correction table size {} x {} x {} in {}", nx, ny, nz, path.string());
    return false;
  }

  // The checks are all behind this point, so a refused record leaves the model as it was.
  Pimpl& m = *model_;
  m.opticalEngineName = EngineName(r.Int(4));
  m.systemParameterVersion = VersionName(r.Int(8));
  // The numbers are not zero-padded: 5 is written as 5, not 05.
  m.calibrationDate = std::to_string(r.Int(12)) + "-" + std::to_string(r.Int(16)) + "-" +
                      std::to_string(r.Int(20)) + " " + std::to_string(r.Int(24)) + ":" + std::to_string(r.Int(28));
  m.systemParameterVersion2 = m.systemParameterVersion;
  m.cameraWidth = r.Int(32);
  m.cameraHeight = r.Int(36);
  m.projectorWidth = r.Int(40);
  m.projectorHeight = r.Int(44);
  m.cx = r.Real(48);
  m.cy = r.Real(52);
  m.cameraDistance = r.Real(56);
  m.projectorDistance = r.Real(60);
  m.tanAngle = r.Real(64);
  m.cameraMagnification = r.Real(68);
  m.projectorMagnification = r.Real(72);
  for (std::size_t i = 0; i < 4; ++i) m.distortion[i] = r.Real(76 + 4 * i);
  m.theta = r.Real(92);

  LutTable& lut = m.lut;
  lut.nx = nx;
  lut.ny = ny;
  lut.nz = nz;
  float* triples[4][3] = {{&lut.ox, &lut.oy, &lut.oz},
                          {&lut.gx, &lut.gy, &lut.gz},
                          {&lut.vx, &lut.vy, &lut.vz},
                          {&lut.kx, &lut.ky, &lut.kz}};
  // Four groups of three floats start at 108; the last float is at 152, so they end where the
  // table begins.
  for (std::size_t t = 0; t < 4; ++t)
    for (std::size_t c = 0; c < 3; ++c) *triples[t][c] = r.Real(108 + 12 * t + 4 * c);
  lut.values.assign(static_cast<std::size_t>(nx * ny * nz) * 3, 0.0f);
  for (std::size_t i = 0; i < lut.values.size(); ++i) lut.values[i] = r.Real(kTableOffset + 4 * i);

  // The nine ints are stored whatever the flag says, so code using the matrix has to look at the
  // flag.
  m.colourCorrectionPresent = r.Int(924) == 1;
  for (std::size_t i = 0; i < 9; ++i) m.colourCorrectionMatrix[i] = r.Int(928 + 4 * i);
  // Runs after the resolutions and optics are set, because the projector centre and the derived
  // values come from them.
  FinishRead();
  return true;
}

}  // namespace quarra
