#pragma once
// The shared calibration model behind CalibrationParameters, with the values the
// triangulation derives from it (kept current by CalibrationParameters::Refresh).
#include <array>
#include <string>

#include "engine/core/calibration/CalibrationParameters.h"
#include "engine/core/calibration/LutTable.h"

namespace quarra {

struct CalibrationParameters::Pimpl {
  std::array<float, 9> colourMatrix{};
  bool colourCorrectionPresent = false;
  std::array<int, 9> colourCorrectionMatrix{};
  LutTable lut;
  int cameraWidth = 544, cameraHeight = 480;
  int projectorWidth = 252, projectorHeight = 210;
  float cameraDistance = 3497.4893f;     // Dc
  float projectorDistance = 1653.9264f;  // Dp
  float tanAngle = 0.14f;                // T
  float cameraMagnification = 0.0294118f;     // Mc
  float projectorMagnification = 0.5102041f;  // Mp
  std::array<float, 4> distortion{0.0f, 0.0f, 0.0f, 0.0f};  // d3 is kept, not used
  float cx = 272.5f, cy = 240.5f;
  float px = 126.5f, py = 105.5f;
  float theta = 0.0f;
  std::string opticalEngineName;
  int workingWidth = 544, workingHeight = 480;
  float scaleX = 1.0f, scaleY = 1.0f;
  std::string loadedCalibrationText;
  std::string systemParameterVersion;
  std::string systemParameterVersion2;
  std::string calibrationDate;

  // Derived from the fields above, never set directly.
  struct Derived {
    float c = 1.0f, s = 0.0f;      // cos and sin of the line tilt's angle
    float K = 0.0f, R = 0.0f;      // Dc*Mc and Dp*Mp*T/K
    float invDc = 0.0f, invDp = 0.0f, invT = 0.0f;
    float invScaleX = 1.0f, invScaleY = 1.0f;
    float cosAlpha = 1.0f, sinAlpha = 0.0f, sinAlphaDpMp = 0.0f;
  } derived;
};

}  // namespace quarra
