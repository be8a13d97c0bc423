// The engine's calibration files: the scanner's calibration in root/"Calib" is
// copied into root/"Cache" and read from there, binary record first. The text of
// the cached text file stays beside the live model and tells a changed calibration.
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

#include "engine/core/calibration/CalibrationParameters.h"
#include "engine/core/util/Log.h"
#include "engine/core/config/SystemParameters.h"
#include "engine/frame/QuarraAlgorithm.h"
#include "platform/Os.h"

namespace quarra {
namespace {

struct CalibrationPaths {
  std::filesystem::path sourceText, sourceBinary, cachedText, cachedBinary;
};

CalibrationPaths PathsUnder(const std::filesystem::path& root) {
  return {root / "Calib" / "calibration.txt", root / "Calib" / "calibration.bin", root / "Cache" / "calibration.txt",
          root / "Cache" / "calibration.bin"};
}

// The whole file; empty when it does not exist or cannot be read.
std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  return text.str();
}

// The cached binary record, or failing that the cached text file.
bool ReadCached(CalibrationParameters& calibration, const CalibrationPaths& paths) {
  return calibration.ReadBinary(paths.cachedBinary) || calibration.Read(paths.cachedText);
}

}  // namespace

int QuarraAlgorithm::CopyCalibrationFiles() {
  const CalibrationPaths paths = PathsUnder(root_);
  // Without source files (saved scan data) the cached copies are used as they are.
  const bool hasText = os::FileExists(paths.sourceText);
  const bool hasBinary = os::FileExists(paths.sourceBinary);
  if (!hasText && !hasBinary) return 1;
  // A form the scanner no longer supplies must not be read in place of the one it
  // does: the binary record is read first, so a stale cached record would hide a
  // new text calibration for good.
  for (const auto& [present, cached] : {std::pair{hasText, &paths.cachedText}, std::pair{hasBinary, &paths.cachedBinary}}) {
    std::error_code error;
    if (present || !std::filesystem::exists(*cached, error)) continue;
    if (!std::filesystem::remove(*cached, error) || error) {
      QLOG_ERROR("Failed to remove stale cached {}: {}", cached->filename().string(), error.message());
      QLOG_ERROR("Failed to operate calibration file");
      return -6;
    }
    QLOG_INFO("Removed cached {}: Calib no longer holds it", cached->filename().string());
  }
  const bool text = os::CopyFileTo(paths.sourceText, paths.cachedText);
  const bool binary = os::CopyFileTo(paths.sourceBinary, paths.cachedBinary);
  if (!text && !binary) {
    QLOG_ERROR("Failed to operate calibration file");
    return -6;
  }
  return 1;
}

int QuarraAlgorithm::ReadCalibrationFile() {
  // An engine whose initialisation stopped before it had a root would otherwise
  // look for "Calib" in the working folder.
  if (root_.empty()) {
    QLOG_ERROR("Failed to read calibration file");
    return 0;
  }
  const CalibrationPaths paths = PathsUnder(root_);
  CalibrationParameters& live = SystemParameters::Instance().Calibration();
  std::string& loaded = live.LoadedCalibrationText();

  if (!loaded.empty()) {
    // Loaded already: nothing is copied or read into the model, only compared. With
    // no source files on disk nothing differs, and the cached copies stay in use.
    if (!os::FileExists(paths.sourceText) && !os::FileExists(paths.sourceBinary)) return 1;
    if (FileText(paths.sourceText) == loaded || FileText(paths.sourceBinary) == loaded) return 1;
    return -5;
  }

  const int copied = CopyCalibrationFiles();
  if (copied != 1) return copied;
  CalibrationParameters fresh;
  if (!ReadCached(fresh, paths)) {
    QLOG_ERROR("Failed to read calibration file");
    return 0;
  }
  live.Assign(std::move(fresh));
  loaded = FileText(paths.cachedText);
  return 1;
}

int QuarraAlgorithm::UpdateCalibrationFile() {
  if (root_.empty()) return 0;
  const int copied = CopyCalibrationFiles();
  if (copied != 1) return copied;
  const CalibrationPaths paths = PathsUnder(root_);
  CalibrationParameters& live = SystemParameters::Instance().Calibration();
  // Read into a copy of the live model, so fields a file leaves out keep their live
  // values and a file that fails half-way changes nothing.
  CalibrationParameters update(live);
  if (!ReadCached(update, paths)) return 0;
  live.Assign(std::move(update));
  live.LoadedCalibrationText() = FileText(paths.cachedText);
  return 1;
}

int QuarraAlgorithm::ReloadCalibration() {
  SystemParameters::Instance().Calibration().LoadedCalibrationText().clear();
  return ReadCalibrationFile();
}

}  // namespace quarra
