#pragma once
// Per-frame time and point count of range imaging, for the statistics monitor.
// Written by the scan path, read by the monitor between scans.
#include <cstdint>
#include <vector>

#include "engine/frame/Statistics.h"

namespace quarra {

class RangeImageStatistics final : public IStatistics {
 public:
  struct FrameRecord {
    std::int32_t id = 0;      // frame count when the frame ended
    float duration = 0.0f;    // milliseconds
    std::int32_t points = 0;  // points of the view
  };

  // Room for about ten minutes of frames at scanner rate (200 KB), so that recording
  // a frame does not allocate until then; Reset keeps the room.
  RangeImageStatistics() { frames.reserve(16384); }

  void Reset() override;
  // Adds every recorded duration to the total (on top of what it holds).
  float Finish() override;
  void Reserved3() override {}
  void ToJson(nlohmann::json& out) const override;

  // Start of a frame: notes the time and counts the frame.
  void BeginFrame();
  // End of a frame, on every path: the duration since BeginFrame.
  void EndFrame();
  // Records the frame that just ended as one that yielded a view.
  void AddFrame(std::int32_t points);

  const std::vector<FrameRecord>& Frames() const { return frames; }
  float TotalDuration() const { return totalDuration; }

 private:
  std::vector<FrameRecord> frames;
  float totalDuration = 0.0f;
};

}  // namespace quarra
