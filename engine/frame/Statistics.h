#pragma once
// Scan-time measurements: the base of every statistics object and the engine's own
// frame-rate and memory sampler.
#include <cstdint>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quarra {

// Ticks are 100 ns; durations are float milliseconds.
std::int64_t NowTicks();
float TicksToMs(std::int64_t ticks);

class IStatistics {
 public:
  virtual ~IStatistics() = default;
  virtual void Reset() { frameCount_ = 0; }
  virtual float Finish() { return 0.0f; }
  virtual void Start() {}
  virtual void Record() {}
  virtual void Reserved1() {}
  virtual void Reserved2() {}
  virtual void Reserved3() = 0;
  virtual void ToJson(nlohmann::json& out) const = 0;

  void Tick();
  float Elapsed();

  int FrameCount() const { return frameCount_; }
  float LastDuration() const { return lastDuration_; }

 protected:
  std::int64_t lastTick_ = 0;
  float lastDuration_ = 0.0f;
  int frameCount_ = 0;
};

class GenericStatistics final : public IStatistics {
 public:
  struct Sample {
    float frameRate;      // frames per second over the last interval
    float memoryUsageGB;  // resident memory of the process
  };

  void Reset() override;
  float Finish() override;
  void Start() override { Tick(); }
  void Record() override;
  void Reserved3() override {}
  void ToJson(nlohmann::json& out) const override;

  // Frames per sample; 0 takes no samples.
  void SetInterval(unsigned frames) { interval_ = frames; }
  unsigned Interval() const { return interval_; }
  const std::vector<Sample>& Samples() const { return samples_; }
  unsigned TotalFrames() const { return totalFrames_; }
  float ScanDuration() const { return scanDuration_; }

 private:
  std::vector<Sample> samples_;
  unsigned interval_ = 0;
  unsigned totalFrames_ = 0;
  float scanDuration_ = 0.0f;
  float accumulated_ = 0.0f;
  std::int64_t startTick_ = 0;
  std::int64_t lastRecordTick_ = 0;
};

}  // namespace quarra
