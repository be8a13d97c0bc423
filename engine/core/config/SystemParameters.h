#pragma once
// The process-wide description of the scanner: its optical calibration, the
// algorithm switches of the "AlgorithmParameters" module and the camera's usable
// volume and decoding window.
#include <utility>

#include "engine/core/calibration/CalibrationParameters.h"
#include "engine/core/config/LockedRecord.h"
#include "engine/core/config/ParameterRecords.h"
#include "engine/core/config/Singleton.h"

namespace quarra {

class CameraParameters {
 public:
  virtual ~CameraParameters() = default;

  // Whether a position in camera coordinates lies in the measuring volume
  // (bounds included).
  bool Contains(float x, float y, float z) const;

  float zMax = 11.0f;
  float zMin = -11.0f;
  float fieldWidth = 16.0f;
  float fieldHeight = 14.0f;
  int roiWidth = 408;
  int roiHeight = 408;
};

class SystemParameters : public utilities::Singleton<SystemParameters> {
 public:
  ~SystemParameters() override = default;

  CalibrationParameters& Calibration() { return calibration_; }
  // Bound to the registry by the engine; the scan start also writes it directly.
  LockedRecord<AlgorithmParameters>& Algorithm() { return algorithm_; }
  CameraParameters& Camera() { return camera_; }
  std::pair<int, int> RoiSize() const { return {camera_.roiWidth, camera_.roiHeight}; }

 private:
  friend class utilities::Singleton<SystemParameters>;
  SystemParameters() = default;

  CalibrationParameters calibration_;
  LockedRecord<AlgorithmParameters> algorithm_;
  CameraParameters camera_;
};

}  // namespace quarra
