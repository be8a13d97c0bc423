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
#include <cstdint>
#include <deque>
#include <map>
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

  mutable std::mutex mutex_;
  std::deque<Sample> samples_;
  std::map<std::int32_t, Quaternion> orientations_;
  std::shared_ptr<MadgwickAHRS> filter_;
};

}  // namespace quarra
