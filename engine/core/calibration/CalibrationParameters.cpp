/*
 * Converts between camera samples and 3D points with a shared optical model, and keeps that
 * model's derived values in step with its fields. Construction, assignment, the end of a file read
 * and a change of resolution all run Derive, while Triangulate and Project only read what it
 * stored. Code that edits the model directly must therefore call Refresh before converting.
 * Handles made by Share point at one model, so a change made through one is seen by the others.
 */
#include "engine/core/calibration/CalibrationParameters.h"

#include <cmath>

#include "engine/core/calibration/CalibrationModel.h"

namespace quarra {
namespace {

struct WorkingSizeEntry {
  int width, height;
  float scaleX, scaleY;
};
// FinishRead relies on this order: full height first, half height second. With a row scale of 2,
// working row 10 stands for camera row 20.
constexpr WorkingSizeEntry kWorkingSizes[] = {{544, 480, 1.0f, 1.0f}, {544, 240, 1.0f, 2.0f}};

// Everything per-call arithmetic needs besides the stored fields, so a call
// neither recomputes trigonometry nor divides by constants.
void Derive(CalibrationParameters::Pimpl& m) {
  auto& d = m.derived;
  const float pi = 4.0f * std::atan(1.0f);
  // Folds theta into a small angle about zero: 3.1 gives about 0.04, and 0.02 gives -0.02.
  const float phi = m.theta > pi / 2.0f ? pi - m.theta : -m.theta;
  d.c = std::cos(phi);
  d.s = std::sin(phi);
  d.K = m.cameraDistance * m.cameraMagnification;
  // The distances, the tangent, the camera magnification and both scales must be non-zero, as they
  // are divided by from here on.
  d.R = m.projectorDistance * m.projectorMagnification * m.tanAngle / d.K;
  d.invDc = 1.0f / m.cameraDistance;
  d.invDp = 1.0f / m.projectorDistance;
  d.invT = 1.0f / m.tanAngle;
  d.invScaleX = 1.0f / m.scaleX;
  d.invScaleY = 1.0f / m.scaleY;
  const float alpha = std::atan(m.tanAngle);
  d.cosAlpha = std::cos(alpha);
  d.sinAlpha = std::sin(alpha);
  d.sinAlphaDpMp = d.sinAlpha * m.projectorDistance * m.projectorMagnification;
}

}  // namespace

CalibrationParameters::CalibrationParameters() : model_(std::make_shared<Pimpl>()) { Derive(*model_); }

CalibrationParameters::CalibrationParameters(const CalibrationParameters& other)
    : model_(std::make_shared<Pimpl>(*other.model_)) {
  model_->loadedCalibrationText.clear();
  Derive(*model_);
}

CalibrationParameters::CalibrationParameters(std::shared_ptr<Pimpl> model) : model_(std::move(model)) {}

CalibrationParameters::~CalibrationParameters() = default;

CalibrationParameters CalibrationParameters::Share() const { return CalibrationParameters(model_); }

// Passing a named handle copies its model first, so that handle keeps its contents; passing the
// result of Share() exchanges with the model its holders see.
void CalibrationParameters::Assign(CalibrationParameters other) {
  if (other.model_ && other.model_ != model_) {
    std::swap(*model_, *other.model_);
    // The swap above moved the texts too, so this one puts each back in its own model.
    std::swap(model_->loadedCalibrationText, other.model_->loadedCalibrationText);
    Derive(*other.model_);
  }
  Derive(*model_);
  other.model_.reset();
}

void CalibrationParameters::Refresh() { Derive(*model_); }

void CalibrationParameters::FinishRead() {
  Pimpl& m = *model_;
  // A projector of 252 x 210 gives 126.5 and 105.5, the centres of pixels counted from 1.
  m.px = (static_cast<float>(m.projectorWidth) + 1.0f) * 0.5f;
  m.py = (static_cast<float>(m.projectorHeight) + 1.0f) * 0.5f;
  if (m.cameraWidth == kWorkingSizes[0].width && m.cameraHeight == kWorkingSizes[0].height) {
    const WorkingSizeEntry& half = kWorkingSizes[1];
    m.workingWidth = half.width;
    m.workingHeight = half.height;
    m.scaleX = half.scaleX;
    m.scaleY = half.scaleY;
  }
  Derive(m);
}

int CalibrationParameters::SelectResolution(int width, int height) {
  Pimpl& m = *model_;
  if (width == m.workingWidth && height == m.workingHeight) return 0;
  for (const auto& entry : kWorkingSizes) {
    if (entry.width != width || entry.height != height) continue;
    m.workingWidth = width;
    m.workingHeight = height;
    m.scaleX = entry.scaleX;
    m.scaleY = entry.scaleY;
    Derive(m);
    return 1;
  }
  return -1;
}

void CalibrationParameters::Triangulate(float column, float row, float code, Point3f& point) const {
  const Pimpl& m = *model_;
  const auto& d = m.derived;
  const float T = m.tanAngle;
  const float K = d.K;
  const float u = column * m.scaleX;
  const float v = row * m.scaleY + 1.0f;
  // With the default model, column 271.5, row 238.5 and code 125.5 make du, dv and b zero, hence
  // also a and e, and the point is the origin before the table is applied.
  const float du = u - m.cx + 1.0f;
  const float dv = m.cy - v - 1.0f;
  const float a = -(dv * d.s + du * d.c) * d.invDc;
  const float b = (code - m.px + 1.0f) * d.invDp;
  const float e = (T * a * b + b * d.R - a) / (T * ((b - a) * d.invT + 1.0f + a * b));
  const float Xp = -K * a * (1.0f - e);
  const float Yp = -K * (du * d.s - dv * d.c) * d.invDc * (1.0f - e);
  float x = d.c * Xp - d.s * Yp;
  float y = d.c * Yp + d.s * Xp;
  // The distortion terms use x and y as they are before the table is applied; Project depends on
  // this when it takes them off again.
  float z = -K * e + m.distortion[0] * x * y + m.distortion[1] * x * y * y + m.distortion[2] * x * x * x;
  m.lut.Apply(x, y, z, 1.0f);
  point = Point3f{-x, y, -z};
}

// Undoes Triangulate in reverse order: sign flips, table with the opposite sign, distortion, line
// tilt, then the optics. A change to a step in one method needs the matching change in the other.
void CalibrationParameters::Project(const Point3f& point, float& column, float& row, float& code) const {
  const Pimpl& m = *model_;
  const auto& d = m.derived;
  float x = -point.x;
  float y = point.y;
  float z = -point.z;
  m.lut.Apply(x, y, z, -1.0f);
  const float zp = z - (m.distortion[0] * x * y + m.distortion[1] * x * y * y + m.distortion[2] * x * x * x);
  const float Xr = y * d.s + x * d.c;
  const float Yr = y * d.c - x * d.s;
  const float codeP = -m.projectorDistance * (d.cosAlpha * Xr + d.sinAlpha * zp) /
                      (d.sinAlphaDpMp + d.cosAlpha * zp - d.sinAlpha * Xr);
  const float depth = d.K + zp;
  const float colP = -m.cameraDistance * Xr / depth;
  const float rowP = -m.cameraDistance * Yr / depth;
  column = (m.cx - (colP * d.c - rowP * d.s) - 1.0f) * d.invScaleX;
  row = (colP * d.s + rowP * d.c + m.cy - 2.0f) * d.invScaleY;
  code = m.px - 1.0f + codeP;
}

std::pair<int, int> CalibrationParameters::WorkingSize() const {
  return {model_->workingWidth, model_->workingHeight};
}
std::pair<int, int> CalibrationParameters::CameraResolution() const {
  return {model_->cameraWidth, model_->cameraHeight};
}
float CalibrationParameters::CameraMagnification() const { return model_->cameraMagnification; }
float CalibrationParameters::ProjectorMagnification() const { return model_->projectorMagnification; }
float CalibrationParameters::TangentOfAngle() const { return model_->tanAngle; }
std::string& CalibrationParameters::LoadedCalibrationText() { return model_->loadedCalibrationText; }

}  // namespace quarra
