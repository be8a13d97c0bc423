/*
 * Turns a stream of inertial samples into one orientation per frame and answers how far the
 * orientation turned between neighbouring frames. A new sample enters a ring, the ring is
 * smoothed, the filter takes one step and its quaternion goes into a sorted array that the query
 * reads. The mutex guards the ring and the array, while the smoothing and the filter step run
 * outside it.
 */
#include "engine/registration/imu/IMUHelper.h"

#include <algorithm>
#include <cmath>

#include "engine/core/numerics/PolynomialFit.h"

namespace quarra {

IMUHelper::IMUHelper() : filter_(std::make_shared<MadgwickAHRS>()) { filter_->sampleFreq = 20.0f; }

void IMUHelper::AddSample(std::int32_t frame, const std::array<float, 3>& accelerometer,
                          const std::array<float, 3>& gyroscope, const std::array<float, 3>& magnetometer) {
  // A copy on the stack: the frame loop allocates nothing here.
  std::array<Sample, kHistory> queued;
  std::size_t n = 0;
  {
    std::lock_guard guard(mutex_);
    const Sample sample{frame, accelerometer, gyroscope, magnetometer};
    if (sampleCount_ < kHistory) {
      samples_[(sampleFront_ + sampleCount_++) % kHistory] = sample;
    } else {
      // When full, the newest sample takes the oldest one's slot: with the front at 3, slot 3 is
      // written and the front moves to 4.
      samples_[sampleFront_] = sample;
      sampleFront_ = (sampleFront_ + 1) % kHistory;
    }
    if (sampleCount_ < kFilterStart) return;
    for (; n < sampleCount_; ++n) queued[n] = samples_[(sampleFront_ + n) % kHistory];
  }
  // Each channel smoothed by the least-squares quadratic over the queue, taken at
  // the newest sample.
  double x[kHistory], y[kHistory];
  for (std::size_t k = 0; k < n; ++k) x[k] = static_cast<double>(k);
  float smoothed[6];
  for (int channel = 0; channel < 6; ++channel) {
    for (std::size_t k = 0; k < n; ++k)
      y[k] = channel < 3 ? queued[k].accelerometer[channel] : queued[k].gyroscope[channel - 3];
    smoothed[channel] = QuadraticValueAtLast(x, y, n);
  }
  MadgwickAHRS& f = *filter_;
  // The filter is touched here without the lock, which relies on a single calling thread and on
  // Reset not overlapping.
  f.updateIMU(smoothed[3], smoothed[4], smoothed[5], smoothed[0], smoothed[1], smoothed[2]);
  std::lock_guard guard(mutex_);
  const Quaternion q{f.q0, f.q1, f.q2, f.q3};
  Orientation* const begin = orientations_.data();
  Orientation* const end = begin + orientationCount_;
  // The search keeps the array sorted by frame; a frame already present gets its quaternion
  // replaced, so frame numbers stay unique.
  Orientation* at = std::lower_bound(begin, end, frame, [](const Orientation& o, std::int32_t v) { return o.frame < v; });
  if (at != end && at->frame == frame) {
    at->q = q;
    return;
  }
  std::move_backward(at, end, end + 1);
  *at = {frame, q};
  // Only the highest frames stay.
  if (++orientationCount_ > kKeptOrientations) {
    // Drops the lowest frame. With 11 to 20 kept, a late frame 5 is inserted first and removed
    // again at once.
    std::move(begin + 1, begin + orientationCount_, begin);
    --orientationCount_;
  }
}

// The caller must hold the mutex, and the pointer is good only while it does, since an insert
// shifts the entries.
const IMUHelper::Quaternion* IMUHelper::Find(std::int32_t frame) const {
  for (std::size_t i = 0; i < orientationCount_; ++i)
    if (orientations_[i].frame == frame) return &orientations_[i].q;
  return nullptr;
}

void IMUHelper::Reset() {
  std::lock_guard guard(mutex_);
  sampleFront_ = sampleCount_ = 0;
  filter_->q0 = 1.0f;
  filter_->q1 = filter_->q2 = filter_->q3 = 0.0f;
  orientationCount_ = 0;
}

bool IMUHelper::GetRelativeRotation(std::int32_t frame, double out[4]) const {
  std::lock_guard guard(mutex_);
  const Quaternion* current = Find(frame);
  const Quaternion* previous = Find(frame - 1);
  if (current == nullptr || previous == nullptr) return false;
  const double a0 = (*current)[0], a1 = (*current)[1], a2 = (*current)[2], a3 = (*current)[3];
  // The inverse of the previous orientation: its conjugate over its squared norm.
  const Quaternion& p = *previous;
  const double pn = double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2] + double(p[3]) * p[3];
  double b0 = 0, b1 = 0, b2 = 0, b3 = 0;
  // A zero quaternion has no inverse; b then stays zero, and so does the result.
  if (pn != 0.0) {
    b0 = p[0] / pn;
    b1 = -p[1] / pn;
    b2 = -p[2] / pn;
    b3 = -p[3] / pn;
  }
  // Current times inverse of previous: turns of 10 and then 15 degrees about one axis give 5
  // degrees.
  double r[4] = {a0 * b0 - a1 * b1 - a2 * b2 - a3 * b3, a0 * b1 + a1 * b0 + a2 * b3 - a3 * b2,
                 a0 * b2 - a1 * b3 + a2 * b0 + a3 * b1, a0 * b3 + a1 * b2 - a2 * b1 + a3 * b0};
  const double rn = r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3];
  if (rn > 0.0) {
    const double s = 1.0 / std::sqrt(rn);
    for (double& c : r) c *= s;
  }
  for (int i = 0; i < 4; ++i) out[i] = r[i];
  return true;
}

std::vector<IMUHelper::Sample> IMUHelper::Samples() const {
  std::lock_guard guard(mutex_);
  std::vector<Sample> list;
  list.reserve(sampleCount_);
  for (std::size_t i = 0; i < sampleCount_; ++i) list.push_back(samples_[(sampleFront_ + i) % kHistory]);
  return list;
}

}  // namespace quarra
