#pragma once
// The process-wide inertial-orientation object: keeps the scanner's ten most recent
// inertial samples and, once five have arrived, smooths each channel over them,
// advances the orientation filter and remembers its orientation per frame (the ten
// highest frame numbers), so that frame matching can compare a registration's
// rotation with the one the scanner measured between two frames.
//
// AddSample runs on the frame-processing thread only, GetRelativeRotation on the
// point-cloud worker; Reset must not overlap AddSample.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/core/config/Singleton.h"
#include "engine/registration/imu/MadgwickAHRS.h"

namespace quarra {

struct ImuSample {
  std::int32_t frame = 0;
  std::array<float, 3> accelerometer{};  // g
  std::array<float, 3> gyroscope{};      // rad/s
  std::array<float, 3> magnetometer{};   // stored, not used
};

class IMUHelper : public utilities::Singleton<IMUHelper> {
 public:
  using Sample = ImuSample;
  // w, x, y, z.
  using Quaternion = std::array<float, 4>;

  static constexpr std::size_t kHistory = 10;
  static constexpr std::size_t kFilterStart = 5;
  static constexpr std::size_t kKeptOrientations = 10;

  void AddSample(std::int32_t frame, const std::array<float, 3>& accelerometer,
                 const std::array<float, 3>& gyroscope, const std::array<float, 3>& magnetometer);
  // Forgets the samples and the orientations and restarts the filter at the identity.
  void Reset();
  // The measured rotation from frame i - 1 to frame i as (w, x, y, z); false (out not
  // written) unless both orientations are kept.
  bool GetRelativeRotation(std::int32_t frame, double out[4]) const;

  std::vector<Sample> Samples() const;

 private:
  friend class utilities::Singleton<IMUHelper>;
  IMUHelper();

  struct Orientation {
    std::int32_t frame;
    Quaternion q;
  };
  // The orientation kept for `frame`, or null.
  const Quaternion* Find(std::int32_t frame) const;

  mutable std::mutex mutex_;
  // Fixed rings instead of node containers: a frame allocates nothing here.
  // samples_: the last sampleCount_ samples, oldest at sampleFront_.
  std::array<Sample, kHistory> samples_{};
  std::size_t sampleFront_ = 0;
  std::size_t sampleCount_ = 0;
  // By ascending frame; one slot more than is kept, for the insert before the trim.
  std::array<Orientation, kKeptOrientations + 1> orientations_{};
  std::size_t orientationCount_ = 0;
  std::shared_ptr<MadgwickAHRS> filter_;
};

}  // namespace quarra
