#include "engine/imaging/IMUHelper.h"

#include <cmath>

namespace quarra {
namespace {

// Filter gain and the frame period the gyroscope rates are integrated over.
constexpr float kBeta = 0.1f;
constexpr float kFramePeriod = 1.0f / 30.0f;
// Orientations kept; older frames are of no use to registration.
constexpr std::size_t kKeptOrientations = 64;

}  // namespace

IMUHelper& IMUHelper::Instance() {
  static IMUHelper helper;
  return helper;
}

void IMUHelper::AddSample(std::int32_t frame, const std::array<float, 3>& accelerometer,
                          const std::array<float, 3>& gyroscope, const std::array<float, 3>& magnetometer) {
  std::lock_guard guard(mutex_);
  history_.push_back({frame, accelerometer, gyroscope, magnetometer});
  while (history_.size() > kHistory) history_.pop_front();
  if (history_.size() < kFilterStart) return;
  AdvanceFilter(history_.back(), kFramePeriod);
  orientations_[frame] = q_;
  while (orientations_.size() > kKeptOrientations) orientations_.erase(orientations_.begin());
}

void IMUHelper::Reset() {
  std::lock_guard guard(mutex_);
  history_.clear();
  orientations_.clear();
  q_ = {1.0f, 0.0f, 0.0f, 0.0f};
}

std::vector<IMUHelper::Sample> IMUHelper::Samples() const {
  std::lock_guard guard(mutex_);
  return {history_.begin(), history_.end()};
}

bool IMUHelper::Orientation(std::int32_t frame, Quaternion& out) const {
  std::lock_guard guard(mutex_);
  auto it = orientations_.find(frame);
  if (it == orientations_.end()) return false;
  out = it->second;
  return true;
}

// Gradient-descent orientation filter on gyroscope and accelerometer: the gyroscope
// rates integrate the quaternion, one step towards the gravity the accelerometer
// sees corrects its drift.
void IMUHelper::AdvanceFilter(const Sample& s, float dt) {
  float q0 = q_[0], q1 = q_[1], q2 = q_[2], q3 = q_[3];
  const float gx = s.gyroscope[0], gy = s.gyroscope[1], gz = s.gyroscope[2];
  float dq0 = 0.5f * (-q1 * gx - q2 * gy - q3 * gz);
  float dq1 = 0.5f * (q0 * gx + q2 * gz - q3 * gy);
  float dq2 = 0.5f * (q0 * gy - q1 * gz + q3 * gx);
  float dq3 = 0.5f * (q0 * gz + q1 * gy - q2 * gx);
  float ax = s.accelerometer[0], ay = s.accelerometer[1], az = s.accelerometer[2];
  const float norm = std::sqrt(ax * ax + ay * ay + az * az);
  if (norm > 0.0f && std::isfinite(norm)) {
    ax /= norm;
    ay /= norm;
    az /= norm;
    // Objective: the gravity direction predicted by q against the measured one.
    const float f1 = 2.0f * (q1 * q3 - q0 * q2) - ax;
    const float f2 = 2.0f * (q0 * q1 + q2 * q3) - ay;
    const float f3 = 1.0f - 2.0f * (q1 * q1 + q2 * q2) - az;
    float s0 = -2.0f * q2 * f1 + 2.0f * q1 * f2;
    float s1 = 2.0f * q3 * f1 + 2.0f * q0 * f2 - 4.0f * q1 * f3;
    float s2 = -2.0f * q0 * f1 + 2.0f * q3 * f2 - 4.0f * q2 * f3;
    float s3 = 2.0f * q1 * f1 + 2.0f * q2 * f2;
    const float sn = std::sqrt(s0 * s0 + s1 * s1 + s2 * s2 + s3 * s3);
    if (sn > 0.0f) {
      dq0 -= kBeta * s0 / sn;
      dq1 -= kBeta * s1 / sn;
      dq2 -= kBeta * s2 / sn;
      dq3 -= kBeta * s3 / sn;
    }
  }
  q0 += dq0 * dt;
  q1 += dq1 * dt;
  q2 += dq2 * dt;
  q3 += dq3 * dt;
  const float qn = std::sqrt(q0 * q0 + q1 * q1 + q2 * q2 + q3 * q3);
  if (!(qn > 0.0f) || !std::isfinite(qn)) return;  // a non-finite sample leaves the orientation
  q_ = {q0 / qn, q1 / qn, q2 / qn, q3 / qn};
}

}  // namespace quarra
