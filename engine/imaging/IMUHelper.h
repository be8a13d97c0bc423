#pragma once
// The process-wide inertial-orientation object: keeps the most recent inertial
// samples of the scanner and, once enough have arrived, advances an orientation
// filter and remembers its orientation per frame. Any thread may call it.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace quarra {

class IMUHelper {
 public:
  struct Sample {
    std::int32_t frame = 0;
    std::array<float, 3> accelerometer{};  // g
    std::array<float, 3> gyroscope{};      // rad/s
    std::array<float, 3> magnetometer{};
  };
  // w, x, y, z.
  using Quaternion = std::array<float, 4>;

  static constexpr std::size_t kHistory = 10;
  static constexpr std::size_t kFilterStart = 5;

  static IMUHelper& Instance();

  void AddSample(std::int32_t frame, const std::array<float, 3>& accelerometer,
                 const std::array<float, 3>& gyroscope, const std::array<float, 3>& magnetometer);
  // Forgets the samples, the orientations and the filter state (at a scan start).
  void Reset();

  std::vector<Sample> Samples() const;
  // The orientation recorded for the frame; false when none was.
  bool Orientation(std::int32_t frame, Quaternion& out) const;

 private:
  IMUHelper() = default;
  void AdvanceFilter(const Sample& sample, float period);

  mutable std::mutex mutex_;
  std::deque<Sample> history_;
  std::map<std::int32_t, Quaternion> orientations_;
  Quaternion q_{1.0f, 0.0f, 0.0f, 0.0f};
};

}  // namespace quarra
